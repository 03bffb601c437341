#pragma once
// What a photo's EXIF says of when it was taken and by which camera, read from the TIFF
// structure of its APP1 segment.
#include <optional>
#include <string>

#include "platform/bytes/bytes.h"
#include "platform/files/files.h"

namespace velkor {

struct PhotoExif {
    std::optional<WallClockTime> taken;  // DateTimeOriginal, else DateTimeDigitized
    std::string camera;                  // Make and Model as a user names the camera; empty when neither is there
};

// Reads the EXIF of the JPEG in bytes, from its headers before the first scan; never reads
// outside bytes, and gives nothing for what it cannot make sense of.
PhotoExif ReadPhotoExif(ByteView bytes);

// The camera's name from its EXIF Make and Model: the model alone when it already begins
// with the maker's first word ("Canon", "Canon EOS 80D"), else both.
std::string CameraName(std::string make, std::string model);

}  // namespace velkor

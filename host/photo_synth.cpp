/*
 * Synthesises JPEG pictures through the shared Encode. Pixel paints a seeded landscape and
 * LandscapeRows turns it into a RowFiller. MakeJpeg pairs those rows with the APP1 payload App1Of
 * chooses: either a camera-style EXIF built as a small TIFF structure, or an EXIF-like block
 * holding a thumbnail encoded by the same Encode. EncodePixels feeds a caller's RGB buffer
 * instead, and PadJpegTo grows a finished JPEG to an exact size with comment segments.
 */
#include "host/photo_synth.h"

#include "host/photo_encode.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace velkor::synth {
namespace {

void Require(bool condition, const std::string& what) {
    if (!condition) throw std::runtime_error(what);
}

// A landscape: sky gradient, a sun, rolling hills and fine grain, all varied by
// seed, so pictures compress like photographs and differ from one another.
std::uint8_t Pixel(int x, int y, int width, int height, int channel, std::uint32_t seed) {
    // fx and fy run from 0 at the top left to just under 1.
    const double fx = static_cast<double>(x) / width;
    const double fy = static_cast<double>(y) / height;
    const double phase = static_cast<double>(seed % 97) * 0.37;
    // The horizon lies at 0.55 of the height, moved by up to 0.12 by two waves whose phase follows
    // the seed.
    const double ridge = 0.55 + 0.08 * std::sin(fx * 7.0 + phase) + 0.04 * std::sin(fx * 23.0 + 2 * phase);
    // The sun's centre lies between 0.2 and about 0.75 of the width, set by seed % 13.
    const double sunX = 0.2 + 0.6 * static_cast<double>(seed % 13) / 13.0;
    // Scaling the horizontal offset by width / height keeps the sun round on a wide picture.
    const double sunDistance = std::hypot((fx - sunX) * width / height, fy - 0.22);
    double rgb[3];
    if (sunDistance < 0.08) {
        rgb[0] = 255, rgb[1] = 240, rgb[2] = 180;
    } else if (fy < ridge) {
        rgb[0] = 70 + 110 * fy, rgb[1] = 120 + 90 * fy, rgb[2] = 225 - 40 * fy;
    } else {
        // depth runs from 0 at the horizon to near 1 at the bottom; the tiny term keeps the
        // divisor above zero.
        const double depth = (fy - ridge) / (1.0 - ridge + 1e-9);
        rgb[0] = 60 + 50 * depth + 20 * std::sin(fx * 40 + phase);
        rgb[1] = 140 - 60 * depth;
        rgb[2] = 50 + 20 * depth;
    }
    const std::uint32_t noise = (static_cast<std::uint32_t>(x) * 2654435761u) ^
                                (static_cast<std::uint32_t>(y) * 40503u) ^ (seed * 2246822519u);
    // Four bits of the hash give 0 to 15, so the grain lies between -7.5 and 7.5.
    const double grain = static_cast<double>((noise >> 13) & 0x0F) - 7.5;
    // Clamping keeps the sun's 255 plus grain from wrapping past the byte's range.
    return static_cast<std::uint8_t>(std::clamp(rgb[channel] + grain, 0.0, 255.0));
}

// The rows of the seeded landscape, channel by channel.
RowFiller LandscapeRows(int width, int height, std::uint32_t seed) {
    // Captures by value, so the filler stays usable after this returns. With one component only
    // channel 0 is written, so a grey picture takes the landscape's red.
    return [=](int y, int components, std::uint8_t* row) {
        for (int x = 0; x < width; ++x) {
            for (int c = 0; c < components; ++c) row[x * components + c] = Pixel(x, y, width, height, c, seed);
        }
    };
}

// An EXIF-like APP1 payload carrying a small JPEG thumbnail.
ByteSet ExifWithThumbnail(std::uint32_t seed, int padding) {
    JpegOptions small;
    small.seed = seed + 7;
    small.quality = 70;
    // The thumbnail has its own seed, so it differs from the picture that carries it.
    const ByteSet thumbnail = Encode(160, 120, small, {}, LandscapeRows(160, 120, small.seed));
    // The explicit length keeps the two zero bytes of the six-byte identifier.
    ByteSet payload = BytesOf(std::string_view("Exif\0\0", 6));
    payload.insert(payload.end(), thumbnail.begin(), thumbnail.end());
    payload.insert(payload.end(), static_cast<std::size_t>(padding), 0);
    return payload;
}

// Appends value in the TIFF's byte order, width bytes of it.
void PutTiff(ByteSet& out, std::uint32_t value, int width, bool bigEndian) {
    // The value 0x1234 with width 2 gives 12 34 big-endian and 34 12 little-endian; only the low
    // width bytes are written.
    for (int i = 0; i < width; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * (bigEndian ? width - 1 - i : i))));
}

// An APP1 payload of the EXIF a camera writes: IFD0 with Make, Model and the pointer to the
// EXIF IFD, which holds DateTimeOriginal; the texts lie behind both IFDs.
ByteSet CameraExif(const JpegOptions& options) {
    struct Text {
        std::uint16_t tag;
        std::string value;
    };
    std::vector<Text> first;
    if (!options.exifMake.empty()) first.push_back({0x010F, options.exifMake});
    if (!options.exifModel.empty()) first.push_back({0x0110, options.exifModel});
    const bool taken = !options.exifTaken.empty();
    // An IFD is a 2-byte count, 12 bytes per field and a 4-byte offset of the next IFD.
    const auto ifdSize = [](std::size_t fields) { return static_cast<std::uint32_t>(2 + 12 * fields + 4); };
    const std::uint32_t firstAt = 8;
    // Offsets count from the TIFF header, which follows the identifier. With make, model and time
    // set, IFD0 has 3 fields (2 + 36 + 4 = 42 bytes from 8), so the EXIF IFD starts at 50 and the
    // text area at 50 + 18 = 68.
    const std::uint32_t exifAt = firstAt + ifdSize(first.size() + (taken ? 1 : 0));
    const std::uint32_t dataAt = exifAt + (taken ? ifdSize(1) : 0);
    const bool be = options.exifBigEndian;
    ByteSet tiff = BytesOf(be ? std::string_view("MM\0*", 4) : std::string_view("II*\0", 4));
    PutTiff(tiff, firstAt, 4, be);
    ByteSet data;
    const auto putText = [&](ByteSet& ifd, const Text& text) {
        // An ASCII field's count includes its terminating zero.
        const std::string value = text.value + '\0';
        PutTiff(ifd, text.tag, 2, be);
        PutTiff(ifd, 2, 2, be);  // ASCII
        PutTiff(ifd, static_cast<std::uint32_t>(value.size()), 4, be);
        // A value of 4 bytes or fewer sits in the field's offset slot itself, padded with zeros; a
        // longer one goes to the text area, and the slot holds its offset.
        if (value.size() <= 4) {
            ByteSet padded(value.begin(), value.end());
            padded.resize(4, 0);
            ifd.insert(ifd.end(), padded.begin(), padded.end());
            return;
        }
        // The offset is taken before appending, so texts land in the order putText is called:
        // IFD0's first, then the time.
        PutTiff(ifd, dataAt + static_cast<std::uint32_t>(data.size()), 4, be);
        data.insert(data.end(), value.begin(), value.end());
    };
    // The count includes the pointer field written below when a time is set.
    PutTiff(tiff, static_cast<std::uint32_t>(first.size() + (taken ? 1 : 0)), 2, be);
    for (const Text& text : first) putText(tiff, text);
    if (taken) {
        PutTiff(tiff, 0x8769, 2, be);
        PutTiff(tiff, 4, 2, be);  // LONG
        PutTiff(tiff, 1, 4, be);
        PutTiff(tiff, exifAt, 4, be);
    }
    // A zero next-IFD offset ends the chain after IFD0.
    PutTiff(tiff, 0, 4, be);
    if (taken) {
        PutTiff(tiff, 1, 2, be);
        putText(tiff, {0x9003, options.exifTaken});
        PutTiff(tiff, 0, 4, be);
    }
    // The text area goes last, at dataAt, where every offset written above points.
    tiff.insert(tiff.end(), data.begin(), data.end());
    ByteSet payload = BytesOf(std::string_view("Exif\0\0", 6));
    payload.insert(payload.end(), tiff.begin(), tiff.end());
    return payload;
}

ByteSet App1Of(const JpegOptions& options) {
    // Any camera field wins, and exifThumbnail is then ignored.
    if (!options.exifTaken.empty() || !options.exifMake.empty() || !options.exifModel.empty()) return CameraExif(options);
    return options.exifThumbnail ? ExifWithThumbnail(options.seed, options.thumbnailPadding) : ByteSet{};
}

}  // namespace

ByteSet MakeJpeg(int width, int height, const JpegOptions& options) {
    return Encode(width, height, options, App1Of(options), LandscapeRows(width, height, options.seed));
}

ByteSet EncodePixels(const std::vector<std::uint8_t>& rgb, int width, int height, const JpegOptions& options) {
    Require(width > 0 && height > 0 && rgb.size() == static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3,
            "pixel buffer does not match the picture size");
    return Encode(width, height, options, {}, [&](int y, int components, std::uint8_t* row) {
        const std::uint8_t* source = rgb.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width) * 3;
        if (components == 3) {
            std::copy(source, source + static_cast<std::ptrdiff_t>(width) * 3, row);
            return;
        }
        for (int x = 0; x < width; ++x, source += 3) {
            // The weights sum to 256, so the shift gives a weighted average: white (255, 255, 255)
            // stays 255.
            row[x] = static_cast<std::uint8_t>((77 * source[0] + 150 * source[1] + 29 * source[2]) >> 8);
        }
    });
}

ByteSet PadJpegTo(ByteSet jpeg, std::size_t size) {
    // Each comment segment takes at least 4 bytes, so the picture must grow by at least that much.
    Require(size >= jpeg.size() + 4, "cannot pad a JPEG to fewer bytes");
    ByteSet comments;
    std::size_t missing = size - jpeg.size();
    while (missing > 0) {
        // A segment costs 4 bytes of marker and length; never leave fewer than 4 for the next one.
        std::size_t segment = std::min<std::size_t>(missing, 65537);
        // For example, with 65539 missing, taking 65537 would leave 2, too few for a segment, so
        // 65533 is taken and 6 remain.
        if (missing - segment > 0 && missing - segment < 4) segment -= 4;
        // The length counts itself but not the marker, so a segment of 65537 gives 65535, the
        // largest the field holds.
        const std::size_t length = segment - 2;
        comments.insert(comments.end(), {0xFF, 0xFE, static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length)});
        comments.insert(comments.end(), segment - 4, 0x20);
        missing -= segment;
    }
    // Offset 2 lies just after the start marker.
    jpeg.insert(jpeg.begin() + 2, comments.begin(), comments.end());
    return jpeg;
}

}  // namespace velkor::synth

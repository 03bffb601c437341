// What a listed photo is told as before it is ticked: the EXIF date and camera of photos
// written the way cameras write them (either byte order, texts inline or behind the IFDs),
// bytes cut anywhere in their headers, and the line the status bar and the tooltip show.
#include "carving/photo_details.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "host/photo_synth.h"
#include "platform/files/files.h"
#include "tests/support/scratch_files.h"

namespace velkor {
namespace {

constexpr WallClockTime kTaken{2024, 5, 3, 14, 22, 51};

ByteSet CameraPhoto(bool bigEndian, const std::string& make = "Canon", const std::string& model = "Canon EOS 80D",
                    const std::string& taken = "2024:05:03 14:22:51") {
    return synth::MakeJpeg(64, 48, {.exifTaken = taken, .exifMake = make, .exifModel = model, .exifBigEndian = bigEndian});
}

TEST(PhotoExif, DateAndCameraOfAGeneratedPhotoInEitherByteOrder) {
    for (const bool bigEndian : {false, true}) {
        const PhotoExif exif = ReadPhotoExif(CameraPhoto(bigEndian));
        ASSERT_TRUE(exif.taken.has_value()) << bigEndian;
        EXPECT_EQ(*exif.taken, kTaken) << bigEndian;
        EXPECT_EQ(exif.camera, "Canon EOS 80D") << bigEndian;
    }
    // A maker's name of four bytes or fewer lies inside its field, not behind the IFD.
    EXPECT_EQ(ReadPhotoExif(CameraPhoto(true, "LG", "Nexus 5")).camera, "LG Nexus 5");
}

TEST(PhotoExif, TheCameraIsNamedAsAUserNamesIt) {
    EXPECT_EQ(CameraName("NIKON CORPORATION", "NIKON D750"), "NIKON D750");
    EXPECT_EQ(CameraName("Apple", "iPhone 12"), "Apple iPhone 12");
    EXPECT_EQ(CameraName("", "X100V"), "X100V");
    EXPECT_EQ(CameraName("FUJIFILM", ""), "FUJIFILM");
}

#if !defined(_WIN32)
// The generator's EXIF is what an independent reader reads too, so the cases above are
// not the parser agreeing with a writer that shares its mistakes.
TEST(PhotoExif, ExiftoolReadsTheGeneratorsExifAlike) {
    if (std::FILE* probe = std::fopen("/usr/bin/exiftool", "r")) {
        std::fclose(probe);
    } else {
        GTEST_SKIP() << "exiftool (libimage-exiftool-perl) is not installed";
    }
    testing::ScratchDir dir;
    for (const bool bigEndian : {false, true}) {
        ASSERT_TRUE(WriteWholeFile(dir.File("camera.jpg"), CameraPhoto(bigEndian)));
        const std::string command = "exiftool -s3 -DateTimeOriginal -Make -Model " + dir.File("camera.jpg");
        std::FILE* pipe = popen(command.c_str(), "r");
        ASSERT_NE(pipe, nullptr);
        std::string said;
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) said += buffer;
        pclose(pipe);
        EXPECT_EQ(said, "2024:05:03 14:22:51\nCanon\nCanon EOS 80D\n") << bigEndian;
    }
}
#endif

TEST(PhotoExif, NothingFromPhotosWithoutACamerasExif) {
    const PhotoExif plain = ReadPhotoExif(synth::MakeJpeg(64, 48));
    EXPECT_FALSE(plain.taken.has_value());
    EXPECT_EQ(plain.camera, "");
    // An APP1 that begins "Exif" but holds no TIFF structure.
    const PhotoExif thumbnailOnly = ReadPhotoExif(synth::MakeJpeg(64, 48, {.exifThumbnail = true}));
    EXPECT_FALSE(thumbnailOnly.taken.has_value());
    EXPECT_EQ(thumbnailOnly.camera, "");
    // A camera whose clock was never set writes zeros: no date, the camera all the same.
    const PhotoExif unset = ReadPhotoExif(CameraPhoto(false, "Canon", "Canon EOS 80D", "0000:00:00 00:00:00"));
    EXPECT_FALSE(unset.taken.has_value());
    EXPECT_EQ(unset.camera, "Canon EOS 80D");
}

// A photo cut anywhere in its headers gives the true values or none, never a date or a name
// read from past the cut.
TEST(PhotoExif, APhotoCutAnywhereInItsHeadersGivesTheTruthOrNothing) {
    for (const bool bigEndian : {false, true}) {
        const ByteSet photo = CameraPhoto(bigEndian);
        for (std::size_t cut = 0; cut < 300; ++cut) {
            const PhotoExif exif = ReadPhotoExif(ByteView(photo).first(cut));
            if (exif.taken) {
                EXPECT_EQ(*exif.taken, kTaken) << cut;
            }
            EXPECT_TRUE(exif.camera.empty() || exif.camera == "Canon" || exif.camera == "Canon EOS 80D")
                << cut << ": " << exif.camera;
        }
    }
}

TEST(PhotoDetails, TheLineTellsPixelsFileSizeTakenCameraAndDamage) {
    const PhotoFacts camera = FactsOf(CameraPhoto(false));
    EXPECT_EQ(DetailsLine("10000002.jpg", camera, 3'100'000, false).Utf8(),
              "10000002.jpg：64 × 48，3.1 MB，2024-05-03 14:22，Canon EOS 80D");
    EXPECT_EQ(DetailsLine("10000002.jpg", camera, 3'100'000, true).Utf8(),
              "10000002.jpg：64 × 48，3.1 MB，2024-05-03 14:22，Canon EOS 80D，可能不完整");
    // Without EXIF only what the frame and the length say.
    EXPECT_EQ(DetailsLine("10000001.jpg", FactsOf(synth::MakeJpeg(80, 60)), 850'000, false).Utf8(),
              "10000001.jpg：80 × 60，850 KB");
    // A progressive frame has its size too.
    const synth::JpegOptions progressive{.progressive = true};
    if (synth::CanEncode(progressive)) {
        const PhotoFacts facts = FactsOf(synth::MakeJpeg(90, 70, progressive));
        EXPECT_EQ(facts.width, 90);
        EXPECT_EQ(facts.height, 70);
    }
}

TEST(PhotoDetails, FileSizesInTheUnitsFileBrowsersUse) {
    EXPECT_EQ(FileSizeText(512), "512 B");
    EXPECT_EQ(FileSizeText(5120), "5 KB");
    EXPECT_EQ(FileSizeText(3'149'999), "3.1 MB");
    EXPECT_EQ(FileSizeText(42'000'000'000), "42.0 GB");
}

}  // namespace
}  // namespace velkor

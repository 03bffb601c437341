// picvet as a real process in its own program directory, on every system.
#include <gtest/gtest.h>

#include <chrono>
#include <random>

#include "platform/bytes/bytes.h"
#include "platform/files/files.h"
#include "platform/picture/picture_measure.h"
#include "platform/process/process.h"
#include "tests/support/test_support.h"

namespace velkor {
namespace {

using testing::JpegOptions;
using testing::MakeJpeg;
using testing::ScratchDir;

class Picvet : public ::testing::Test {
protected:
    // A fresh copy of the built program in each test's scratch directory makes picvet look for
    // tem.tem and ini.ini there, as it would beside the main program.
    void SetUp() override { testing::CopyDeliverable(std::string("picvet") + kProgramSuffix, dir_.Path()); }

    // Runs picvet on candidate (or with no tem.tem at all) and returns ini.ini.
    std::string Verdict(const ByteSet* candidate) {
        if (candidate != nullptr) {
            EXPECT_TRUE(WriteWholeFile(dir_.File("tem.tem"), *candidate));
        }
        // Writing a stale verdict first means a run that writes nothing fails the comparison
        // instead of passing on an old answer.
        WriteWholeFile(dir_.File("ini.ini"), BytesOf("stale verdict"));
        const ProgramRun run = StartProgramAndWait(dir_.File("picvet") + kProgramSuffix, 10000);
        EXPECT_TRUE(run.started);
        EXPECT_FALSE(run.timedOut);
        const ByteSet verdict = ReadWholeFile(dir_.File("ini.ini"));
        return std::string(verdict.begin(), verdict.end());
    }
    std::string Verdict(const ByteSet& candidate) { return Verdict(&candidate); }

    ScratchDir dir_;
};

TEST_F(Picvet, AcceptsPicturesOfAtLeastTenByTenPixels) {
    EXPECT_EQ(Verdict(MakeJpeg(10, 10)), "1");
    EXPECT_EQ(Verdict(MakeJpeg(33, 17, {.grayscale = true})), "1");
    // A progressive frame and one with 1×1 sampling and a restart interval each take a different
    // decoding path. Each is tried only where the test encoder can produce it.
    for (const JpegOptions& coding : {JpegOptions{.progressive = true},
                                      JpegOptions{.horizontalSampling = 1, .verticalSampling = 1, .restartRows = 1}}) {
        if (testing::CanEncode(coding)) {
            EXPECT_EQ(Verdict(MakeJpeg(640, 480, coding)), "1");
        }
    }
}

TEST_F(Picvet, RejectsPicturesBelowTenPixelsInEitherDimension) {
    EXPECT_EQ(Verdict(MakeJpeg(9, 200)), "0");
    EXPECT_EQ(Verdict(MakeJpeg(200, 9)), "0");
    EXPECT_EQ(Verdict(MakeJpeg(10, 9)), "0");
}

TEST_F(Picvet, RejectsEmptyMissingAndForeignCandidates) {
    EXPECT_EQ(Verdict(ByteSet{}), "0");
    EXPECT_EQ(Verdict(nullptr), "0");
    EXPECT_EQ(Verdict(BytesOf("GIF89a this is not a JPEG at all")), "0");
}

TEST_F(Picvet, JudgesTruncatedPicturesByTheirHeaders) {
    const ByteSet photo = MakeJpeg(320, 240, {.exifThumbnail = true});
    // At byte 300 the cut falls inside the EXIF thumbnail, before the main frame header, so no
    // size can be read.
    const ByteSet headerCut(photo.begin(), photo.begin() + 300);
    EXPECT_EQ(Verdict(headerCut), "0") << "cut inside the thumbnail: no frame header, nothing to recover";
    const ByteSet bodyCut(photo.begin(), photo.begin() + static_cast<long>(photo.size() / 2));
    EXPECT_EQ(Verdict(bodyCut), "1") << "a photo missing its tail is still worth recovering";
}

TEST_F(Picvet, RandomBytesEndInARejectionQuickly) {
    // A fixed seed gives the same 50 MiB of noise on every run, so a failure can be repeated.
    std::mt19937 random(7);
    ByteSet noise(50u * 1024 * 1024);
    for (auto& byte : noise) byte = static_cast<std::uint8_t>(random());
    // The first three bytes are set to a JPEG start marker and the start of a further marker, so
    // picvet must go past the signature check into the noise.
    noise[0] = 0xFF;
    noise[1] = 0xD8;
    noise[2] = 0xFF;
    const auto begin = std::chrono::steady_clock::now();
    EXPECT_EQ(Verdict(noise), "0");
    EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(2));
}

// Replaces the frame's declared size (the two fields after the SOF marker's precision byte).
ByteSet WithDeclaredSize(ByteSet jpeg, std::uint8_t frameMarker, int width, int height) {
    // Only the first matching marker is changed. In a frame header the bytes after FF Cn are two
    // length bytes and one precision byte, and then come the big-endian height and width at
    // offsets 5 to 8.
    const std::int64_t at = FindBytes(jpeg, ByteSet{0xFF, frameMarker});
    EXPECT_GE(at, 0);
    const auto p = static_cast<std::size_t>(at);
    jpeg[p + 5] = static_cast<std::uint8_t>(height >> 8);
    jpeg[p + 6] = static_cast<std::uint8_t>(height);
    jpeg[p + 7] = static_cast<std::uint8_t>(width >> 8);
    jpeg[p + 8] = static_cast<std::uint8_t>(width);
    return jpeg;
}

TEST_F(Picvet, HostileHeadersCostMillisecondsNotMemory) {
    const auto begin = std::chrono::steady_clock::now();
    // 32768 × 32768 is 2^30 pixels, accepted at the cap. One more row passes it and is refused,
    // and all these runs together must finish within two seconds.
    EXPECT_EQ(Verdict(WithDeclaredSize(MakeJpeg(16, 16), 0xC0, 32768, 32768)), "1") << "exactly the pixel cap";
    EXPECT_EQ(Verdict(WithDeclaredSize(MakeJpeg(16, 16), 0xC0, 32768, 32769)), "0") << "one row beyond the pixel cap";
    EXPECT_EQ(Verdict(WithDeclaredSize(MakeJpeg(16, 16), 0xC0, 65500, 65500)), "0");
    EXPECT_EQ(Verdict(WithDeclaredSize(MakeJpeg(16, 16), 0xC0, 65535, 65535)), "0")
        << "beyond what any decoder accepts, so nothing could open it";
    EXPECT_EQ(Verdict(WithDeclaredSize(MakeJpeg(16, 16), 0xC0, 0, 65535)), "0");
    if (testing::CanEncode({.progressive = true})) {
        EXPECT_EQ(Verdict(WithDeclaredSize(MakeJpeg(16, 16, {.progressive = true}), 0xC2, 65500, 65500)), "0");
        EXPECT_EQ(Verdict(WithDeclaredSize(MakeJpeg(16, 16, {.progressive = true}), 0xC2, 30000, 20000)), "1");
    }
    EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(2));
}

TEST_F(Picvet, ProgressivePictureWithSixtyThousandScansIsJudgedQuickly) {
    if (!testing::CanEncode({.progressive = true})) GTEST_SKIP() << testing::kNoProgressiveEncoder;
    const ByteSet photo = MakeJpeg(64, 64, {.progressive = true});
    const ByteSet sos = {0xFF, 0xDA};
    const std::int64_t first = FindBytes(photo, sos);
    const std::int64_t second = FindBytes(photo, sos, first + 2);
    ASSERT_GT(second, first);
    ByteSet hostile(photo.begin(), photo.begin() + second);
    // Repeating the bytes from the first SOS marker up to the second 60000 times gives a file with
    // over sixty thousand scans, followed by an end marker.
    for (int i = 0; i < 60000; ++i) hostile.insert(hostile.end(), photo.begin() + first, photo.begin() + second);
    hostile.push_back(0xFF);
    hostile.push_back(0xD9);
    const auto begin = std::chrono::steady_clock::now();
    EXPECT_EQ(Verdict(hostile), "1");
    EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(2));
}

TEST_F(Picvet, LeavesExactlyOneVerdictByteEveryTime) {
    for (const ByteSet& candidate : {MakeJpeg(10, 10), MakeJpeg(9, 9), ByteSet{}}) {
        // The 13-byte stale verdict must shrink to one byte, so picvet has to replace ini.ini
        // rather than write over its start.
        Verdict(candidate);
        EXPECT_EQ(ReadWholeFile(dir_.File("ini.ini")).size(), 1u);
    }
}

TEST(MeasurePicture, ReportsTheFramesOwnSize) {
    const PictureSize size = MeasurePicture(MakeJpeg(123, 45, {.exifThumbnail = true}));
    // The EXIF thumbnail holds a frame of its own that comes before the photo's, so the
    // measurement must skip it.
    EXPECT_EQ(size.width, 123) << "the thumbnail's frame must not be taken for the photo's";
    EXPECT_EQ(size.height, 45);
    // A start marker with nothing after it gives a size of 0 × 0 rather than a failure.
    const PictureSize none = MeasurePicture(ByteSet{0xFF, 0xD8, 0xFF});
    EXPECT_EQ(none.width, 0);
    EXPECT_EQ(none.height, 0);
}

// The length the measuring unit says it read settles its answer: every run of bytes
// that begins with it is answered the same.
TEST(MeasuredLength, SettlesTheAnswerForEveryLongerRun) {
    for (const testing::MeasuredCase& c : testing::MeasuredCases()) {
        const std::int64_t length = MeasuredLength(c.bytes);
        // The measured length must pass the three start bytes and stop short of the end of the
        // data, so the checks below are made on true prefixes.
        ASSERT_GT(length, 3) << c.name;
        ASSERT_LT(length, static_cast<std::int64_t>(c.bytes.size())) << c.name << ": the headers end before the data does";
        const auto prefix = [&](std::int64_t n) { return ByteView(c.bytes).first(static_cast<std::size_t>(n)); };
        EXPECT_EQ(IsLargeEnough(MeasurePicture(c.bytes)), c.accepted) << c.name;
        // Prefixes ending exactly at the measured length, one byte later and halfway to the end
        // must all give the same size as the whole picture.
        for (const std::int64_t n : {length, length + 1, (length + static_cast<std::int64_t>(c.bytes.size())) / 2}) {
            const PictureSize size = MeasurePicture(prefix(n));
            EXPECT_EQ(size.width, MeasurePicture(c.bytes).width) << c.name << " cut at " << n;
            EXPECT_EQ(size.height, MeasurePicture(c.bytes).height) << c.name << " cut at " << n;
        }
    }
    // After the start marker the bytes are all zeros and no marker follows, so the headers never
    // end within the 4096 bytes.
    ByteSet noEnd(4096, 0);
    noEnd[0] = 0xFF, noEnd[1] = 0xD8, noEnd[2] = 0xFF;
    EXPECT_EQ(MeasuredLength(noEnd), -1) << "headers that never end run out of bytes";
    EXPECT_EQ(MeasuredLength(ByteSet{0xFF, 0xD8}), -1);
    ByteSet endInZeros = noEnd;
    // An end marker at byte 3000 ends the file but brings no frame header, so the size stays too
    // small to accept.
    endInZeros[3000] = 0xFF, endInZeros[3001] = 0xD9;
    EXPECT_FALSE(IsLargeEnough(MeasurePicture(endInZeros))) << "an end marker amid zeros is no picture";
}

}  // namespace
}  // namespace velkor

// The libjpeg preview decoder: the scale it reduces by, its time limit, damaged photos and
// hostile baseline frames, which it decodes row by row where other decoders refuse them.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "platform/picture/picture_measure.h"
#include "platform/picture/preview_decode.h"
#include "tests/support/jpeg_edit.h"
#include "tests/support/test_support.h"

namespace velkor {
namespace {

using testing::MakeJpeg;
using testing::WithFrameSize;

// These take the shared test values, so this file and the portable preview tests check against the
// same box and bounds.
constexpr int kBoxWidth = testing::kPictureBoxWidth;
constexpr int kBoxHeight = testing::kPictureBoxHeight;
constexpr long long kMemoryBound = testing::kPreviewMemoryBound;
constexpr auto kNotFrozen = testing::kPreviewNotFrozen;

// rgb is row-major with three bytes per pixel. For example, green (c = 1) of pixel (2, 1) in a
// 500-wide picture is at (1*500 + 2)*3 + 1 = 1507.
int Channel(const PreviewPicture& picture, int x, int y, int c) {
    return picture.rgb[(static_cast<std::size_t>(y) * picture.width + x) * 3 + c];
}

// Mean absolute difference between reduced and full averaged over the block each reduced pixel stands for.
double DifferenceFromFull(const PreviewPicture& reduced, const PreviewPicture& full) {
    // The reduction factor assumes the full width is an exact multiple of the reduced width. For
    // 2000 and 500 it is 4, so each reduced pixel is compared with the mean of a 4x4 block.
    const int block = full.width / reduced.width;
    double total = 0;
    for (int y = 0; y < reduced.height; ++y) {
        for (int x = 0; x < reduced.width; ++x) {
            for (int c = 0; c < 3; ++c) {
                int sum = 0;
                for (int dy = 0; dy < block; ++dy) {
                    for (int dx = 0; dx < block; ++dx)
                        sum += Channel(full, x * block + dx, y * block + dy, c);
                }
                // Integer division truncates the block mean, which is why callers allow a few
                // units of difference.
                total += std::abs(Channel(reduced, x, y, c) - sum / (block * block));
            }
        }
    }
    // Dividing by three channels times the reduced pixel count gives the mean absolute error per
    // channel value.
    return total / (3.0 * reduced.width * reduced.height);
}

// Mean absolute difference over rows [from, to) of two pictures of the same size.
double RowDifference(const PreviewPicture& a, const PreviewPicture& b, int from, int to) {
    double total = 0;
    for (int y = from; y < to; ++y) {
        for (int x = 0; x < a.width; ++x) {
            for (int c = 0; c < 3; ++c) total += std::abs(Channel(a, x, y, c) - Channel(b, x, y, c));
        }
    }
    // The same per-value mean, taken over only the rows compared, so from must be below to.
    return total / (3.0 * a.width * (to - from));
}

bool RowsAreGrey(const PreviewPicture& picture, int from, int to) {
    for (int y = from; y < to; ++y) {
        for (int x = 0; x < picture.width; ++x) {
            for (int c = 0; c < 3; ++c) {
                // Allowing 1 either side of 128 accepts rounding in the grey fill.
                if (std::abs(Channel(picture, x, y, c) - 128) > 1) return false;
            }
        }
    }
    return true;
}

TEST(PreviewDecodeJpeg, CameraCodingsDecodeAtTheStrongestReductionThatCoversTheBox) {
    for (const testing::NamedCoding& coding : testing::CameraCodings()) {
        const ByteSet photo = MakeJpeg(2000, 1000, coding.options);
        const PreviewPicture preview = DecodePreview(photo, kBoxWidth, kBoxHeight);
        ASSERT_EQ(preview.outcome, PreviewOutcome::kDecoded) << coding.name;
        // Against the box width of 488, a quarter of 2000 is 500, which covers it, while an eighth
        // is 250, which does not. So 1/4 is expected.
        EXPECT_EQ(preview.width, 500) << coding.name << ": 1/4 is the strongest reduction that covers 488";
        EXPECT_EQ(preview.height, 250) << coding.name;
        ASSERT_EQ(preview.rgb.size(), 500u * 250u * 3u) << coding.name;
        // A box the photo's own size asks for a full-size decode, used here as the reference.
        const PreviewPicture full = DecodePreview(photo, 2000, 1000);
        ASSERT_EQ(full.width, 2000) << coding.name;
        EXPECT_LT(DifferenceFromFull(preview, full), 6.0) << coding.name << ": the same picture, reduced";
    }
}

// A camera's progressive photo keeps every coefficient in memory; one of 24 megapixels
// (6000 x 4000 at 4:2:0, about 72 MB of coefficients) still shows.
TEST(PreviewDecodeJpeg, ALargeProgressivePhotoStillShows) {
    // WithFrameSize only rewrites the declared size of a 64x64 encode, so the file stays small
    // while the decoder plans for 6000x4000.
    const ByteSet photo = WithFrameSize(MakeJpeg(64, 64, {.progressive = true}), 6000, 4000);
    const PreviewPicture preview = DecodePreview(photo, kBoxWidth, kBoxHeight);
    EXPECT_EQ(preview.outcome, PreviewOutcome::kDecoded);
    EXPECT_FALSE(preview.rgb.empty());
}

// A baseline picture needs no whole-picture buffer, so one declaring a billion pixels decodes
// (grey past its few real rows) or runs out of time; either way the window comes back.
TEST(PreviewDecodeJpeg, AHostileBaselineFrameEndsWithinTimeAndMemory) {
    // The peak resident size can only grow, so its rise across one decode bounds what that decode
    // added.
    const long long before = testing::PeakResidentBytes();
    const ByteSet hostile =
        WithFrameSize(MakeJpeg(64, 64, {.horizontalSampling = 1, .verticalSampling = 1}), 32768, 32768);
    const auto start = std::chrono::steady_clock::now();
    const PreviewPicture preview = DecodePreview(hostile, kBoxWidth, kBoxHeight);
    EXPECT_LT(std::chrono::steady_clock::now() - start, kNotFrozen);
    EXPECT_LT(testing::PeakResidentBytes() - before, kMemoryBound);
    EXPECT_TRUE(preview.outcome == PreviewOutcome::kDecoded || preview.outcome == PreviewOutcome::kTimedOut);
    if (preview.outcome == PreviewOutcome::kDecoded) {
        // 32768 / 8 = 4096 pixels wide. The square is fitted to the box's height, so it shows 392
        // wide.
        EXPECT_EQ(preview.width, 4096) << "decoded at 1/8";
        EXPECT_EQ(preview.shownWidth, 392);
    }
}

TEST(PreviewDecodeJpeg, AHugeBoxNeverMakesTheDecodedPixelsPassTheMemoryCap) {
    const ByteSet picture = WithFrameSize(MakeJpeg(64, 64), 8192, 8192);
    // A box as large as the picture keeps the shown size at 8192. The decoded pixels are halved,
    // because full size would take 8192*8192*3 bytes, over kPreviewMemoryCap, while 4096*4096*3
    // fits.
    const PreviewPicture preview = DecodePreview(picture, 8192, 8192);
    ASSERT_EQ(preview.outcome, PreviewOutcome::kDecoded);
    EXPECT_EQ(preview.shownWidth, 8192);
    EXPECT_EQ(preview.width, 4096) << "whole it would take 192 MB, over the cap";
    EXPECT_LE(static_cast<long long>(preview.rgb.size()), kPreviewMemoryCap);
}

TEST(PreviewDecodeJpeg, ADecodePastItsTimeLimitIsRefused) {
    // A zero limit has already passed when decoding starts, so nothing is decoded and no shown
    // size is set.
    const PreviewPicture late =
        DecodePreview(MakeJpeg(640, 480), kBoxWidth, kBoxHeight, std::chrono::milliseconds(0));
    EXPECT_EQ(late.outcome, PreviewOutcome::kTimedOut);
    EXPECT_TRUE(late.rgb.empty());
    EXPECT_EQ(late.shownWidth, 0);
}

TEST(PreviewDecodeJpeg, ATruncatedPhotoShowsItsTopAndGreyBelow) {
    for (const bool restarts : {false, true}) {
        // Each case is run both without restart markers and with one every row, since a decoder
        // can resume differently at a marker.
        const ByteSet photo = MakeJpeg(480, 320, {.restartRows = restarts ? 1 : 0});
        const PreviewPicture full = DecodePreview(photo, 480, 320);
        ASSERT_EQ(full.outcome, PreviewOutcome::kDecoded);
        // Keeps the first half of the bytes, ending mid-scan.
        const ByteSet truncated(photo.begin(), photo.begin() + static_cast<std::ptrdiff_t>(photo.size() / 2));
        const PreviewPicture top = DecodePreview(truncated, 480, 320);
        ASSERT_EQ(top.outcome, PreviewOutcome::kDecoded) << "restarts " << restarts;
        ASSERT_EQ(top.width, 480);
        ASSERT_EQ(top.height, 320);
        // Rows 0 to 80 of 320 come from early in the data, well inside the half that was kept.
        EXPECT_LT(RowDifference(top, full, 0, 80), 1.0)
            << "restarts " << restarts << ": the rows the data holds";
        // The last 40 rows lie past the kept data. The check against the full decode below shows
        // the grey comes from the fill, not from the photo.
        EXPECT_TRUE(RowsAreGrey(top, 280, 320))
            << "restarts " << restarts << ": libjpeg's fill past the data";
        EXPECT_FALSE(RowsAreGrey(full, 280, 320)) << "the photo's own bottom is not grey";
    }
}

}  // namespace
}  // namespace velkor

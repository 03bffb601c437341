/*
 * Tests the raw reader on image files registered as drives through ArrangeDriveTable. One fixture
 * uses a large image with marker sectors whose bytes name their own offset, so a read from the
 * wrong place, a short read or a leak past a volume's end shows up. It checks chunk and sector
 * reads across the 2^32 and 2^40 byte offsets, zero tails past an end, size queries, and the
 * failure values for unknown letters and disks. A separate test covers the binary-digit helpers. A
 * second fixture builds a small card, injects read faults and checks how ReadReport counts lost,
 * missing and vanished sectors, and how a retry budget bounds a large bad area. Both fixtures
 * restore the discovered drive table in TearDown.
 */
#include "device/raw_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "device/scan_state.h"
#include "device/partition_locator.h"
#include "platform/device_calls/device_source.h"
#include "platform/drive/drive_table.h"
#include "tests/support/scratch_files.h"

namespace velkor {
namespace {

// These are the byte offsets where the two 32-bit halves of an offset meet, and where an offset
// first passes 1 TiB.
constexpr std::int64_t kTwoTo32 = std::int64_t{1} << 32;
constexpr std::int64_t kTwoTo40 = std::int64_t{1} << 40;

// A sector whose bytes name its byte offset, so a read from the wrong place shows.
ByteSet MarkerSector(std::int64_t offset) {
    // The first eight bytes hold the offset, lowest byte first: offset 512 gives 00 02 00 00 00 00
    // 00 00. Every other byte is 0xA5, so neither a zero-filled sector nor another marker matches
    // it.
    ByteSet sector(kSectorSize, 0xA5);
    for (int i = 0; i < 8; ++i)
        sector[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(offset >> (8 * i));
    return sector;
}

ByteView SectorOf(const ByteSet& block, std::int64_t index) {
    // The sector at index starts at byte index × kSectorSize of block.
    return ByteView(block).subspan(static_cast<std::size_t>(index * kSectorSize), kSectorSize);
}

bool IsAllZero(ByteView bytes) {
    return std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 0; });
}

// The four-iterator std::equal also returns false when the lengths differ, so a short read never
// matches.
bool SameBytes(ByteView a, ByteView b) { return std::equal(a.begin(), a.end(), b.begin(), b.end()); }

// One sparse image beyond 1 TiB, marked at the offsets where a 64-bit split can go wrong.
class RawReaderTest : public ::testing::Test {
  protected:
    void SetUp() override {
        for (const std::int64_t offset : kMarkedOffsets)
            testing::PlaceBytes(image_, offset, MarkerSector(offset));
        // The extra marker sits just past volume E's last sector, where only a read that ignores
        // E's bounds could pick it up.
        testing::SizeFile(image_, kImageBytes);
        // Bytes behind the end of volume E that a bounded read must not deliver.
        testing::PlaceBytes(image_, kPartStart + kPartBytes, MarkerSector(kPartStart + kPartBytes));
        // C and D both cover the whole image on disk 3. D's size query is made to fail. E is a
        // slice starting kPartStart bytes in and kPartBytes long.
        ArrangeDriveTable({{3, image_}},
                          {{.letter = "C", .source = image_, .diskNumber = 3},
                           {.letter = "D", .source = image_, .diskNumber = 3, .sizeQueryFails = true},
                           {.letter = "E",
                            .source = image_,
                            .offsetBytes = kPartStart,
                            .sizeBytes = kPartBytes,
                            .diskNumber = 3}});
    }
    void TearDown() override { UseDiscoveredDriveTable(); }

    // The 1000 sectors past the 2^40 mark plus four chunks let a chunk start exactly 1000 sectors
    // before the end, which the zero-tail test uses.
    static constexpr std::int64_t kImageBytes = kTwoTo40 + 4 * kChunkBytes + 1000 * kSectorSize;
    static constexpr std::int64_t kPartStart = 2048 * kSectorSize;
    static constexpr std::int64_t kPartBytes = 300 * kSectorSize;
    // The markers are at the first sector, the last sector of the first chunk, E's first and last
    // sectors, the sectors on each side of 2^32, one sector past 2^40, and the image's last
    // sector.
    static constexpr std::int64_t kMarkedOffsets[] = {0,
                                                      kChunkBytes - kSectorSize,
                                                      kPartStart,
                                                      kPartStart + kPartBytes - kSectorSize,
                                                      kTwoTo32 - kSectorSize,
                                                      kTwoTo32,
                                                      kTwoTo40 + 7 * kSectorSize,
                                                      kImageBytes - kSectorSize};
    testing::ScratchDir dir_;
    std::string image_ = dir_.File("disk.img");
};

TEST_F(RawReaderTest, ChunksComeFromTheRightOffsetAcrossThe32BitBoundary) {
    for (const std::int64_t offset :
         {std::int64_t{0}, kTwoTo32 - kSectorSize, kTwoTo32, kTwoTo40 + 7 * kSectorSize}) {
        // Offsets are given as sector numbers, so the reader must turn them back into 64-bit byte
        // offsets without losing the high half.
        const ByteSet chunk = ReadVolumeChunk("C", offset / kSectorSize);
        ASSERT_EQ(static_cast<std::int64_t>(chunk.size()), kChunkBytes) << offset;
        EXPECT_TRUE(SameBytes(SectorOf(chunk, 0), MarkerSector(offset))) << "chunk at byte " << offset;
    }
    EXPECT_TRUE(SameBytes(SectorOf(ReadVolumeChunk("C", 0), kChunkSectors - 1),
                          MarkerSector(kChunkBytes - kSectorSize)))
        << "the whole chunk is read, up to its last sector";
    // This is a two-sector read that starts one sector below 2^32. Its second sector must be the
    // marker at 2^32 itself.
    EXPECT_TRUE(SameBytes(SectorOf(ReadVolumeSectors("C", kTwoTo32 / kSectorSize - 1, 2), 1),
                          MarkerSector(kTwoTo32)));
    EXPECT_TRUE(SameBytes(ReadDiskSector(3, (kTwoTo40 + 7 * kSectorSize) / kSectorSize),
                          MarkerSector(kTwoTo40 + 7 * kSectorSize)));
}

TEST_F(RawReaderTest, ReadsPastTheEndKeepTheFullLengthWithAZeroTail) {
    // The chunk starts 1000 sectors before the end. Its sector 999 is the image's last marker, and
    // the remaining kChunkSectors - 1000 sectors must be zeros at full length.
    const ByteSet tail = ReadVolumeChunk("C", kImageBytes / kSectorSize - 1000);
    ASSERT_EQ(static_cast<std::int64_t>(tail.size()), kChunkBytes);
    EXPECT_TRUE(SameBytes(SectorOf(tail, 999), MarkerSector(kImageBytes - kSectorSize)));
    EXPECT_TRUE(IsAllZero(ByteView(tail).subspan(1000 * kSectorSize)));
    const ByteSet beyond = ReadVolumeChunk("C", INT64_MAX / 2);
    EXPECT_EQ(static_cast<std::int64_t>(beyond.size()), kChunkBytes) << "beyond the end is zeros, not empty";
    EXPECT_TRUE(IsAllZero(beyond));

    // E is 300 sectors long, so sector 299 of its first chunk is E's last marker. Everything from
    // sector 300 on must be zeros, even though the image holds a marker right there.
    const ByteSet inside = ReadVolumeChunk("E", 0);
    EXPECT_TRUE(SameBytes(SectorOf(inside, 299), MarkerSector(kPartStart + kPartBytes - kSectorSize)));
    EXPECT_TRUE(IsAllZero(ByteView(inside).subspan(300 * kSectorSize))) << "bytes after volume E leaked in";
}

TEST_F(RawReaderTest, QueriesAndTheFailureValuesOfMissingDrives) {
    EXPECT_EQ(GetVolumeTotalBytes("C"), kImageBytes);
    EXPECT_EQ(GetVolumeTotalBytes("E"), kPartBytes);
    EXPECT_EQ(GetVolumeDiskNumber("E"), 3);
    // D reports 0 total bytes because its size query fails, yet its length query and its reads
    // still work.
    EXPECT_EQ(GetVolumeTotalBytes("D"), 0);
    EXPECT_EQ(GetVolumeLengthBytes("D"), kImageBytes) << "a device tells its length without a file system";
    EXPECT_EQ(GetVolumeLengthBytes("E"), kPartBytes);
    EXPECT_EQ(GetDiskLengthBytes(3), kImageBytes);
    EXPECT_TRUE(SameBytes(SectorOf(ReadVolumeChunk("D", 0), 0), MarkerSector(0))) << "unsized, yet readable";
    // A request for 300000 sectors comes back capped at kLongestPhotoSectors sectors.
    EXPECT_EQ(static_cast<std::int64_t>(ReadVolumeSectors("C", 0, 300000).size()), kLongestPhotoSectors * kSectorSize);
    EXPECT_TRUE(ReadVolumeChunk("Q", 0).empty());
    EXPECT_TRUE(ReadVolumeSectors("Q", 0, 1).empty());
    EXPECT_EQ(GetVolumeTotalBytes("Q"), 0);
    EXPECT_EQ(GetVolumeDiskNumber("Q"), -1);
    EXPECT_EQ(GetVolumePartitionNumber("Q"), -1);
    EXPECT_EQ(GetVolumeLengthBytes("Q"), -1);
    EXPECT_EQ(GetDiskLengthBytes(4), -1);
    EXPECT_TRUE(ReadDiskSector(-1, 0).empty());
    EXPECT_TRUE(ReadDiskSector(4, 0).empty());
}

// ToBinaryText writes no leading zeros, and 0 is "0". INT64_MAX is 63 ones. PadBinaryText64
// left-pads to 64 digits.
TEST(BinaryText, DigitsPaddingAndHalves) {
    EXPECT_EQ(ToBinaryText(0), "0");
    EXPECT_EQ(ToBinaryText(6), "110");
    EXPECT_EQ(ToBinaryText(INT64_MAX), std::string(63, '1'));
    EXPECT_EQ(PadBinaryText64("110"), std::string(61, '0') + "110");
    // 2^32 - 512 padded to 64 digits has all its high 32 digits zero, and its low 32 digits read
    // as 0xFFFFFE00.
    const std::string below = PadBinaryText64(ToBinaryText(kTwoTo32 - kSectorSize));
    EXPECT_EQ(BinaryTextToValue(below.substr(0, 32)), 0);
    EXPECT_EQ(BinaryTextToValue(below.substr(32)), 0xFFFFFE00);
    // This 40-digit text is read by its first 32 digits only, "1" and 31 zeros, which is 2^31.
    EXPECT_EQ(BinaryTextToValue("1" + std::string(39, '0')), kTwoTo32 / 2)
        << "only the first 32 digits count";
}

// A failing card of 64 sectors whose every byte tells its offset modulo 251.
class FailingCardTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // 251 does not divide 512 (512 % 251 = 10), so each sector's pattern is shifted from the
        // next one, and a sector delivered to the wrong place shows up.
        ByteSet bytes(64 * kSectorSize);
        for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i % 251);
        testing::PlaceBytes(image_, 0, bytes);
        ArrangeDriveTable({{0, image_}}, {{.letter = "C", .source = image_, .diskNumber = 0}});
    }
    void TearDown() override {
        // Faults and the table are both undone so the next test starts with a plain card.
        ClearInjectedFaults();
        UseDiscoveredDriveTable();
    }
    static std::uint8_t ImageByte(std::int64_t offset) { return static_cast<std::uint8_t>(offset % 251); }
    testing::ScratchDir dir_;
    std::string image_ = dir_.File("card.img");
};

TEST_F(FailingCardTest, OnlyTheSectorsTouchingABadRangeAreLostAndCounted) {
    // The first range runs from byte 1636 to byte 2567. It touches sector 3 partway through, all
    // of sector 4, and sector 5 at its byte 7, so bytes 1536 to 1635 survive and bytes from 1636
    // up to 3072 are lost. The second range is the single byte 20480, the first byte of sector 40.
    // That makes four unreadable sectors, the first of them sector 3.
    InjectReadFailure(image_, 3 * 512 + 100, 5 * 512 + 7);
    InjectReadFailure(image_, 40 * 512, 40 * 512);
    ReadReport report;
    const ByteSet bytes = ReadVolumeSectors("C", 0, 64, &report);
    ASSERT_EQ(bytes.size(), 64u * 512);
    for (std::int64_t i = 0; i < 64 * 512; ++i) {
        // From the failing byte up to the end of the last sector the range touches, and sector 40.
        const bool lost = (i >= 3 * 512 + 100 && i < 6 * 512) || (i >= 40 * 512 && i < 41 * 512);
        ASSERT_EQ(bytes[static_cast<std::size_t>(i)], lost ? 0 : ImageByte(i)) << "byte " << i;
    }
    EXPECT_TRUE(report.opened);
    EXPECT_FALSE(report.gone);
    EXPECT_EQ(report.unreadableSectors, 4);
    EXPECT_EQ(report.firstUnreadableSector, 3);
    EXPECT_EQ(report.MissingOf(64), 4);
    EXPECT_EQ(report.reason, win32::ErrorOfNumber(EIO).text);
    ReadReport behind;
    ReadVolumeSectors("C", 41, 10, &behind);
    EXPECT_EQ(behind.MissingOf(10), 0) << "a read behind the bad sectors loses nothing";
    EXPECT_TRUE(behind.reason.empty());
}

TEST_F(FailingCardTest, ADriveThatEndsOrGoesAwayIsToldApartFromBadSectors) {
    // The card has 64 sectors, so a read of sectors 60 to 69 finds six past the end. Those six are
    // counted as missing, not as unreadable, and the drive is not reported gone.
    ReadReport shortened;
    ReadVolumeSectors("C", 60, 10, &shortened);
    EXPECT_EQ(shortened.MissingOf(10), 6) << "six sectors lie beyond the end of the drive";
    EXPECT_EQ(shortened.unreadableSectors, 0);
    EXPECT_FALSE(shortened.gone);

    // ENXIO from sector 20 on is reported as the drive gone, not as bad sectors. 20 × 512 bytes
    // are delivered and 64 - 20 = 44 sectors are missing, with the cut exactly at the boundary
    // byte.
    InjectReadFailure(image_, 20 * 512, 64 * 512, ENXIO);
    ReadReport pulled;
    const ByteSet bytes = ReadVolumeSectors("C", 0, 64, &pulled);
    EXPECT_TRUE(pulled.gone);
    EXPECT_EQ(pulled.deliveredBytes, 20 * 512);
    EXPECT_EQ(pulled.MissingOf(64), 44);
    EXPECT_EQ(bytes[20 * 512 - 1], ImageByte(20 * 512 - 1));
    EXPECT_EQ(bytes[20 * 512], 0);
    ClearInjectedFaults();

    // Once the file is removed, the read cannot open it at all. The chunk is left empty instead of
    // being filled with zeros.
    ASSERT_EQ(std::remove(image_.c_str()), 0);
    ReadReport removed;
    ByteSet chunk;
    removed = ReadVolumeChunkInto("C", 0, chunk);
    EXPECT_FALSE(removed.opened);
    EXPECT_TRUE(removed.gone);
    EXPECT_EQ(removed.reason, win32::ErrorOfNumber(ENOENT).text);
    EXPECT_TRUE(chunk.empty());
}

// A bad area costs a few failed reads and the two edges that bound it, not a failed read
// per sector: at 5 ms each, the 8192 sectors of 4 MiB would take 41 s one by one.
TEST_F(FailingCardTest, ABadAreaIsSkippedAndItsEdgesFoundAgainWithinTheRetryBudget) {
    constexpr std::int64_t kBadFrom = std::int64_t{1} << 20;
    constexpr std::int64_t kBadBytes = std::int64_t{4} << 20;
    ByteSet card(std::size_t{8} << 20);
    // No card byte is zero (i % 253 + 1), so a zeroed byte can only come from the bad area. into
    // starts as 0xEE, so a byte the read never wrote also shows.
    for (std::size_t i = 0; i < card.size(); ++i) card[i] = static_cast<std::uint8_t>(i % 253 + 1);
    testing::PlaceBytes(image_, 0, card);
    // Arranged again once written: Wine takes a file written since for another file.
    ArrangeDriveTable({{0, image_}}, {{.letter = "C", .source = image_, .diskNumber = 0}});
    // The 4 MiB from the 1 MiB mark is 8192 sectors starting at sector 2048, and each failed read
    // there costs 5 ms.
    InjectReadFailure(image_, kBadFrom, kBadFrom + kBadBytes - 1, EIO, std::chrono::milliseconds(5));
    VolumeReader reader("C");
    ByteSet into(card.size(), 0xEE);
    // The stop flag stays false, so the read runs to the end of the buffer.
    const std::atomic<bool> stop{false};
    RetryBudget budget(std::chrono::milliseconds(300), std::chrono::milliseconds(200));
    const auto begin = std::chrono::steady_clock::now();
    const ReadReport report = reader.Read(0, into.data(), static_cast<std::int64_t>(into.size()), stop, &budget);
    const auto took = std::chrono::steady_clock::now() - begin;
    ClearInjectedFaults();
    EXPECT_LT(took, std::chrono::seconds(2));
    // Exactly 8192 sectors are counted, so finding the edges again lost no good sector on either
    // side.
    EXPECT_EQ(report.unreadableSectors, kBadBytes / kSectorSize) << "the bad area, no good sector besides";
    EXPECT_EQ(report.firstUnreadableSector, kBadFrom / kSectorSize);
    std::fill(card.begin() + kBadFrom, card.begin() + kBadFrom + kBadBytes, std::uint8_t{0});
    EXPECT_TRUE(into == card) << "every good byte read, zeros for the bad area";
}

}  // namespace
}  // namespace velkor

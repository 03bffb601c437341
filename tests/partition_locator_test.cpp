/*
 * Checks that LocatePartitionSectors reports a volume's size in sectors using only the partition
 * tables of the disk image behind it. It covers primary MBR entries, logical partitions along an
 * extended chain, GPT entries behind a protective entry and whole-drive volumes, whose size is the
 * drive's length. Each case calls ArrangeDriveTable to map disk 0 to a scratch image and drive
 * letters to partition numbers before asking by letter. ListDiskPartitions is checked on chains
 * that loop or run long, and the sector hex-text helpers are checked at the end.
 */
#include "device/partition_locator.h"

#include <gtest/gtest.h>

#include "device/scan_state.h"
#include "device/raw_reader.h"
#include "platform/drive/drive_table.h"
#include "tests/support/partition_images.h"

namespace velkor {
namespace {

using testing::BootRecord;
using testing::DiskImage;
using testing::Entry;
using testing::NumberedLetters;

class PartitionLocatorTest : public ::testing::Test {
  protected:
    // Restoring the discovered drive table keeps a table arranged by one test from answering
    // letters in the next.
    void TearDown() override { UseDiscoveredDriveTable(); }
    // Sector counts of the partitions numbered numbers of one disk image, measured by its tables alone.
    std::vector<std::int64_t> CountsOf(const std::string& image, const std::vector<std::int32_t>& numbers) {
        ArrangeDriveTable({{0, image}}, NumberedLetters(image, 0, numbers));
        std::vector<std::int64_t> counts;
        // Letters follow the order of numbers starting at C, so for numbers {1, 2, 3} the volumes
        // C, D and E are asked in turn.
        for (std::size_t n = 0; n < numbers.size(); ++n) counts.push_back(LocatePartitionSectors({static_cast<char>('C' + n)}));
        return counts;
    }
    // Writes a chain of boot records of one-sector logical partitions, each linking to
    // the next, the last linking to linkLast (relative to the chain's start); returns the image.
    std::string Chain(const std::string& name, int records, std::uint32_t linkLast) {
        const std::string image = dir_.File(name);
        // The extended container starts at sector 100, past the primary 10-sector partition at 63
        // to 72. Each record takes three sectors: the boot record, then its one-sector logical
        // partition at relative start 1.
        constexpr std::uint32_t kStart = 100;
        testing::PlaceBytes(image, 0, BootRecord({{0x07, 10, 63}, {0x05, 3u * static_cast<std::uint32_t>(records), kStart}}));
        for (int n = 0; n < records; ++n) {
            // Record n links to record n+1 at 3(n+1) sectors from the chain's start, and the last
            // uses linkLast. A linkLast of 0 points back at the first record and closes a loop.
            const auto link = n + 1 < records ? 3u * static_cast<std::uint32_t>(n + 1) : linkLast;
            testing::PlaceBytes(image, (kStart + 3 * n) * kSectorSize, BootRecord({{0x07, 1, 1}, {0x05, 3, link}}));
        }
        // Ten spare sectors past the chain keep every partition wholly inside the disk, so no
        // count is cut at its end.
        testing::SizeFile(image, (kStart + 3 * records + 10) * kSectorSize);
        return image;
    }
    testing::ScratchDir dir_;
};

TEST_F(PartitionLocatorTest, PrimaryAndLogicalPartitionsAreFoundByTheirNumbers) {
    for (const std::uint8_t extended : {0x0F, 0x05}) {
        const std::string image = DiskImage(dir_, "a.img", {{0x07, 1000000}, {extended}}, {2000000, 500000});
        std::vector<ArrangedVolume> volumes = NumberedLetters(image, 0, {1, 5, 6, 2, 7});
        // H names physical drive 5, which the arranged table does not hold, and both its size and
        // length queries fail, so only the tables could answer for it.
        volumes.push_back({.letter = "H", .source = image, .diskNumber = 5, .partitionNumber = 1,
                           .sizeQueryFails = true, .lengthQueryFails = true});
        ArrangeDriveTable({{0, image}}, volumes);
        EXPECT_EQ(LocatePartitionSectors("C"), 1000000) << int{extended};
        // The lowercase letter finds the same volume that D names, partition 5, the first logical
        // one.
        EXPECT_EQ(LocatePartitionSectors("d"), 2000000) << int{extended};
        EXPECT_EQ(LocatePartitionSectors("E"), 500000) << int{extended};
        EXPECT_EQ(LocatePartitionSectors("F"), 0) << "the extended container holds no file system of its own";
        EXPECT_EQ(LocatePartitionSectors("G"), 0) << "there is no third logical partition";
        EXPECT_EQ(LocatePartitionSectors("H"), 0) << "its physical drive 5 cannot be opened";
        EXPECT_EQ(LocatePartitionSectors("Q"), 0) << "no such letter";
    }
}

TEST_F(PartitionLocatorTest, AWholeDriveVolumeIsTheDrivesLength) {
    const std::string image = dir_.File("card.img");
    testing::PlaceBytes(image, 0, BootRecord({{0x07, 999999, 1}}));  // a boot sector that looks like a table
    testing::SizeFile(image, 4321 * kSectorSize);
    // Partition number 0 names the whole drive, so the answer is the file's 4321 sectors, and the
    // entry's 999999 that the boot sector seems to hold is never used.
    EXPECT_EQ(CountsOf(image, {0}), std::vector<std::int64_t>{4321});
}

TEST_F(PartitionLocatorTest, EntriesBehindAnEmptyOneCountAndEntriesPastTheDiskAreCut) {
    const std::string image = DiskImage(dir_, "x.img", {{0x00, 55}, {0x07, 42}, {0x83, 100}}, {});
    // The empty first entry still takes number 1, so the entries behind it keep the numbers 2 and
    // 3.
    EXPECT_EQ(CountsOf(image, {1, 2, 3}), (std::vector<std::int64_t>{0, 42, 100}));
    testing::SizeFile(image, (63 + 42 + 30) * kSectorSize);
    // The disk now has 63+42+30 = 135 sectors. Entry 3 starts at 63+42 = 105, so it keeps 135−105
    // = 30 of its 100 sectors.
    EXPECT_EQ(CountsOf(image, {2, 3}), (std::vector<std::int64_t>{42, 30})) << "entry 3 runs past the disk's end";
    testing::SizeFile(image, 50 * kSectorSize);
    EXPECT_EQ(CountsOf(image, {2, 3}), (std::vector<std::int64_t>{0, 0})) << "both start past the disk's end";
}

// A chain whose link leads back to an earlier record lists each partition once; one that
// runs on is read no further than 128 records.
TEST_F(PartitionLocatorTest, AChainOfBootRecordsIsReadOnceAndNoFurtherThan128Records) {
    const std::string looping = Chain("loop.img", 3, 0);
    ArrangeDriveTable({{0, looping}}, {});
    const std::vector<DiskPartition> listed = ListDiskPartitions(0);
    // The primary partition plus the three logical ones; returning to the first record adds none
    // again.
    ASSERT_EQ(listed.size(), 4u);
    EXPECT_EQ(listed[0], (DiskPartition{1, 63, 10}));
    // Number 7 is the third logical partition. Its record lies at 100+2·3 = 106, and its partition
    // one sector further on.
    EXPECT_EQ(listed[3], (DiskPartition{7, 100 + 6 + 1, 1}));
    ArrangeDriveTable({{0, Chain("long.img", 200, 0)}}, {});
    const std::vector<DiskPartition> bounded = ListDiskPartitions(0);
    // Only 128 of the 200 logical partitions are read, numbered 5 to 4+128 = 132.
    EXPECT_EQ(bounded.size(), 1u + 128u);
    EXPECT_EQ(bounded.back().number, 4 + 128);
}

TEST_F(PartitionLocatorTest, APartitionOfAGptDiskIsFoundBehindItsProtectiveEntry) {
    const std::string image = dir_.File("gpt.img");
    testing::PlaceBytes(image, 0, BootRecord({{0xEE, 0xFFFFFFFF, 1}}));
    testing::PlaceBytes(image, kSectorSize, testing::GptHeader(128));
    ByteSet entries(2 * kSectorSize, 0);
    // Slot 0 becomes partition 1 and spans 34 to 2081 inclusive, that is 2048 sectors. Slot 1
    // stays zeroed, so partition 2 is unused.
    testing::PutGptEntry(entries, 0, 34, 2081);
    testing::PutGptEntry(entries, 2, 2082, 9999);
    testing::PutGptEntry(entries, 4, 6000, 6999);
    testing::PlaceBytes(image, 2 * kSectorSize, entries);
    testing::SizeFile(image, 8000 * kSectorSize);
    // Partition 3 runs from 2082 to 9999 but the disk ends at 8000, leaving 5918 sectors. Slot 4
    // is partition 5, from 6000 to 6999, which is 1000 sectors.
    EXPECT_EQ(CountsOf(image, {1, 2, 3, 5}), (std::vector<std::int64_t>{2048, 0, 8000 - 2082, 1000}))
        << "entry 2 is unused; entry 3 is cut at the disk's end";
}

TEST_F(PartitionLocatorTest, CountsOf2To31AndMoreKeepTheirValueAlongTheChain) {
    // Both counts have the top bit of their 32-bit field set, so they must be widened without
    // sign. The second is reached through the extended chain.
    const std::string image = DiskImage(dir_, "big.img", {{0x07, 0x80000000u}, {0x0F}}, {0x90000000u});
    EXPECT_EQ(CountsOf(image, {1, 5}), (std::vector<std::int64_t>{2147483648, 2415919104}));
}

TEST(SectorText, HexTextAndTableTextOfASector) {
    const std::string hex = ByteSetHexText(BootRecord({{0x0B, 0x1234}}));
    ASSERT_EQ(hex.size(), 1024u);
    // A 512-byte sector gives 1024 hex digits. The table text starts at digit 892, that is byte
    // 446, and covers the four 16-byte entries and the two signature bytes.
    const std::string table = PartitionTableText(hex);
    EXPECT_EQ(table, hex.substr(892));
    // Digits 8–9 are the first entry's type byte. Digits 24–31 are its little-endian sector count,
    // 0x1234. The text ends with the 55AA signature.
    EXPECT_EQ(table.substr(8, 2) + table.substr(24, 8) + table.substr(128), "0B3412000055AA");
    EXPECT_EQ(ByteSetHexText(ByteSet{0x00, 0x0A, 0xF0}), "000AF0");
    EXPECT_EQ(PartitionTableText(ByteSetHexText(ByteSet{})), "");
}

}  // namespace
}  // namespace velkor

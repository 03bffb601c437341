#include "device/partition_locator.h"

#include <algorithm>
#include <set>
#include <string_view>

#include "device/radix.h"
#include "device/raw_reader.h"

namespace velkor {
namespace {

constexpr std::size_t kTableTextLength = 132;
constexpr std::size_t kEntryTextLength = 32;
constexpr std::size_t kTypeTextOffset = 8;    // entry byte 4
constexpr std::size_t kStartTextOffset = 16;  // entry bytes 8 ... 11
constexpr std::size_t kCountTextOffset = 24;  // entry bytes 12 ... 15
constexpr std::string_view kEmptyType = "00";
constexpr std::string_view kProtectiveType = "EE";  // the whole disk, for a GPT behind it
constexpr std::int32_t kFirstLogicalNumber = 5;
// A chain of boot records is read no further than this: real disks hold a few dozen
// logical partitions, and a chain that loops or runs on is no disk's.
constexpr int kMostBootRecords = 128;

// GPT: a header in sector 1, then an array of entries.
constexpr std::string_view kGptSignature = "4546492050415254";  // "EFI PART"
constexpr std::size_t kGptEntriesLbaOffset = 72;
constexpr std::size_t kGptEntryCountOffset = 80;
constexpr std::size_t kGptEntrySizeOffset = 84;
constexpr std::size_t kGptFirstLbaOffset = 32;
constexpr std::size_t kGptLastLbaOffset = 40;
constexpr std::int64_t kGptMinEntrySize = 128;
constexpr std::int64_t kGptMaxEntrySize = 512;
constexpr std::int64_t kGptMostEntries = 1024;

// Up to length characters of text from position from; shorter or empty where the text ends,
// so the table text of an unreadable sector yields empty fields.
std::string Slice(const std::string& text, std::size_t from, std::size_t length) {
    return from >= text.size() ? std::string() : text.substr(from, length);
}

std::string EntryField(const std::string& table, std::int32_t entry, std::size_t offset, std::size_t length) {
    return Slice(table, static_cast<std::size_t>(entry - 1) * kEntryTextLength + offset, length);
}

std::string EntryType(const std::string& table, std::int32_t entry) {
    return EntryField(table, entry, kTypeTextOffset, 2);
}

std::int64_t EntryStart(const std::string& table, std::int32_t entry) {
    return LittleEndianHexValue(EntryField(table, entry, kStartTextOffset, 8));
}

std::int64_t EntrySectorCount(const std::string& table, std::int32_t entry) {
    return LittleEndianHexValue(EntryField(table, entry, kCountTextOffset, 8));
}

// Type 05 is the extended partition of CHS times, 0F of LBA ones, 85 Linux's own.
bool IsExtended(std::string_view type) { return type == "05" || type == "0F" || type == "85"; }
bool IsEmpty(std::string_view type) { return type == kEmptyType || type.empty(); }

std::string HexTextOfSector(std::int32_t disk, std::int64_t sector) {
    return ByteSetHexText(ReadDiskSector(disk, sector));
}

// A little-endian field of up to eight bytes at byte offset of a sector's hex text;
// -1 when it does not fit a signed 64-bit number.
std::int64_t HexField64(const std::string& hex, std::size_t offset) {
    const std::int64_t low = LittleEndianHexValue(Slice(hex, 2 * offset, 8));
    const std::int64_t high = LittleEndianHexValue(Slice(hex, 2 * offset + 8, 8));
    if (high >= (std::int64_t{1} << 31)) return -1;
    return (high << 32) | low;
}

// The partitions of a GPT whose header lies in sector 1, numbered by entry as the
// systems number them; empty when there is no valid header.
std::vector<DiskPartition> GptPartitions(std::int32_t disk) {
    const std::string header = HexTextOfSector(disk, 1);
    if (Slice(header, 0, kGptSignature.size()) != kGptSignature) return {};
    const std::int64_t entriesAt = HexField64(header, kGptEntriesLbaOffset);
    const std::int64_t count = LittleEndianHexValue(Slice(header, 2 * kGptEntryCountOffset, 8));
    const std::int64_t size = LittleEndianHexValue(Slice(header, 2 * kGptEntrySizeOffset, 8));
    if (entriesAt < 2 || size < kGptMinEntrySize || size > kGptMaxEntrySize || size % kGptMinEntrySize != 0) return {};
    std::vector<DiskPartition> partitions;
    std::string sector;
    std::int64_t sectorRead = -1;
    for (std::int64_t entry = 0; entry < std::min(count, kGptMostEntries); ++entry) {
        const std::int64_t at = entry * size;
        if (entriesAt + at / kSectorSize != sectorRead) {
            sectorRead = entriesAt + at / kSectorSize;
            sector = HexTextOfSector(disk, sectorRead);
        }
        const auto offset = static_cast<std::size_t>(at % kSectorSize);
        if (Slice(sector, 2 * offset, 32).find_first_not_of('0') == std::string::npos) continue;  // unused entry
        const std::int64_t first = HexField64(sector, offset + kGptFirstLbaOffset);
        const std::int64_t last = HexField64(sector, offset + kGptLastLbaOffset);
        if (first < 0 || last < first) continue;
        partitions.push_back({static_cast<std::int32_t>(entry + 1), first, last - first + 1});
    }
    return partitions;
}

// The logical partitions in the chain of extended boot records that starts at the
// extended partition's first sector, numbered from 5 on. Links count from that first
// sector; each record is read once, and no more than kMostBootRecords of them.
std::vector<DiskPartition> LogicalPartitions(std::int32_t disk, std::int64_t extendedStart) {
    std::vector<DiskPartition> partitions;
    std::set<std::int64_t> visited;
    std::int32_t number = kFirstLogicalNumber;
    for (std::int64_t record = extendedStart; static_cast<int>(visited.size()) < kMostBootRecords;) {
        if (!visited.insert(record).second) break;
        const std::string table = PartitionTableText(HexTextOfSector(disk, record));
        std::int64_t next = -1;
        for (std::int32_t entry = 1; entry <= 4; ++entry) {
            const std::string type = EntryType(table, entry);
            if (IsExtended(type)) {
                if (next < 0) next = extendedStart + EntryStart(table, entry);
            } else if (!IsEmpty(type) && EntrySectorCount(table, entry) > 0) {
                partitions.push_back({number++, record + EntryStart(table, entry), EntrySectorCount(table, entry)});
            }
        }
        if (next < 0) break;
        record = next;
    }
    return partitions;
}

// The partitions the master boot record lists, primaries numbered by their slot, and
// the logical ones of the first extended partition behind them.
std::vector<DiskPartition> MbrPartitions(std::int32_t disk, const std::string& masterTable) {
    std::vector<DiskPartition> partitions;
    std::int64_t extendedStart = -1;
    for (std::int32_t slot = 1; slot <= 4; ++slot) {
        const std::string type = EntryType(masterTable, slot);
        if (IsEmpty(type) || EntrySectorCount(masterTable, slot) == 0) continue;
        if (!IsExtended(type)) {
            partitions.push_back({slot, EntryStart(masterTable, slot), EntrySectorCount(masterTable, slot)});
        } else if (extendedStart < 0) {
            extendedStart = EntryStart(masterTable, slot);
        }
    }
    if (extendedStart > 0) {
        for (const DiskPartition& logical : LogicalPartitions(disk, extendedStart)) partitions.push_back(logical);
    }
    return partitions;
}

bool IsProtective(const std::string& masterTable) {
    for (std::int32_t slot = 1; slot <= 4; ++slot) {
        if (EntryType(masterTable, slot) == kProtectiveType) return true;
    }
    return false;
}

// No partition reaches past the end of a disk that tells its length; one that starts beyond it is none.
std::vector<DiskPartition> ClampedToDisk(std::vector<DiskPartition> partitions, std::int64_t diskBytes) {
    if (diskBytes < 0) return partitions;
    const std::int64_t diskSectors = diskBytes / kSectorSize;
    std::erase_if(partitions, [&](const DiskPartition& p) { return p.firstSector >= diskSectors; });
    for (DiskPartition& p : partitions) p.sectors = std::min(p.sectors, diskSectors - p.firstSector);
    return partitions;
}

}  // namespace

std::vector<DiskPartition> ListDiskPartitions(std::int32_t disk) {
    const std::string masterTable = PartitionTableText(HexTextOfSector(disk, 0));
    std::vector<DiskPartition> partitions =
        IsProtective(masterTable) ? GptPartitions(disk) : MbrPartitions(disk, masterTable);
    return ClampedToDisk(std::move(partitions), GetDiskLengthBytes(disk));
}

std::int64_t LocatePartitionSectors(const std::string& letter) {
    const std::int32_t number = GetVolumePartitionNumber(letter);
    const std::int32_t disk = GetVolumeDiskNumber(letter);
    if (number < 0 || disk < 0) return 0;
    // A volume that is a whole drive (an unpartitioned card, a file system made on the disk itself).
    if (number == 0) return std::max<std::int64_t>(GetDiskLengthBytes(disk), 0) / kSectorSize;
    for (const DiskPartition& partition : ListDiskPartitions(disk)) {
        if (partition.number == number) return partition.sectors;
    }
    return 0;
}

std::string ByteSetHexText(ByteView bytes) {
    static constexpr std::string_view kHexDigits = "0123456789ABCDEF";
    std::string text;
    text.reserve(bytes.size() * 2);
    for (const std::uint8_t byte : bytes) {
        text.push_back(kHexDigits[byte >> 4]);
        text.push_back(kHexDigits[byte & 0x0F]);
    }
    return text;
}

std::string PartitionTableText(const std::string& sectorHexText) {
    return sectorHexText.size() <= kTableTextLength
               ? sectorHexText
               : sectorHexText.substr(sectorHexText.size() - kTableTextLength);
}

}  // namespace velkor

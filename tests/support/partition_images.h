#pragma once
// Disk images with partition tables, for the suites of the partition locator and the drive selection.
#include <cstdint>
#include <string>
#include <vector>

#include "device/raw_reader.h"
#include "platform/drive/drive_table.h"
#include "tests/support/scratch_files.h"

namespace velkor::testing {

struct Entry {
    std::uint8_t type = 0;
    std::uint32_t sectors = 0;
    std::uint32_t start = 0;  // relative to the table's own reference, as the table holds it
};

inline void PutLittleEndian(ByteSet& bytes, std::size_t at, std::uint64_t value, int width) {
    for (int i = 0; i < width; ++i) bytes[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
}

// A boot record with up to four entries.
inline ByteSet BootRecord(const std::vector<Entry>& entries) {
    ByteSet sector(kSectorSize, 0);
    for (std::size_t n = 0; n < entries.size(); ++n) {
        const std::size_t at = 446 + 16 * n;
        sector[at + 4] = entries[n].type;
        PutLittleEndian(sector, at + 8, entries[n].start, 4);
        PutLittleEndian(sector, at + 12, entries[n].sectors, 4);
    }
    sector[510] = 0x55;
    sector[511] = 0xAA;
    return sector;
}

// A GPT header for sector 1 whose count entries of 128 bytes start in sector 2.
inline ByteSet GptHeader(std::uint32_t count) {
    ByteSet header(kSectorSize, 0);
    const std::string signature = "EFI PART";
    std::copy(signature.begin(), signature.end(), header.begin());
    PutLittleEndian(header, 72, 2, 8);
    PutLittleEndian(header, 80, count, 4);
    PutLittleEndian(header, 84, 128, 4);
    return header;
}

// Makes entry index of a GPT entry array (as it lies from sector 2) a partition of sectors first ... last.
inline void PutGptEntry(ByteSet& entries, std::size_t index, std::uint64_t first, std::uint64_t last) {
    entries[index * 128] = 0xAF;  // a type GUID that is not all zeros
    PutLittleEndian(entries, index * 128 + 32, first, 8);
    PutLittleEndian(entries, index * 128 + 40, last, 8);
}

inline bool IsExtendedType(std::uint8_t type) { return type == 0x05 || type == 0x0F || type == 0x85; }

// Writes a master boot record whose partitions lie back to back from sector 63 in the
// order of their entries (an empty entry keeps the count it is given, and no place), and
// behind the first extended entry a chain of extended boot records, each followed by a
// 63-sector gap and a logical partition of the given size; returns the image path.
inline std::string DiskImage(const ScratchDir& dir, const std::string& name, std::vector<Entry> master,
                             const std::vector<std::uint32_t>& logicalSizes) {
    const std::string image = dir.File(name);
    std::int64_t position = 63;
    std::int64_t extendedStart = -1;
    for (Entry& entry : master) {
        if (entry.type == 0) continue;
        entry.start = static_cast<std::uint32_t>(position);
        if (IsExtendedType(entry.type) && extendedStart < 0) {
            extendedStart = position;
            std::int64_t chain = 0;
            for (const std::uint32_t size : logicalSizes) chain += 63 + size;
            entry.sectors = static_cast<std::uint32_t>(chain);
        }
        position += entry.sectors;
    }
    PlaceBytes(image, 0, BootRecord(master));
    std::int64_t record = extendedStart;
    for (std::size_t n = 0; n < logicalSizes.size() && extendedStart >= 0; ++n) {
        const std::int64_t next = record + 63 + logicalSizes[n];
        std::vector<Entry> entries{{0x07, logicalSizes[n], 63}};
        if (n + 1 < logicalSizes.size()) {
            entries.push_back({0x05, 63 + logicalSizes[n + 1], static_cast<std::uint32_t>(next - extendedStart)});
        }
        PlaceBytes(image, record * kSectorSize, BootRecord(entries));
        record = next;
    }
    SizeFile(image, (position + 64) * kSectorSize);
    return image;
}

// A letter for each partition number, C onward, on one disk that tells neither its
// volumes' lengths nor their sizes, so the partition tables are what measures them.
inline std::vector<ArrangedVolume> NumberedLetters(const std::string& image, std::int32_t disk,
                                                   const std::vector<std::int32_t>& numbers, char first = 'C') {
    std::vector<ArrangedVolume> volumes;
    for (const std::int32_t number : numbers) {
        volumes.push_back({.letter = std::string(1, first++), .source = image, .diskNumber = disk,
                           .partitionNumber = number, .sizeQueryFails = true, .lengthQueryFails = true});
    }
    return volumes;
}

}  // namespace velkor::testing

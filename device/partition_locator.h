#pragma once
// Drive selection and the partition-table walk behind it.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/bytes/bytes.h"

namespace velkor {

class DriveBox;

// Sets SelectedDrive from the drive box, DeviceSectors from the length of the volume's
// device (or, where the device does not tell it, its file system's size, then the
// partition tables) and ScanPosition to 0.
void SelectDrive(const DriveBox& driveBox);
// The same for a letter given directly.
void SelectDriveLetter(const std::string& letter);

// A partition as a disk's tables describe it.
struct DiskPartition {
    std::int32_t number = 0;       // as the systems number it: MBR slot 1 ... 4, logical 5 ..., GPT entry 1 ...
    std::int64_t firstSector = 0;  // on the disk
    std::int64_t sectors = 0;
    bool operator==(const DiskPartition&) const = default;
};

// Returns the partitions of physical drive disk: those of its master boot record and the
// chain of extended boot records behind it (at most 128 records, each read once), or of
// its GPT when the master boot record is a protective one; each cut at the end of a disk
// that tells its length. Empty when the disk cannot be read or holds no table.
std::vector<DiskPartition> ListDiskPartitions(std::int32_t disk);

// Sector count of the partition behind letter (of the whole drive when the letter's
// volume is one); 0 when none is found.
std::int64_t LocatePartitionSectors(const std::string& letter);

// Upper-case hex text, two digits per byte; empty for an empty byte set.
std::string ByteSetHexText(ByteView bytes);

// The last 132 characters of a sector's hex text (bytes 446 ... 511).
std::string PartitionTableText(const std::string& sectorHexText);

}  // namespace velkor

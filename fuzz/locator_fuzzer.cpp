// The partition walk over a drive whose sectors are arbitrary: boot records whose
// counts point past the end, whose links point back at themselves, GPT headers and
// tables of garbage. Input: the partition number asked for, then records of a sector
// number (16 bits, little-endian) and that sector's bytes.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>

#include "device/partition_locator.h"
#include "platform/drive/drive_table.h"

namespace {

constexpr std::size_t kSectorBytes = 512;
constexpr std::size_t kRecordBytes = 2 + kSectorBytes;

// The drive's bytes live in memory; the drive layer opens it by path like any image.
int DriveMemory() {
    static const int fd = memfd_create("velkor-fuzz-drive", MFD_CLOEXEC);
    return fd;
}

void LayOutDrive(const std::uint8_t* records, std::size_t size) {
    const int fd = DriveMemory();
    if (ftruncate(fd, 0) != 0) std::abort();
    for (std::size_t at = 0; at < size; at += kRecordBytes) {
        const std::size_t sector = records[at] | (at + 1 < size ? records[at + 1] << 8 : 0);
        const std::size_t length = std::min(kSectorBytes, size - std::min(size, at + 2));
        if (length > 0 && pwrite(fd, records + at + 2, length, static_cast<off_t>(sector * kSectorBytes)) < 0) std::abort();
    }
}

// Letter C is partition number of the drive, a device that tells neither its length nor its size.
void ArrangeLetter(std::int32_t number) {
    const std::string drive = "/proc/self/fd/" + std::to_string(DriveMemory());
    velkor::ArrangeDriveTable({{0, drive}}, {{.letter = "C", .source = drive, .diskNumber = 0, .partitionNumber = number,
                                              .sizeQueryFails = true, .lengthQueryFails = true}});
}

std::int64_t DriveSectors() {
    const off_t end = lseek(DriveMemory(), 0, SEEK_END);
    return end < 0 ? 0 : static_cast<std::int64_t>(end) / static_cast<std::int64_t>(kSectorBytes);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    LayOutDrive(data + 1, size - 1);
    ArrangeLetter(data[0] % 140);
    const std::int64_t driveSectors = DriveSectors();
    std::set<std::int32_t> numbers;
    for (const velkor::DiskPartition& partition : velkor::ListDiskPartitions(0)) {
        if (!numbers.insert(partition.number).second || partition.number < 1) std::abort();
        if (partition.firstSector < 0 || partition.sectors < 0) std::abort();
        if (partition.firstSector + partition.sectors > driveSectors) std::abort();  // cut at the drive's end
    }
    const std::int64_t sectors = velkor::LocatePartitionSectors("C");
    if (sectors < 0 || sectors > driveSectors) std::abort();
    return 0;
}

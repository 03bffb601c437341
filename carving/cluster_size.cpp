/*
 * Reads a volume's cluster size from a boot sector or ext superblock at its start, or infers it
 * from how photo starts are spaced. Both paths give sectors. Declared sizes pass through Sectors,
 * which accepts only powers of two from one sector to 32 MiB.
 */
#include "carving/cluster_size.h"

#include <bit>
#include <cstring>

namespace velkor {
namespace {

constexpr std::int64_t kSector = 512;
constexpr std::int64_t kMaxClusterBytes = std::int64_t{32} << 20;  // exFAT's largest
constexpr std::int64_t kLargestGuess = 64;
constexpr std::size_t kFewestStarts = 4;

// Builds the number from the highest byte down; the caller must keep at + size within bytes.
std::uint32_t Little(ByteView bytes, std::size_t at, int size) {
    std::uint32_t value = 0;
    for (int i = size - 1; i >= 0; --i) value = (value << 8) | bytes[at + static_cast<std::size_t>(i)];
    return value;
}

bool Says(ByteView bytes, std::size_t at, const char* text) {
    const std::size_t length = std::strlen(text);
    return bytes.size() >= at + length && std::memcmp(bytes.data() + at, text, length) == 0;
}

// Converts bytes to sectors: 4096 gives 8, while 3072 (not a power of two) gives nothing.
std::optional<std::int64_t> Sectors(std::int64_t clusterBytes) {
    if (clusterBytes < kSector || clusterBytes > kMaxClusterBytes || !std::has_single_bit(static_cast<std::uint64_t>(clusterBytes))) {
        return std::nullopt;
    }
    return clusterBytes / kSector;
}

// The 55 AA signature must close the sector. exFAT stores two shifts that add up: 9 and 3 give 1
// << 12 = 4096 bytes, so 8 sectors. FAT is known by its type text at 54 (FAT12/16) or 82 (FAT32).
std::optional<std::int64_t> BootSectorCluster(ByteView head) {
    if (head.size() < kSector || head[510] != 0x55 || head[511] != 0xAA) return std::nullopt;
    if (Says(head, 3, "EXFAT   ")) return Sectors(std::int64_t{1} << (head[108] + head[109]));
    const std::int64_t bytesPerSector = Little(head, 11, 2);
    std::int64_t perCluster = head[13];
    if (Says(head, 3, "NTFS    ")) {
        if (perCluster > 0x80) perCluster = std::int64_t{1} << (256 - perCluster);
        return Sectors(bytesPerSector * perCluster);
    }
    if (Says(head, 54, "FAT") || Says(head, 82, "FAT32")) return Sectors(bytesPerSector * perCluster);
    return std::nullopt;
}

std::optional<std::int64_t> SuperblockCluster(ByteView head) {
    constexpr std::size_t kSuperblock = 1024;
    // The ext magic sits 56 bytes into the superblock at 1024. The block size is 1024 shifted by
    // the log at 24, and a log above 6 (64 KiB) is rejected.
    if (head.size() < kSuperblock + 64 || Little(head, kSuperblock + 56, 2) != 0xEF53) return std::nullopt;
    const std::uint32_t logBlock = Little(head, kSuperblock + 24, 4);
    if (logBlock > 6) return std::nullopt;
    return Sectors(std::int64_t{1024} << logBlock);
}

}  // namespace

std::optional<std::int64_t> ClusterSectorsOfVolume(ByteView head) {
    if (auto sectors = BootSectorCluster(head)) return sectors;
    return SuperblockCluster(head);
}

std::int64_t ClusterSectorsOfStarts(const std::vector<std::int64_t>& starts) {
    if (starts.size() < kFewestStarts) return 1;
    // Spacings, not the starts themselves: a volume's clusters begin where its data area
    // does, which need not be a multiple of their size.
    std::int64_t size = kLargestGuess;
    // Starts 100, 108, 132 and 164 lie 8, 32 and 64 from the first, so 64 halves to 8 at 108 and
    // stays 8.
    for (const std::int64_t start : starts) {
        while (size > 1 && (start - starts.front()) % size != 0) size /= 2;
    }
    return size;
}

}  // namespace velkor

#pragma once
// The size of the allocation unit a file system broke a photo at: a photo in pieces
// breaks only at the boundaries of its clusters, counted from its own first sector.
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/bytes/bytes.h"

namespace velkor {

// The cluster size, in sectors, that the start of a volume declares: a FAT, exFAT or
// NTFS boot sector, or an ext2/3/4 superblock. head holds the volume's first 2048 bytes
// (or fewer). Nothing when none of them is there or its values are not plausible.
std::optional<std::int64_t> ClusterSectorsOfVolume(ByteView head);

// The cluster size a set of photos' first sectors suggests: the largest power of two,
// up to 64 sectors, that every spacing between them is a multiple of; 1 for fewer than
// four photos, whose starts tell too little.
std::int64_t ClusterSectorsOfStarts(const std::vector<std::int64_t>& starts);

}  // namespace velkor

#pragma once
// What a device or file is, as opposed to the name it is reached by: the drive table
// tells drives apart by it, and the files' service tells whether two paths reach one file.
#include <cstdint>

namespace velkor {

// What tells one device from another behind the same name: a card swapped in a
// reader keeps its /dev name but not its disk sequence number, an image replaced
// by another file keeps its path but not its inode.
struct DeviceIdentity {
    std::uint64_t device = 0;    // st_rdev of a block device, st_dev of an image file
    std::uint64_t inode = 0;     // the image file's inode; 0 for a block device
    // A block device's disk sequence number, given anew by the kernel to every medium
    // it attaches; an image file's birth time, which a new file under a reused inode
    // does not share (0: the system does not tell).
    std::uint64_t sequence = 0;
    bool operator==(const DeviceIdentity&) const = default;
};

}  // namespace velkor

#include <sys/mman.h>
#include <unistd.h>


#include "platform/device_calls/mirrored_slots.h"

namespace velkor {

MirroredSlots::MirroredSlots(std::size_t slotBytes) : slotBytes_(slotBytes) {
    const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    if (slotBytes == 0 || slotBytes % page != 0) return;
    // Reserve room for three slots, lay shared memory for two into it, and map slot 0
    // once more behind them (mremap of a shared mapping with old size 0 maps its pages
    // again). No file backs it, so no limit on file sizes applies.
    void* reserved = mmap(nullptr, 3 * slotBytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (reserved == MAP_FAILED) return;
    auto* base = static_cast<std::uint8_t*>(reserved);
    const bool mapped =
        mmap(base, 2 * slotBytes, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS | MAP_FIXED, -1, 0) != MAP_FAILED &&
        mremap(base, 0, slotBytes, MREMAP_MAYMOVE | MREMAP_FIXED, base + 2 * slotBytes) != MAP_FAILED;
    if (!mapped) {
        munmap(base, 3 * slotBytes);
        return;
    }
    base_ = base;
}

MirroredSlots::~MirroredSlots() {
    if (base_ != nullptr) munmap(base_, 3 * slotBytes_);
}

// A page of slot 0 touched through both of its mappings counts twice in the resident size,
// which would then show up to half a slot more than the memory the slots take. So each
// page is kept in one mapping at a time: slot 0 is read into, and read as the chunk behind
// slot 1's, through its second mapping, while its first is let go; once it is read through
// its first mapping, the second is let go. Letting a shared mapping go keeps its bytes: a
// page touched again is mapped again.
std::uint8_t* MirroredSlots::Refill(int slot) {
    if (base_ == nullptr) return nullptr;
    if ((slot & 1) == 1) return Slot(1);
    madvise(base_, slotBytes_, MADV_DONTNEED);
    return base_ + 2 * slotBytes_;
}

void MirroredSlots::Settle(int slot) {
    if (base_ != nullptr && (slot & 1) == 0) madvise(base_ + 2 * slotBytes_, slotBytes_, MADV_DONTNEED);
}

// The kernel maps slot 0's pages behind slot 1: nothing to copy.
void MirroredSlots::Mirror(int) {}

}  // namespace velkor

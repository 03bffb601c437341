#include "device/chunk_stream.h"

#include <utility>

namespace velkor {
namespace {

// What a whole scan may spend coming back to sectors it skipped after failures: on the
// edges of bad areas, a few failed reads each, and on the sectors between them one by
// one. A card with a bad area of a hundred megabytes costs the scan about this much more, not days.
constexpr std::chrono::seconds kScanEdgeTime{60};
constexpr std::chrono::seconds kScanOneByOneTime{20};

// How long the stream waits for its reading thread when it goes: a request of 1 MiB on a
// card of 10 MB/s. A thread still reading after that is slower still or held by a stall,
// and is left to end alone.
constexpr std::chrono::milliseconds kReaderEndWait{100};

}  // namespace

ChunkStream::ChunkStream(std::string letter)
    : letter_(std::move(letter)),
      shared_(std::make_shared<Shared>(static_cast<std::size_t>(kChunkBytes), RetryBudget(kScanEdgeTime, kScanOneByOneTime))),
      reader_([shared = shared_] { ReadChunks(shared); }) {}

ChunkStream::~ChunkStream() {
    Shared& shared = *shared_;
    bool finished = false;
    {
        std::unique_lock lock(shared.guard);
        shared.stop = true;
        shared.changed.notify_all();
        finished = shared.changed.wait_for(lock, kReaderEndWait, [&] { return shared.finished; });
    }
    if (finished) {
        reader_.join();
    } else {
        reader_.detach();
    }
}

void ChunkStream::Fetch(std::int64_t start) {
    if (!Valid()) return;
    Shared& shared = *shared_;
    const int index = SlotOf(start);
    {
        const std::lock_guard lock(shared.guard);
        if (shared.slot[index].start == start) return;
    }
    VolumeReader reader(letter_);
    {
        const std::lock_guard lock(shared.guard);
        Slot& slot = shared.slot[index];
        slot.start = start;
        slot.arrived = false;
        slot.report = {};
        slot.reader.reset();
        slot.reader.emplace(std::move(reader));
    }
    shared.changed.notify_all();
}

void ChunkStream::ReadChunks(const std::shared_ptr<Shared>& owned) {
    Shared& shared = *owned;
    std::unique_lock lock(shared.guard);
    for (;;) {
        shared.changed.wait(lock, [&] { return shared.stop || shared.slot[0].reader || shared.slot[1].reader; });
        if (shared.stop) break;
        // The slot asked for first is the one behind the other when both wait.
        int index = shared.slot[0].reader ? 0 : 1;
        if (shared.slot[0].reader && shared.slot[1].reader && shared.slot[1].start < shared.slot[0].start) index = 1;
        Slot& slot = shared.slot[index];
        auto reader = std::make_unique<VolumeReader>(std::move(*slot.reader));
        slot.reader.reset();
        const std::int64_t start = slot.start;
        lock.unlock();
        ReadReport report = reader->Read(start, shared.slots.Refill(index), kChunkBytes, shared.stop, &shared.retries);
        reader.reset();  // closed before anyone hears the chunk has come
        shared.slots.Mirror(index);
        lock.lock();
        if (slot.start == start) {
            slot.report = std::move(report);
            slot.arrived = true;
        }
        shared.changed.notify_all();
    }
    shared.finished = true;
    shared.changed.notify_all();
}

bool ChunkStream::Arrived(std::int64_t start, std::chrono::milliseconds wait) {
    if (!Valid()) return true;
    Shared& shared = *shared_;
    std::unique_lock lock(shared.guard);
    const Slot& slot = shared.slot[SlotOf(start)];
    return shared.changed.wait_for(lock, wait, [&] { return slot.start == start && slot.arrived; });
}

ReadReport ChunkStream::ReportOf(std::int64_t start) const {
    Shared& shared = *shared_;
    const std::lock_guard lock(shared.guard);
    const Slot& slot = shared.slot[SlotOf(start)];
    if (!Valid() || slot.start != start || !slot.arrived) return {};
    return slot.report;
}

ByteView ChunkStream::From(std::int64_t start, std::size_t offset, std::size_t length) const {
    if (offset == 0) shared_->slots.Settle(SlotOf(start));
    return shared_->slots.From(SlotOf(start), offset, length);
}

}  // namespace velkor

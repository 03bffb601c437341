#pragma once
// Raw reading of volumes and physical drives: the only place that touches a device.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "device/scan_state.h"
#include "platform/bytes/bytes.h"

namespace velkor {

inline constexpr std::int64_t kSectorSize = 512;
inline constexpr std::int64_t kChunkSectors = 100000;
inline constexpr std::int64_t kChunkBytes = kChunkSectors * kSectorSize;
// The most sectors a listed photo takes: 128 MB, beyond the largest JPEGs cameras write.
inline constexpr std::int64_t kLongestPhotoSectors = 250000;

// What a read could not deliver. The bytes are always the full length asked for;
// this tells which of them are zeros standing in for the drive's own.
struct ReadReport {
    bool opened = false;                   // false: the volume could not be opened at all
    bool gone = false;                     // the device is not there (any more): removed, unplugged, replaced
    bool denied = false;                   // the system refused access to it
    std::int64_t deliveredBytes = 0;       // bytes that came from the drive, from the start of the read
    std::int64_t unreadableSectors = 0;    // sectors the drive failed to deliver, zero-filled
    std::int64_t firstUnreadableSector = -1;  // the first of them, counted from the volume's start
    std::string reason;                    // the system's words for the first failure; empty when none
    // Sectors of the first wanted sectors that did not come from the drive: unreadable, or past its end.
    std::int64_t MissingOf(std::int64_t wanted) const;
};

// How long reads may spend coming back to the sectors they skipped after a failure: on
// finding the edges of bad areas, where good sectors begin again (a few failed reads
// each), and on trying the sectors between those edges one by one. Shared by the reads of
// one scan, so that a drive full of bad areas costs the scan a bounded time on top of its
// reading, not days, and the edges of a later area are still found.
class RetryBudget {
public:
    using Duration = std::chrono::steady_clock::duration;
    RetryBudget(Duration edges, Duration oneByOne) : edges_(edges), oneByOne_(oneByOne) {}
    bool EdgesLeft() const { return edges_.count() > 0; }
    void SpendOnEdges(Duration spent) { edges_ -= spent; }
    // Whether trying sectors one by one may go on once spent more has been spent on it.
    bool OneByOneLeftAfter(Duration spent) const { return oneByOne_ > spent; }
    void SpendOneByOne(Duration spent) { oneByOne_ -= spent; }

private:
    Duration edges_;
    Duration oneByOne_;
};

// Returns 51,200,000 bytes from sector start of the volume (zero where nothing
// could be read); an empty byte set when the volume cannot be opened.
ByteSet ReadVolumeChunk(const std::string& letter, std::int64_t start);

// The same bytes as ReadVolumeChunk, read into chunk from byte at onward so that its
// storage is reused from one chunk to the next: chunk ends up at + 51,200,000 bytes
// long, or is cut back to at bytes when the volume cannot be opened. Returns what
// could not be read.
ReadReport ReadVolumeChunkInto(const std::string& letter, std::int64_t start, ByteSet& chunk, std::size_t at = 0);

// Returns count sectors from sector start (count is clamped to 0 ... kLongestPhotoSectors,
// so that a listed photo is read whole), zero where nothing could be read; empty when the
// volume cannot be opened. report, when given, receives what could not be read.
ByteSet ReadVolumeSectors(const std::string& letter, std::int64_t start, std::int64_t count,
                          ReadReport* report = nullptr);

// A volume opened on the calling thread to be read on another one: a scan reads the
// next chunk while it works on the current one.
class VolumeReader {
public:
    explicit VolumeReader(const std::string& letter);
    VolumeReader(VolumeReader&& other) noexcept;
    VolumeReader& operator=(VolumeReader&&) = delete;
    ~VolumeReader();
    // Reads bytes from sector start into into, zero where nothing could be read; gives up
    // between requests of at most 1 MiB once stop turns true, the rest left zero. Going
    // back to skipped sectors takes from budget, when given.
    ReadReport Read(std::int64_t start, std::uint8_t* into, std::int64_t bytes, const std::atomic<bool>& stop,
                    RetryBudget* budget = nullptr);
    // What opening the volume met: opened is false when it could not be opened.
    const ReadReport& Opening() const { return opening_; }

private:
    void* handle_;
    ReadReport opening_;  // what opening the volume met
};

// The same bytes as ReadVolumeSectors, read into into, whose storage is reused from one
// read to the next; into is left empty when the volume cannot be opened.
ReadReport ReadVolumeSectorsInto(const std::string& letter, std::int64_t start, std::int64_t count, ByteSet& into);

// The same as ReadVolumeSectorsInto, but the read runs on a thread of its own (the volume is
// opened here, the drive table being the calling thread's) while the calling thread runs
// waiting every few milliseconds, so that a card that stalls holds that thread and never
// the window's. As soon as waiting returns false the read is given up: nullopt, into left
// empty, and the read ends (or stays stalled) on its own thread without anyone waiting for it.
std::optional<ReadReport> ReadVolumeSectorsAside(const std::string& letter, std::int64_t start, std::int64_t count,
                                                 ByteSet& into, const std::function<bool()>& waiting);

// Reads the runs of sectors of the volume one after another into into, as
// ReadVolumeSectorsAside reads one: a run cut short (past the drive's end) is filled
// with zeros and counted among the unreadable sectors, so that each run keeps its place.
std::optional<ReadReport> ReadVolumeRunsAside(const std::string& letter, const std::vector<SectorRun>& runs,
                                              ByteSet& into, const std::function<bool()>& waiting);

// Returns sector of physical drive disk (512 bytes); empty when the drive cannot be opened.
ByteSet ReadDiskSector(std::int32_t disk, std::int64_t sector);

// Returns the volume's total size in bytes; 0 when the query fails.
std::int64_t GetVolumeTotalBytes(const std::string& letter);

// Returns the number of the physical drive that holds the volume; -1 when the query fails.
std::int32_t GetVolumeDiskNumber(const std::string& letter);

// Returns the number of the volume's partition on its physical drive (1 ... as the
// system numbers them: MBR slots 1 to 4, logical partitions from 5, GPT entries in
// order); 0 for a volume that is a whole drive; -1 when the query fails.
std::int32_t GetVolumePartitionNumber(const std::string& letter);

// Returns the length in bytes of the volume's device, from its first sector to its
// last, whatever its file system covers; -1 when the device does not tell.
std::int64_t GetVolumeLengthBytes(const std::string& letter);

// Returns the length in bytes of physical drive disk; -1 when it does not tell.
std::int64_t GetDiskLengthBytes(std::int32_t disk);

// Binary digits of value, most significant first, without leading zeros ("0" for 0).
std::string ToBinaryText(std::int64_t value);
// text right-aligned in 64 characters, padded on the left with "0".
std::string PadBinaryText64(const std::string& text);
// The value of the first 32 binary digits of text (0 ... 2^32 - 1).
std::int64_t BinaryTextToValue(const std::string& text);

}  // namespace velkor

#include "device/raw_reader.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <optional>
#include <vector>
#include <utility>

#include "platform/device_calls/win32_device.h"

namespace velkor {
namespace {

using win32::DWORD;
using win32::HANDLE;
using win32::LONG;

constexpr const char* kDeviceNamespace = "\\\\.\\";
constexpr DWORD kShareReadWrite = win32::FILE_SHARE_READ | win32::FILE_SHARE_WRITE;
constexpr std::size_t kHalfDigits = 32;

// A device handle closed when the operation ends; a failed open is never closed.
class DeviceHandle {
  public:
    explicit DeviceHandle(HANDLE handle) : handle_(handle) {}
    DeviceHandle(const DeviceHandle&) = delete;
    DeviceHandle& operator=(const DeviceHandle&) = delete;
    ~DeviceHandle() {
        if (IsOpen()) win32::CloseHandle(handle_);
    }
    bool IsOpen() const { return handle_ != win32::INVALID_HANDLE_VALUE; }
    HANDLE Get() const { return handle_; }

  private:
    HANDLE handle_;
};

std::string VolumePath(const std::string& letter) { return kDeviceNamespace + letter + ":"; }

std::string PhysicalDrivePath(std::int32_t disk) {
    return std::string(kDeviceNamespace) + "PhysicalDrive" + std::to_string(disk);
}

HANDLE OpenForReading(const std::string& path) {
    return win32::CreateFileA(path.c_str(), win32::GENERIC_READ, kShareReadWrite, nullptr,
                              win32::OPEN_EXISTING, 0, nullptr);
}

// Control queries need query access only; write access would be refused on read-only media.
HANDLE OpenForQuery(const std::string& path) {
    return win32::CreateFileA(path.c_str(), win32::QUERY_ACCESS, kShareReadWrite, nullptr, win32::OPEN_EXISTING,
                              win32::FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Sector times 512 in double precision, truncated; a product beyond the 64-bit
// range saturates, which lands past the end of any device and reads nothing.
std::int64_t SectorByteOffset(std::int64_t sector) {
    constexpr double kTwoTo63 = 9223372036854775808.0;
    const double offset = static_cast<double>(sector) * static_cast<double>(kSectorSize);
    if (offset >= kTwoTo63) return INT64_MAX;
    if (offset < -kTwoTo63) return INT64_MIN;
    return static_cast<std::int64_t>(offset);
}

struct SeekHalves {
    LONG low = 0;
    LONG high = 0;
};

SeekHalves SplitByteOffset(std::int64_t offset) {
    const std::string digits = PadBinaryText64(ToBinaryText(offset));
    const auto high = static_cast<DWORD>(BinaryTextToValue(digits.substr(0, kHalfDigits)));
    const auto low = static_cast<DWORD>(BinaryTextToValue(digits.substr(kHalfDigits, kHalfDigits)));
    return {static_cast<LONG>(low), static_cast<LONG>(high)};
}

// A device that answers with one of these is not there to be read any more.
bool IsGoneError(DWORD code) {
    return code == win32::ERROR_FILE_NOT_FOUND || code == win32::ERROR_NOT_READY ||
           code == win32::ERROR_DEVICE_NOT_CONNECTED || code == win32::ERROR_INVALID_HANDLE;
}

void NoteFailure(ReadReport& report) {
    if (report.reason.empty()) report.reason = win32::LastErrorText();
    report.gone = report.gone || IsGoneError(win32::GetLastError());
    report.denied = report.denied || win32::GetLastError() == win32::ERROR_ACCESS_DENIED;
}

// Requests stay this small so that a read on a slow drive can be stopped between them.
constexpr std::int64_t kLargestRequest = std::int64_t{1} << 20;
// After a sector that fails alone the read jumps ahead, by this much first and twice as
// far after each further failure: a card that takes seconds per failed read would
// otherwise spend days on a bad area of a hundred megabytes, sector by sector.
constexpr std::int64_t kFirstSkip = std::int64_t{64} << 10;
constexpr std::int64_t kLargestSkip = std::int64_t{4} << 20;

// Byte offsets relative to the start of one read.
struct Span {
    std::int64_t from = 0;
    std::int64_t to = 0;
};

// One read of size bytes at byteOffset into buffer, the way a disk rescuer reads: a device
// fails a whole request for one bad sector, so a failed request is narrowed down to the
// sector where it failed; a sector that fails alone is left zero and the read skips ahead
// by a growing step. Once the end is reached, and only while the budget lasts, it comes
// back to what it skipped: the edges of every skipped span first, where a bad area ends
// and good sectors begin, then the rest sector by sector. What fails or stays skipped is
// zero and counted as unreadable. A device that went away, or stop turning true, ends the read.
class RescueRead {
public:
    RescueRead(HANDLE device, std::int64_t byteOffset, std::uint8_t* buffer, std::int64_t size, ReadReport& report,
               const std::atomic<bool>* stop)
        : device_(device), base_(byteOffset), buffer_(buffer), size_(size), report_(report), stop_(stop) {}

    void Run(RetryBudget& budget) {
        Forward();
        for (Span& span : skipped_) {
            if (Ended() || !budget.EdgesLeft()) break;
            const auto begin = std::chrono::steady_clock::now();
            TrimLeadingEdge(span);
            TrimTrailingEdge(span);
            budget.SpendOnEdges(std::chrono::steady_clock::now() - begin);
        }
        for (Span& span : skipped_) {
            if (Ended() || !budget.OneByOneLeftAfter({})) break;
            const auto begin = std::chrono::steady_clock::now();
            Scrape(span, budget, begin);
            budget.SpendOneByOne(std::chrono::steady_clock::now() - begin);
        }
        Count();
    }

private:
    struct Answer {
        std::int64_t got = 0;
        bool ok = false;
    };

    Answer Request(std::int64_t at, std::int64_t length) {
        const SeekHalves halves = SplitByteOffset(base_ + at);
        LONG high = halves.high;
        win32::SetFilePointer(device_, halves.low, &high, win32::FILE_BEGIN);
        DWORD got = 0;
        const bool ok = win32::ReadFile(device_, buffer_ + at, static_cast<DWORD>(length), &got, nullptr) != 0;
        if (!ok) NoteFailure(report_);
        return {static_cast<std::int64_t>(got), ok};
    }

    bool Ended() const { return report_.gone || (stop_ != nullptr && stop_->load()); }
    std::int64_t RestOfSector(std::int64_t at) const { return kSectorSize - (base_ + at) % kSectorSize; }

    void Zero(std::int64_t from, std::int64_t to) { std::fill(buffer_ + from, buffer_ + to, std::uint8_t{0}); }

    // The volume ends at or before at. A read that skipped may meet the end only behind it, so
    // the earliest end met is the volume's.
    void NoteEnd(std::int64_t at) { volumeEnd_ = volumeEnd_ < 0 ? at : std::min(volumeEnd_, at); }
    std::int64_t End() const { return volumeEnd_ < 0 ? size_ : volumeEnd_; }

    void MarkFailed(std::int64_t at, std::int64_t length) {
        Zero(at, at + length);
        ++failedSectors_;
        if (firstFailed_ < 0 || at < firstFailed_) firstFailed_ = at;
    }

    // Reads on from at in requests that grow while they succeed, up to end or the first
    // sector that fails alone; returns where it got to, past that sector.
    std::int64_t ReadOn(std::int64_t at, std::int64_t end, std::int64_t step, bool& failed) {
        failed = false;
        while (at < end && !Ended()) {
            const std::int64_t length = std::min(step, end - at);
            const Answer answer = Request(at, length);
            at += answer.got;
            if (answer.ok && answer.got < length) {
                NoteEnd(at);
                break;
            }
            if (answer.ok) {
                step = std::min(step * 2, kLargestRequest);
                continue;
            }
            if (Ended()) break;
            if (answer.got > 0 || length > RestOfSector(at)) {
                step = RestOfSector(at);
                continue;
            }
            MarkFailed(at, length);
            failed = true;
            return at + length;
        }
        return at;
    }

    void Forward() {
        std::int64_t at = 0;
        std::int64_t skip = kFirstSkip;
        std::int64_t step = kLargestRequest;
        while (at < End() && !Ended()) {
            bool failed = false;
            at = ReadOn(at, size_, step, failed);
            if (!failed) break;
            const std::int64_t next = std::min(at + skip, size_);
            if (next > at) skipped_.push_back({at, next});
            Zero(at, next);
            at = next;
            skip = std::min(skip * 2, kLargestSkip);
            step = kSectorSize;
        }
        reached_ = at;
    }

    void TrimLeadingEdge(Span& span) {
        bool failed = false;
        span.from = ReadOn(span.from, span.to, kSectorSize, failed);
    }

    // Reads backwards from the end of the span in requests that grow while they succeed,
    // down to the first sector that fails.
    void TrimTrailingEdge(Span& span) {
        std::int64_t step = kSectorSize;
        span.to = std::max(span.from, std::min(span.to, End()));
        while (span.to > span.from && !Ended()) {
            const std::int64_t length = std::min(step, span.to - span.from);
            const Answer answer = Request(span.to - length, length);
            if (answer.ok) {
                if (answer.got < length) NoteEnd(span.to - length + answer.got);
                span.to -= length;
                step = std::min(step * 2, kLargestRequest);
            } else if (Ended()) {
                return;
            } else if (length > kSectorSize) {
                step = kSectorSize;
            } else {
                MarkFailed(span.to - length, length);
                span.to -= length;
                return;
            }
        }
    }

    void Scrape(Span& span, const RetryBudget& budget, std::chrono::steady_clock::time_point begin) {
        for (; span.from < span.to && !Ended(); span.from += kSectorSize) {
            if (!budget.OneByOneLeftAfter(std::chrono::steady_clock::now() - begin)) return;
            const Answer answer = Request(span.from, kSectorSize);
            if (!answer.ok) {
                MarkFailed(span.from, kSectorSize);
            } else if (answer.got < kSectorSize) {
                NoteEnd(span.from + answer.got);
                return;
            }
        }
    }

    void Count() {
        std::int64_t skippedBytes = 0;
        std::int64_t firstSkipped = -1;
        for (const Span& span : skipped_) {
            const std::int64_t to = std::min(span.to, End());
            if (to <= span.from) continue;
            skippedBytes += to - span.from;
            if (firstSkipped < 0) firstSkipped = span.from;
        }
        report_.unreadableSectors = failedSectors_ + skippedBytes / kSectorSize;
        std::int64_t first = firstFailed_;
        if (firstSkipped >= 0 && (first < 0 || firstSkipped < first)) first = firstSkipped;
        if (first >= 0) report_.firstUnreadableSector = (base_ + first) / kSectorSize;
        report_.deliveredBytes = std::min(reached_, End());
    }

    HANDLE device_;
    std::int64_t base_;
    std::uint8_t* buffer_;
    std::int64_t size_;
    ReadReport& report_;
    const std::atomic<bool>* stop_;
    std::vector<Span> skipped_;
    std::int64_t failedSectors_ = 0;
    std::int64_t firstFailed_ = -1;
    std::int64_t volumeEnd_ = -1;
    std::int64_t reached_ = 0;
};

// How long a read that is not part of a scan may spend coming back to what it skipped.
constexpr std::chrono::seconds kSingleReadEdges{10};
constexpr std::chrono::seconds kSingleReadOneByOne{10};

void ReadAllInto(HANDLE device, std::int64_t byteOffset, std::uint8_t* buffer, std::int64_t size, ReadReport& report,
                 const std::atomic<bool>* stop = nullptr, RetryBudget* budget = nullptr) {
    RetryBudget own(kSingleReadEdges, kSingleReadOneByOne);
    RescueRead(device, byteOffset, buffer, size, report, stop).Run(budget != nullptr ? *budget : own);
}

// Reads size bytes at sector into block from byte at onward, so that block ends up
// at + size bytes long; block is cut back to at bytes when the device cannot be opened.
ReadReport ReadFromDeviceInto(const std::string& path, std::int64_t sector, DWORD size, ByteSet& block, std::size_t at) {
    ReadReport report;
    const DeviceHandle device(OpenForReading(path));
    if (!device.IsOpen()) {
        NoteFailure(report);
        block.resize(at);
        return report;
    }
    report.opened = true;
    block.resize(at + size);
    ReadAllInto(device.Get(), SectorByteOffset(sector), block.data() + at, size, report);
    // Whatever did not arrive is zero and the block keeps its full length, so a
    // scan walks past unreadable ranges; the report says where they were.
    std::fill(block.begin() + static_cast<std::ptrdiff_t>(at) + report.deliveredBytes, block.end(), std::uint8_t{0});
    return report;
}

ByteSet ReadFromDevice(const std::string& path, std::int64_t sector, DWORD size, ReadReport* report = nullptr) {
    ByteSet block;
    const ReadReport outcome = ReadFromDeviceInto(path, sector, size, block, 0);
    if (report != nullptr) *report = outcome;
    return block;
}

// The device's answer to IOCTL_STORAGE_GET_DEVICE_NUMBER; nullopt when it gives none.
std::optional<win32::STORAGE_DEVICE_NUMBER> VolumeStorageNumber(const std::string& letter) {
    win32::STORAGE_DEVICE_NUMBER record{};
    const DeviceHandle device(OpenForQuery(VolumePath(letter)));
    DWORD returned = 0;
    const win32::BOOL answered = win32::DeviceIoControl(device.Get(), win32::IOCTL_STORAGE_GET_DEVICE_NUMBER, nullptr, 0,
                                                        &record, sizeof record, &returned, nullptr);
    if (answered == 0) return std::nullopt;
    return record;
}

std::int64_t DeviceLengthBytes(const std::string& path) {
    const DeviceHandle device(OpenForQuery(path));
    win32::GET_LENGTH_INFORMATION length{};
    DWORD returned = 0;
    const win32::BOOL answered = win32::DeviceIoControl(device.Get(), win32::IOCTL_DISK_GET_LENGTH_INFO, nullptr, 0,
                                                        &length, sizeof length, &returned, nullptr);
    return answered != 0 && length.Length >= 0 ? length.Length : -1;
}

}  // namespace

std::int64_t ReadReport::MissingOf(std::int64_t wanted) const {
    const std::int64_t fromDrive = deliveredBytes / kSectorSize - unreadableSectors;
    return std::max<std::int64_t>(0, wanted - std::min(wanted, fromDrive));
}

ByteSet ReadVolumeChunk(const std::string& letter, std::int64_t start) {
    return ReadFromDevice(VolumePath(letter), start, static_cast<DWORD>(kChunkBytes));
}

ReadReport ReadVolumeChunkInto(const std::string& letter, std::int64_t start, ByteSet& chunk, std::size_t at) {
    return ReadFromDeviceInto(VolumePath(letter), start, static_cast<DWORD>(kChunkBytes), chunk, at);
}

ByteSet ReadVolumeSectors(const std::string& letter, std::int64_t start, std::int64_t count, ReadReport* report) {
    ByteSet sectors;
    const ReadReport outcome = ReadVolumeSectorsInto(letter, start, count, sectors);
    if (report != nullptr) *report = outcome;
    return sectors;
}

VolumeReader::VolumeReader(const std::string& letter) : handle_(OpenForReading(VolumePath(letter))) {
    if (handle_ == win32::INVALID_HANDLE_VALUE) NoteFailure(opening_);
    opening_.opened = handle_ != win32::INVALID_HANDLE_VALUE;
}

VolumeReader::VolumeReader(VolumeReader&& other) noexcept
    : handle_(std::exchange(other.handle_, win32::INVALID_HANDLE_VALUE)), opening_(std::move(other.opening_)) {}

VolumeReader::~VolumeReader() {
    if (handle_ != win32::INVALID_HANDLE_VALUE) win32::CloseHandle(handle_);
}

ReadReport VolumeReader::Read(std::int64_t start, std::uint8_t* into, std::int64_t bytes, const std::atomic<bool>& stop,
                              RetryBudget* budget) {
    ReadReport report = opening_;
    if (!report.opened) return report;
    ReadAllInto(handle_, SectorByteOffset(start), into, bytes, report, &stop, budget);
    std::fill(into + report.deliveredBytes, into + bytes, std::uint8_t{0});
    return report;
}

ReadReport ReadVolumeSectorsInto(const std::string& letter, std::int64_t start, std::int64_t count, ByteSet& into) {
    const std::int64_t sectors = std::clamp<std::int64_t>(count, 0, kLongestPhotoSectors);
    return ReadFromDeviceInto(VolumePath(letter), start, static_cast<DWORD>(sectors * kSectorSize), into, 0);
}

namespace {

// A read handed to a thread of its own, and what it came back with.
struct AsideRead {
    std::mutex guard;
    std::condition_variable finished;
    bool done = false;
    std::atomic<bool> stop{false};
    ByteSet bytes;
    ReadReport report;
};

// How often a caller waiting for a read aside gets its turn.
constexpr std::chrono::milliseconds kAsideWaitSlice{10};

}  // namespace

std::optional<ReadReport> ReadVolumeSectorsAside(const std::string& letter, std::int64_t start, std::int64_t count,
                                                 ByteSet& into, const std::function<bool()>& waiting) {
    const std::int64_t bytes = std::clamp<std::int64_t>(count, 0, kLongestPhotoSectors) * kSectorSize;
    auto read = std::make_shared<AsideRead>();
    read->bytes = std::move(into);
    into.clear();
    std::thread([read, start, bytes, reader = std::make_unique<VolumeReader>(letter)]() mutable {
        ByteSet taken = std::move(read->bytes);
        taken.resize(reader->Opening().opened ? static_cast<std::size_t>(bytes) : 0);
        ReadReport report = reader->Read(start, taken.data(), static_cast<std::int64_t>(taken.size()), read->stop);
        // Closed before the waiter hears of it, so that its return leaves no handle open.
        reader.reset();
        const std::lock_guard lock(read->guard);
        read->bytes = std::move(taken);
        read->report = std::move(report);
        read->done = true;
        read->finished.notify_all();
    }).detach();
    for (;;) {
        {
            std::unique_lock lock(read->guard);
            if (read->finished.wait_for(lock, kAsideWaitSlice, [&] { return read->done; })) {
                into = std::move(read->bytes);
                return std::move(read->report);
            }
        }
        if (!waiting()) {
            read->stop = true;
            return std::nullopt;
        }
    }
}

std::optional<ReadReport> ReadVolumeRunsAside(const std::string& letter, const std::vector<SectorRun>& runs,
                                              ByteSet& into, const std::function<bool()>& waiting) {
    if (runs.size() == 1) return ReadVolumeSectorsAside(letter, runs[0].start, runs[0].sectors, into, waiting);
    ReadReport all;
    all.opened = true;
    ByteSet joined;
    ByteSet piece;
    for (const SectorRun& run : runs) {
        const std::optional<ReadReport> read = ReadVolumeSectorsAside(letter, run.start, run.sectors, piece, waiting);
        if (!read) return std::nullopt;
        const std::int64_t wanted = std::clamp<std::int64_t>(run.sectors, 0, kLongestPhotoSectors);
        all.opened = all.opened && read->opened;
        all.gone = all.gone || read->gone;
        all.denied = all.denied || read->denied;
        all.unreadableSectors += read->MissingOf(wanted);
        if (all.firstUnreadableSector < 0) all.firstUnreadableSector = read->firstUnreadableSector;
        if (all.reason.empty()) all.reason = read->reason;
        piece.resize(static_cast<std::size_t>(wanted * kSectorSize));
        joined.insert(joined.end(), piece.begin(), piece.end());
    }
    all.deliveredBytes = static_cast<std::int64_t>(joined.size());
    into = std::move(joined);
    return all;
}

ByteSet ReadDiskSector(std::int32_t disk, std::int64_t sector) {
    return ReadFromDevice(PhysicalDrivePath(disk), sector, static_cast<DWORD>(kSectorSize));
}

std::int64_t GetVolumeTotalBytes(const std::string& letter) {
    win32::ULONGLONG available = 0;
    win32::ULONGLONG total = 0;
    win32::ULONGLONG free = 0;
    // A failed query leaves total at 0, which sends the drive selection to the partition tables.
    win32::GetDiskFreeSpaceExA((letter + ":").c_str(), &available, &total, &free);
    return static_cast<std::int64_t>(total);
}

std::int32_t GetVolumeDiskNumber(const std::string& letter) {
    const auto record = VolumeStorageNumber(letter);
    return record ? static_cast<std::int32_t>(record->DeviceNumber) : -1;
}

std::int32_t GetVolumePartitionNumber(const std::string& letter) {
    const auto record = VolumeStorageNumber(letter);
    return record ? static_cast<std::int32_t>(record->PartitionNumber) : -1;
}

std::int64_t GetVolumeLengthBytes(const std::string& letter) { return DeviceLengthBytes(VolumePath(letter)); }

std::int64_t GetDiskLengthBytes(std::int32_t disk) { return DeviceLengthBytes(PhysicalDrivePath(disk)); }

std::string ToBinaryText(std::int64_t value) {
    if (value == 0) return "0";
    std::string digits;
    // For an odd value, (value - 1) / 2 and value / 2 agree under truncation.
    for (; value > 1; value /= 2) digits.push_back(value % 2 == 0 ? '0' : '1');
    digits.push_back('1');
    std::reverse(digits.begin(), digits.end());
    return digits;
}

std::string PadBinaryText64(const std::string& text) {
    constexpr std::size_t kWidth = 64;
    return text.size() >= kWidth ? text : std::string(kWidth - text.size(), '0') + text;
}

std::int64_t BinaryTextToValue(const std::string& text) {
    std::int64_t value = 0;
    const std::size_t digits = std::min(text.size(), kHalfDigits);
    for (std::size_t i = 0; i < digits; ++i) {
        if (text[i] == '1') value += std::int64_t{1} << (kHalfDigits - 1 - i);
    }
    return value;
}

}  // namespace velkor

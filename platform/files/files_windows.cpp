/*
 * Implements the file services on Windows through wide-character Win32 calls, converting paths
 * with Widen and Narrow. Both writers share one open that does not follow a final reparse point
 * and one write-then-set-end step. Stamps come from handle information, with FILETIME turned into
 * Unix seconds and nanoseconds and the file index used as the inode. Functions that take a reason
 * fill it from GetLastError through Failed, so Failed must run right after the failing call.
 */
#include <windows.h>

#include <string>

#include "platform/files/files.h"
#include "platform/files/files_system.h"
#include "platform/files/windows_handles.h"
#include "platform/text/windows_text.h"

namespace velkor {
namespace {

// 100-nanosecond intervals from 1601 to 1970.
constexpr std::uint64_t kUnixEpochAsFileTime = 116444736000000000ull;

bool Failed(std::string* reason) {
    if (reason != nullptr) *reason = SystemErrorText(::GetLastError());
    return false;
}

// Opens path for writing, creating it when missing, never through a link in its last component.
UniqueHandle OpenForOverwrite(const std::string& path) {
    // OPEN_ALWAYS opens or creates without truncating. FILE_READ_ATTRIBUTES lets InformationOf
    // read the stamp through this same handle. Other openers may only read while it is held.
    return UniqueHandle(::CreateFileW(Widen(path).c_str(), GENERIC_WRITE | FILE_READ_ATTRIBUTES, FILE_SHARE_READ,
                                      nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT,
                                      nullptr));
}

// Writes bytes over the file's content and cuts the rest off.
bool OverwriteWith(HANDLE file, ByteView bytes, std::string* reason) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        // WriteFile takes a DWORD count, so data goes out in pieces of at most 1 GiB (1u << 30);
        // e.g. 3.5 GiB takes four writes.
        const auto piece = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 30));
        DWORD wrote = 0;
        // A write that reports zero bytes ends the loop as a failure rather than repeating
        // forever.
        if (!::WriteFile(file, bytes.data() + done, piece, &wrote, nullptr) || wrote == 0) return Failed(reason);
        done += wrote;
    }
    // SetEndOfFile cuts the file at the current position, just past the last written byte,
    // dropping any old content beyond it.
    return ::SetEndOfFile(file) != 0 || Failed(reason);
}

std::optional<BY_HANDLE_FILE_INFORMATION> InformationOf(HANDLE file) {
    BY_HANDLE_FILE_INFORMATION information{};
    if (!::GetFileInformationByHandle(file, &information)) return std::nullopt;
    return information;
}

FileStamp StampFrom(const BY_HANDLE_FILE_INFORMATION& information) {
    const std::uint64_t written = std::uint64_t{information.ftLastWriteTime.dwHighDateTime} << 32 |
                                  information.ftLastWriteTime.dwLowDateTime;
    // Subtracting the offset turns 100-nanosecond ticks counted from 1601 into ticks since 1970.
    const std::int64_t sinceEpoch = static_cast<std::int64_t>(written) - static_cast<std::int64_t>(kUnixEpochAsFileTime);
    // There are ten million ticks per second, and the remainder times 100 gives nanoseconds; e.g.
    // 15000000 ticks give 1 s and 500000000 ns.
    return {sinceEpoch / 10000000, (sinceEpoch % 10000000) * 100,
            std::uint64_t{information.nFileIndexHigh} << 32 | information.nFileIndexLow};
}

// Opens path only to ask about it; a link is asked about itself.
UniqueHandle OpenToQuery(const std::string& path) {
    // FILE_FLAG_BACKUP_SEMANTICS lets directories open too. Sharing read, write and delete lets
    // the query open a file that others hold.
    return UniqueHandle(::CreateFileW(Widen(path).c_str(), FILE_READ_ATTRIBUTES,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
}

}  // namespace

std::string ExecutableDirectory() {
    // Starts at MAX_PATH and doubles while the name fills the whole buffer, because a truncated
    // result returns the full buffer size.
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0) return ".";
        if (length < path.size()) {
            path.resize(length);
            break;
        }
        path.resize(path.size() * 2);
    }
    const std::string text = Narrow(path);
    const auto separator = text.find_last_of("\\/");
    // Either separator ends the directory; a name with neither gives ".".
    return separator == std::string::npos ? std::string(".") : text.substr(0, separator);
}

std::string NativePath(std::string path) {
    for (char& c : path) {
        if (c == '/') c = '\\';
    }
    return path;
}

bool WriteWholeFile(const std::string& path, ByteView bytes, std::string* reason) {
    UniqueHandle file = OpenForOverwrite(path);
    if (!file) return Failed(reason);
    // The handle is released into CloseHandle below so that its result can be checked without
    // UniqueHandle closing it a second time.
    if (!OverwriteWith(file.get(), bytes, reason)) return false;
    // A full disk may only show at close, so its result counts too.
    return ::CloseHandle(file.release()) != 0 || Failed(reason);
}

std::optional<FileStamp> WriteBackdatedFile(const std::string& path, ByteView bytes, std::string* reason) {
    UniqueHandle file = OpenForOverwrite(path);
    if (!file) {
        Failed(reason);
        return std::nullopt;
    }
    if (!OverwriteWith(file.get(), bytes, reason)) return std::nullopt;
    // A FILETIME holding the Unix epoch, split into its low and high 32-bit halves.
    FILETIME epoch{static_cast<DWORD>(kUnixEpochAsFileTime & 0xFFFFFFFFu), static_cast<DWORD>(kUnixEpochAsFileTime >> 32)};
    const std::optional<BY_HANDLE_FILE_INFORMATION> information =
        ::SetFileTime(file.get(), nullptr, &epoch, &epoch) ? InformationOf(file.get()) : std::nullopt;
    // SetFileTime sets the access and write times and leaves the creation time. The information is
    // read afterwards, so the stamp shows the backdated time.
    if (!information || !::CloseHandle(file.release())) {
        Failed(reason);
        return std::nullopt;
    }
    return StampFrom(*information);
}

bool SetModificationTime(const std::string& path, const WallClockTime& when, std::string* reason) {
    SYSTEMTIME local{};
    // SYSTEMTIME takes the calendar fields as given, with months counted from 1.
    local.wYear = static_cast<WORD>(when.year);
    local.wMonth = static_cast<WORD>(when.month);
    local.wDay = static_cast<WORD>(when.day);
    local.wHour = static_cast<WORD>(when.hour);
    local.wMinute = static_cast<WORD>(when.minute);
    local.wSecond = static_cast<WORD>(when.second);
    SYSTEMTIME universal{};
    FILETIME written{};
    // The local wall time is turned into UTC through the machine's current time zone, then into a
    // FILETIME.
    if (!::TzSpecificLocalTimeToSystemTime(nullptr, &local, &universal) || !::SystemTimeToFileTime(&universal, &written)) {
        return Failed(reason);
    }
    // Only attribute-write access is needed; the reparse flag sets a link's own time, not its
    // target's.
    const UniqueHandle file(::CreateFileW(Widen(path).c_str(), FILE_WRITE_ATTRIBUTES,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                          FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!file) return Failed(reason);
    // Creation and access times are passed as null, so only the last-write time changes.
    return ::SetFileTime(file.get(), nullptr, nullptr, &written) != 0 || Failed(reason);
}

std::optional<FileStamp> StampOf(const std::string& path) {
    const UniqueHandle file = OpenToQuery(path);
    // A path that cannot be opened or queried gives nullopt.
    const std::optional<BY_HANDLE_FILE_INFORMATION> information = file ? InformationOf(file.get()) : std::nullopt;
    if (!information) return std::nullopt;
    return StampFrom(*information);
}

ScratchFault ScratchFaultOf(const std::string& path) {
    const DWORD attributes = ::GetFileAttributesW(Widen(path).c_str());
    // A missing path counts as no fault, since the file can be created.
    if (attributes == INVALID_FILE_ATTRIBUTES) return ScratchFault::kNone;
    // Any reparse point is reported as a symbolic link.
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return ScratchFault::kSymbolicLink;
    if ((attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) != 0) return ScratchFault::kNotRegular;
    const UniqueHandle file = OpenToQuery(path);
    const std::optional<BY_HANDLE_FILE_INFORMATION> information = file ? InformationOf(file.get()) : std::nullopt;
    // When the link count cannot be read, the path passes as kNone.
    if (information && information->nNumberOfLinks > 1) return ScratchFault::kMoreNames;
    return ScratchFault::kNone;
}

bool SameFile(const std::string& a, const std::string& b) {
    const UniqueHandle first = OpenForReading(a, 0);
    const UniqueHandle second = OpenForReading(b, 0);
    // Both paths must open, so a missing file never matches.
    if (!first || !second) return false;
    const std::optional<DeviceIdentity> one = IdentityOfHandle(first.get(), a);
    // A failed identity for the first path gives false; otherwise the second must give an equal
    // identity.
    return one && one == IdentityOfHandle(second.get(), b);
}

// Windows has no file-size signal: a write beyond what the volume takes simply fails.
void FailWritesBeyondFileSizeLimit() {}

ByteSet ReadWholeFile(const std::string& path) {
    const UniqueHandle file = OpenForReading(path);
    LARGE_INTEGER size{};
    if (!file || !::GetFileSizeEx(file.get(), &size)) return {};
    // The buffer is sized from the reported size. Reading stops early at end of file, and the
    // buffer then shrinks to what was read.
    ByteSet bytes(static_cast<std::size_t>(size.QuadPart));
    std::size_t done = 0;
    while (done < bytes.size()) {
        DWORD got = 0;
        // Reads go in pieces of at most 1 GiB, because ReadFile takes a DWORD count.
        const auto piece = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 30));
        if (!::ReadFile(file.get(), bytes.data() + done, piece, &got, nullptr)) return {};
        if (got == 0) break;
        done += got;
    }
    bytes.resize(done);
    return bytes;
}

FileMapping::FileMapping(const std::string& path) {
    const UniqueHandle file = OpenForReading(path);
    LARGE_INTEGER size{};
    // An empty or unsized file is not mapped, so View() stays empty.
    if (!file || !::GetFileSizeEx(file.get(), &size) || size.QuadPart <= 0) return;
    const UniqueHandle mapping(::CreateFileMappingW(file.get(), nullptr, PAGE_READONLY, 0, 0, nullptr));
    if (!mapping) return;
    // The view keeps the file mapped after both handles are closed.
    void* view = ::MapViewOfFile(mapping.get(), FILE_MAP_READ, 0, 0, 0);
    if (view == nullptr) return;
    data_ = static_cast<const std::uint8_t*>(view);
    size_ = static_cast<std::size_t>(size.QuadPart);
}

FileMapping::~FileMapping() {
    // UnmapViewOfFile takes the view's base address, which data_ holds.
    if (data_ != nullptr) ::UnmapViewOfFile(data_);
}

bool IsDirectoryWritable(const std::string& directory) {
    // The probe name carries the process id, so concurrent processes use different names;
    // CREATE_NEW fails when the name already exists.
    const std::string probe = directory + "/.velkor-probe-" + std::to_string(::GetCurrentProcessId());
    const UniqueHandle file(::CreateFileW(Widen(probe).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                          FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr));
    // Delete-on-close removes the probe when the handle closes on return.
    return static_cast<bool>(file);
}

bool IsExecutableFile(const std::string& path) {
    const DWORD attributes = ::GetFileAttributesW(Widen(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return false;
    DWORD kind = 0;
    // The result depends only on whether Windows recognizes the file as a kind of program; no
    // permission check is made here.
    return ::GetBinaryTypeW(Widen(path).c_str(), &kind) != 0;
}

}  // namespace velkor

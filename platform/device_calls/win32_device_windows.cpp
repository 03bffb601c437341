/*
 * Serves the Windows side of the same calls. A SourceFile owns a native handle opened for reading
 * and verified against the listed identity. It is read with positioned ReadFile calls and sized by
 * the disk length ioctl or, for a plain file, its file size. VolumeSpace asks the file system
 * under a volume's root, and gives image files their arranged extent as the total.
 */
#include <windows.h>
#include <winioctl.h>

#include <algorithm>
#include <utility>

#include "platform/device_calls/device_source.h"
#include "platform/drive/drive_table_system.h"
#include "platform/files/windows_handles.h"
#include "platform/text/windows_text.h"

namespace velkor::win32 {
namespace {

// One ReadFile moves at most this much; the reader's chunks are far smaller.
constexpr std::int64_t kLargestRead = std::int64_t{1} << 30;

DeviceError LastSystemError() {
    // The global ::GetLastError is meant here; unqualified, the name would find this namespace's
    // own GetLastError, which reports the thread's last DeviceError instead.
    const DWORD code = ::GetLastError();
    return {code, SystemErrorText(code)};
}

HANDLE AsHandle(std::intptr_t native) { return reinterpret_cast<HANDLE>(native); }

// "\\.\X:" names a volume; its file system's root is "X:\".
std::string RootOfVolumeSource(const std::string& source) {
    const std::string prefix = kDeviceNamespace;
    // With the four-character prefix, only a six-character source such as \\.\E: passes, giving
    // E:\; a PhysicalDrive path gives an empty root.
    if (source.size() != prefix.size() + 2 || !IsDevicePath(source)) return {};
    return source.substr(prefix.size()) + "\\";
}

}  // namespace

DeviceError ErrorOfNumber(int error) {
    const ErrorCode code = CodeOfErrorNumber(error);
    return {code, SystemErrorText(code)};
}

std::optional<SourceFile> SourceFile::Open(const std::string& source, const std::optional<DeviceIdentity>& identity,
                                           DeviceError& error) {
    UniqueHandle handle = OpenForReading(source);
    if (!handle) {
        error = LastSystemError();
        return std::nullopt;
    }
    // Another device found under the listed name is not the drive the user chose.
    if (identity && IdentityOfHandle(handle.get(), source) != identity) {
        error = ErrorOfNumber(ENODEV);
        return std::nullopt;
    }
    // release hands the handle to the SourceFile; on the earlier returns UniqueHandle still owns
    // it and closes it.
    return SourceFile(reinterpret_cast<std::intptr_t>(handle.release()));
}

SourceFile::SourceFile(SourceFile&& other) noexcept
    : native_(std::exchange(other.native_, reinterpret_cast<std::intptr_t>(INVALID_HANDLE_VALUE))) {}

SourceFile& SourceFile::operator=(SourceFile&& other) noexcept {
    if (this != &other) {
        // The old handle is wrapped so it is closed when this block ends, after native_ has taken
        // over the new one.
        UniqueHandle closing(AsHandle(native_));
        native_ = std::exchange(other.native_, reinterpret_cast<std::intptr_t>(INVALID_HANDLE_VALUE));
    }
    return *this;
}

SourceFile::~SourceFile() { UniqueHandle closing(AsHandle(native_)); }

std::int64_t SourceFile::ReadAt(std::uint8_t* into, std::int64_t size, std::int64_t offset, DeviceError& error) const {
    // The offset travels with the call, so reads on other threads cannot move it.
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(static_cast<std::uint64_t>(offset) & 0xFFFFFFFFu);
    at.OffsetHigh = static_cast<DWORD>(static_cast<std::uint64_t>(offset) >> 32);
    DWORD got = 0;
    // ReadFile counts in a DWORD, so a request is cut to 1 GiB: a 5 GiB request reads at most 1
    // GiB, and the caller's loop asks again.
    const auto wanted = static_cast<DWORD>(std::min(size, kLargestRead));
    if (::ReadFile(AsHandle(native_), into, wanted, &got, &at)) return got;
    // Reading at or past the end reports ERROR_HANDLE_EOF, which becomes the 0 that ends the
    // caller's loop.
    if (::GetLastError() == ERROR_HANDLE_EOF) return 0;
    error = LastSystemError();
    return -1;
}

std::int64_t SourceFile::Length(DeviceError& error) const {
    GET_LENGTH_INFORMATION length{};
    DWORD returned = 0;
    if (::DeviceIoControl(AsHandle(native_), IOCTL_DISK_GET_LENGTH_INFO, nullptr, 0, &length, sizeof length, &returned,
                          nullptr)) {
        return length.Length.QuadPart;
    }
    // A file is no disk; its size is its length.
    LARGE_INTEGER size{};
    if (::GetFileSizeEx(AsHandle(native_), &size)) return size.QuadPart;
    error = LastSystemError();
    return -1;
}

std::optional<SpaceCounters> VolumeSpace(const ArrangedVolume& volume) {
    if (IsImageFile(volume.source)) {
        return SpaceCounters{0, static_cast<ByteCount>(VolumeExtentBytes(volume)), 0};
    }
    const std::string root = RootOfVolumeSource(volume.source);
    ULARGE_INTEGER available{};
    ULARGE_INTEGER total{};
    ULARGE_INTEGER free{};
    // A source that is not a volume path, or a root the system cannot size, yields no counters.
    if (root.empty() || !::GetDiskFreeSpaceExA(root.c_str(), &available, &total, &free)) return std::nullopt;
    return SpaceCounters{available.QuadPart, total.QuadPart, free.QuadPart};
}

}  // namespace velkor::win32

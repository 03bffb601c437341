/*
 * Serves the Linux side of the Win32 device calls. A SourceFile wraps a descriptor opened
 * read-only and checked against the identity recorded when the drive was listed. It is read with
 * pread at explicit offsets and sized by fstat or the block-size ioctl. VolumeSpace answers
 * free-space queries for a volume, from the mounted file system for a block device and from the
 * arranged extent for an image file.
 */
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/device_calls/device_source.h"
#include "platform/drive/drive_discovery.h"
#include "platform/drive/drive_table_system.h"

namespace velkor::win32 {
namespace {

// Reads errno at once, so it must be called right after the failing call and before anything that
// could overwrite it.
DeviceError LastSystemError() { return ErrorOfNumber(errno); }

// True when fd is still the device the letter was given to.
bool IsTheListedDevice(int fd, const std::string& source, const DeviceIdentity& identity) {
    struct stat info {};
    if (fstat(fd, &info) != 0) return false;
    if (!S_ISBLK(info.st_mode)) {
        // A file source is matched by the device, inode and FileBirth value of the open
        // descriptor, so another file now under the same name does not match.
        return DeviceIdentity{info.st_dev, info.st_ino, FileBirth(fd, "", AT_EMPTY_PATH)} == identity;
    }
    // A medium swapped in the same reader keeps the device number but not the disk sequence.
    return info.st_rdev == identity.device && IdentityOfSource(source) == identity;
}

// A mounted device answers with its file system, as a volume does on Windows.
std::optional<SpaceCounters> FileSystemSpace(dev_t device) {
    const std::string mountPoint =
        MountPointOf(ReadSmallTextFile("/proc/self/mountinfo"), major(device), minor(device));
    struct statvfs info {};
    if (mountPoint.empty() || statvfs(mountPoint.c_str(), &info) != 0) return std::nullopt;
    // statvfs counts blocks in f_frsize units: 1000 blocks of 4096 bytes give a total of 4,096,000
    // bytes.
    const ByteCount unit = info.f_frsize;
    return SpaceCounters{info.f_bavail * unit, info.f_blocks * unit, info.f_bfree * unit};
}

}  // namespace

DeviceError ErrorOfNumber(int error) { return {CodeOfErrorNumber(error), std::strerror(error)}; }

std::optional<SourceFile> SourceFile::Open(const std::string& source, const std::optional<DeviceIdentity>& identity,
                                           DeviceError& error) {
    const int fd = open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = LastSystemError();
        return std::nullopt;
    }
    // Wrapping fd before the identity check lets the destructor close it on the failing return
    // below.
    SourceFile file(fd);
    // Another device found under the listed name is not the drive the user chose.
    if (identity && !IsTheListedDevice(fd, source, *identity)) {
        error = ErrorOfNumber(ENODEV);
        return std::nullopt;
    }
    return file;
}

// The moved-from object is left at -1, so its destructor closes nothing.
SourceFile::SourceFile(SourceFile&& other) noexcept : native_(std::exchange(other.native_, -1)) {}

SourceFile& SourceFile::operator=(SourceFile&& other) noexcept {
    if (this != &other) {
        if (native_ >= 0) close(static_cast<int>(native_));
        native_ = std::exchange(other.native_, -1);
    }
    return *this;
}

SourceFile::~SourceFile() {
    if (native_ >= 0) close(static_cast<int>(native_));
}

std::int64_t SourceFile::ReadAt(std::uint8_t* into, std::int64_t size, std::int64_t offset, DeviceError& error) const {
    for (;;) {
        // pread carries its own offset and leaves the descriptor's position alone. A short count
        // is returned as is, and the caller loops until it has enough or gets 0.
        const ssize_t got = pread(static_cast<int>(native_), into, static_cast<std::size_t>(size), offset);
        if (got >= 0) return got;
        if (errno != EINTR) {
            error = LastSystemError();
            return -1;
        }
    }
}

std::int64_t SourceFile::Length(DeviceError& error) const {
    const int fd = static_cast<int>(native_);
    struct stat info {};
    if (fstat(fd, &info) != 0) {
        error = LastSystemError();
        return -1;
    }
    // An image file's size is its length. A block device is asked with BLKGETSIZE64, and anything
    // else fails as ENOTTY.
    if (S_ISREG(info.st_mode)) return info.st_size;
    std::uint64_t bytes = 0;
    if (!S_ISBLK(info.st_mode) || ioctl(fd, BLKGETSIZE64, &bytes) != 0) {
        error = S_ISBLK(info.st_mode) ? LastSystemError() : ErrorOfNumber(ENOTTY);
        return -1;
    }
    return static_cast<std::int64_t>(bytes);
}

std::optional<SpaceCounters> VolumeSpace(const ArrangedVolume& volume) {
    struct stat info {};
    if (stat(volume.source.c_str(), &info) != 0) return std::nullopt;
    if (S_ISBLK(info.st_mode)) return FileSystemSpace(info.st_rdev);
    if (!S_ISREG(info.st_mode)) return std::nullopt;
    // An image file has no file system to ask, so only the total is given, from the volume's
    // extent, with available and free left at 0.
    return SpaceCounters{0, static_cast<ByteCount>(VolumeExtentBytes(volume)), 0};
}

}  // namespace velkor::win32

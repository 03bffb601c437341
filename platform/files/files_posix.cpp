/*
 * Implements the file services on POSIX systems, using Linux specifics such as /proc/self/exe and
 * st_mtim. Both writers share one open that refuses a final symbolic link and one
 * overwrite-then-truncate step. Stamps are built from stat data. Functions that take a reason fill
 * it from errno through Failed, so Failed must run right after the failing call.
 */
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>

#include "platform/files/files.h"
#include "platform/files/files_system.h"
#include "platform/files/unique_fd.h"

namespace velkor {

std::string ExecutableDirectory() {
    char path[PATH_MAX];
    // readlink writes no terminator; the returned length alone bounds the text.
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0) return ".";
    std::string text(path, static_cast<std::size_t>(length));
    const auto slash = text.rfind('/');
    if (slash == std::string::npos) return ".";
    // An executable directly under the root gives "/" rather than an empty text; e.g. /picvet
    // gives "/", while /usr/bin/picvet gives /usr/bin.
    return slash == 0 ? std::string("/") : text.substr(0, slash);
}

std::string NativePath(std::string path) { return path; }

namespace {

bool Failed(std::string* reason) {
    // Reads errno, so any call in between could replace the reason.
    if (reason != nullptr) *reason = std::strerror(errno);
    return false;
}

// Writes bytes over fd's content and cuts the rest off. Overwriting in place,
// instead of opening with O_TRUNC, spares ext4 the forced flush it gives a file
// truncated to zero and rewritten: that flush cost more than the validator run it feeds.
bool OverwriteWith(int fd, ByteView bytes, std::string* reason) {
    // Truncating after writing removes old bytes beyond the new length; e.g. 10 new bytes written
    // over a 100-byte file leave 10.
    if (!WriteAll(fd, bytes) || ftruncate(fd, static_cast<off_t>(bytes.size())) != 0) return Failed(reason);
    return true;
}

// Opens path for writing without following a link in its last component.
UniqueFd OpenForOverwrite(const std::string& path) {
    // There is no O_TRUNC because OverwriteWith replaces the content. O_NOFOLLOW makes the open
    // fail on a link in the last component. New files get mode 0644, less the umask.
    return UniqueFd(open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644));
}

FileStamp StampFrom(const struct stat& info) {
    return {static_cast<std::int64_t>(info.st_mtim.tv_sec), static_cast<std::int64_t>(info.st_mtim.tv_nsec),
            static_cast<std::uint64_t>(info.st_ino)};
}

}  // namespace

bool WriteWholeFile(const std::string& path, ByteView bytes, std::string* reason) {
    UniqueFd fd = OpenForOverwrite(path);
    if (!fd) return Failed(reason);
    // A full disk may only show at close on some file systems, so its result counts too.
    return OverwriteWith(fd.get(), bytes, reason) && (fd.Close() || Failed(reason));
}

std::optional<FileStamp> WriteBackdatedFile(const std::string& path, ByteView bytes, std::string* reason) {
    UniqueFd fd = OpenForOverwrite(path);
    if (!fd) {
        Failed(reason);
        return std::nullopt;
    }
    if (!OverwriteWith(fd.get(), bytes, reason)) return std::nullopt;
    // Zeroed timespecs set both the access and the modification time to the epoch.
    const timespec epoch[2] = {};
    struct stat info {};
    // fstat runs after the times are set, so the stamp records the backdated time with the inode;
    // close is checked as in WriteWholeFile.
    if (futimens(fd.get(), epoch) != 0 || fstat(fd.get(), &info) != 0 || !fd.Close()) {
        Failed(reason);
        return std::nullopt;
    }
    return StampFrom(info);
}

bool SetModificationTime(const std::string& path, const WallClockTime& when, std::string* reason) {
    std::tm local{};
    // std::tm counts years from 1900 and months from 0.
    local.tm_year = when.year - 1900;
    local.tm_mon = when.month - 1;
    local.tm_mday = when.day;
    local.tm_hour = when.hour;
    local.tm_min = when.minute;
    local.tm_sec = when.second;
    local.tm_isdst = -1;  // whatever daylight saving held on that day
    const std::time_t seconds = std::mktime(&local);
    // mktime gives -1 for a time it cannot represent; errno is set so that the reason has text.
    if (seconds == static_cast<std::time_t>(-1)) {
        errno = EINVAL;
        return Failed(reason);
    }
    // UTIME_OMIT leaves the access time alone, so only the modification time changes;
    // AT_SYMLINK_NOFOLLOW sets a link's own time.
    const timespec times[2] = {{0, UTIME_OMIT}, {seconds, 0}};
    return utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) == 0 || Failed(reason);
}

std::optional<FileStamp> StampOf(const std::string& path) {
    struct stat info {};
    if (lstat(path.c_str(), &info) != 0) return std::nullopt;
    return StampFrom(info);
}

ScratchFault ScratchFaultOf(const std::string& path) {
    struct stat info {};
    // A missing path, or any lstat failure, counts as no fault, since the file can then be
    // created.
    if (lstat(path.c_str(), &info) != 0) return ScratchFault::kNone;
    if (S_ISLNK(info.st_mode)) return ScratchFault::kSymbolicLink;
    if (!S_ISREG(info.st_mode)) return ScratchFault::kNotRegular;
    // This test comes last, so a link or special file is reported before a link count.
    if (info.st_nlink > 1) return ScratchFault::kMoreNames;
    return ScratchFault::kNone;
}

bool SameFile(const std::string& a, const std::string& b) {
    struct stat first {};
    struct stat second {};
    // stat follows links, so a link and its target compare equal.
    return stat(a.c_str(), &first) == 0 && stat(b.c_str(), &second) == 0 && first.st_dev == second.st_dev &&
           first.st_ino == second.st_ino;
}

// Ignoring SIGXFSZ makes a write past the limit return EFBIG instead of ending the process.
void FailWritesBeyondFileSizeLimit() { signal(SIGXFSZ, SIG_IGN); }

ByteSet ReadWholeFile(const std::string& path) {
    UniqueFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) return {};
    struct stat info {};
    // Only regular files are read; a directory or device gives an empty result.
    if (fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return {};
    ByteSet bytes;
    // The size only reserves room. Reading goes on until end of file, so a file that grows or
    // shrinks meanwhile is read as it ends up.
    bytes.reserve(static_cast<std::size_t>(info.st_size));
    std::uint8_t block[65536];
    for (;;) {
        const ssize_t got = read(fd.get(), block, sizeof block);
        // An interrupted read is retried; any other error discards everything read so far.
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return {};
        if (got == 0) break;
        bytes.insert(bytes.end(), block, block + got);
    }
    return bytes;
}

FileMapping::FileMapping(const std::string& path) {
    UniqueFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) return;
    struct stat info {};
    // An empty file is not mapped, so View() stays empty.
    if (fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size <= 0) return;
    // The mapping outlives fd, which closes when the constructor returns.
    void* mapped = mmap(nullptr, static_cast<std::size_t>(info.st_size), PROT_READ, MAP_PRIVATE, fd.get(), 0);
    if (mapped == MAP_FAILED) return;
    data_ = static_cast<const std::uint8_t*>(mapped);
    size_ = static_cast<std::size_t>(info.st_size);
}

FileMapping::~FileMapping() {
    // data_ is set only by a successful map, so a failed constructor unmaps nothing.
    if (data_ != nullptr) munmap(const_cast<std::uint8_t*>(data_), size_);
}

bool IsDirectoryWritable(const std::string& directory) {
    // mkstemp replaces the six X with a unique suffix and creates the file exclusively, so an
    // existing file is never touched.
    std::string probe = directory + "/.velkor-probe-XXXXXX";
    UniqueFd fd(mkstemp(probe.data()));
    if (!fd) return false;
    // The probe is unlinked at once, and its descriptor closes when fd leaves scope.
    unlink(probe.c_str());
    return true;
}

bool IsExecutableFile(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(path.c_str(), X_OK) == 0;
}

}  // namespace velkor

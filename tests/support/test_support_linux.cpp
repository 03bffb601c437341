/*
 * Linux versions of the helpers that need the system. TmpfsMount and Ext4Mount mount inside a
 * private mount namespace and detach the mount in their destructors. LoopDevice attaches and
 * detaches through losetup and partx via RunCommand. StallingCard forks the FUSE card program and
 * waits for its file to appear. The rest are small wrappers over getrusage, inotify reads and
 * popen.
 */
#include "tests/support/test_support.h"
#include "tests/support/scratch_files.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>


namespace velkor::testing {
namespace {

// The static is initialized once per process, so the namespace is entered at most once and the
// result is cached. Marking / private and recursive keeps mounts made here from reaching the
// host's namespace.
bool InOwnMountNamespace() {
    static const bool entered =
        unshare(CLONE_NEWNS) == 0 && mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
    return entered;
}

}  // namespace

// temp_directory_path honours TMPDIR.
std::vector<std::filesystem::path> ScratchParents() { return {std::filesystem::temp_directory_path()}; }

TmpfsMount::TmpfsMount(std::string directory, std::int64_t sizeBytes, bool readOnly)
    : directory_(std::move(directory)) {
    const std::string options = "size=" + std::to_string(sizeBytes);
    // When the namespace cannot be entered, && stops before any mount is tried. The size option is
    // in bytes, for example "size=1048576".
    mounted_ = InOwnMountNamespace() &&
               mount("tmpfs", directory_.c_str(), "tmpfs", readOnly ? MS_RDONLY : 0, options.c_str()) == 0;
}

TmpfsMount::~TmpfsMount() {
    // MNT_DETACH unmounts lazily, so files still open on the mount do not make the unmount fail.
    if (mounted_) umount2(directory_.c_str(), MNT_DETACH);
}

LoopDevice::LoopDevice(const std::string& image, bool partitions) {
    // The image path is single-quoted for the shell. With partitions it reads "losetup --find
    // --show -P '<image>'".
    const CommandResult attached = RunCommand(std::string("losetup --find --show ") + (partitions ? "-P '" : "'") + image + "'");
    if (attached.status != 0) {
        error_ = attached.output;
        return;
    }
    // --show prints the device's name followed by a newline, and only that first line is kept.
    path_ = attached.output.substr(0, attached.output.find('\n'));
    // Some kernels attach with partition scanning on and still leave the table unread;
    // partx adds the partitions it reads itself.
    if (partitions) RunCommand("partx -a " + path_);
}

std::string LoopDevice::Partition(int number) const {
    // A partition's device is the loop device's path with "p" and the number appended, so
    // partition 1 of /dev/loop3 is /dev/loop3p1.
    const std::string device = path_ + "p" + std::to_string(number);
    struct stat info {};
    // Polls every 20 ms, up to 100 times (about two seconds), for a block device at that name.
    for (int waited = 0; waited < 2000; waited += 20) {
        if (stat(device.c_str(), &info) == 0 && S_ISBLK(info.st_mode)) return device;
        usleep(20000);
    }
    return {};
}

LoopDevice::~LoopDevice() {
    if (!path_.empty()) RunCommand("losetup --detach " + path_);
}

Ext4Mount::Ext4Mount(const std::string& device, std::string directory) : directory_(std::move(directory)) {
    std::filesystem::create_directories(directory_);
    // Steps run in order: make the file system, enter the namespace, then mount. The first step
    // that fails sets error_, and no later step runs.
    const CommandResult made = RunCommand("mkfs.ext4 -q -F " + device);
    if (made.status != 0) {
        error_ = "mkfs.ext4: " + made.output;
    } else if (!InOwnMountNamespace()) {
        error_ = std::string("unshare: ") + std::strerror(errno);
    } else if (mount(device.c_str(), directory_.c_str(), "ext4", 0, nullptr) != 0) {
        error_ = std::string("mount: ") + std::strerror(errno);
    } else {
        mounted_ = true;
    }
}

Ext4Mount::~Ext4Mount() {
    if (mounted_) umount2(directory_.c_str(), MNT_DETACH);
}

StallingCard::StallingCard(const std::string& image, std::int64_t stallByte, std::chrono::milliseconds stall) {
    // Checks FUSE first, so that no child process is forked where it could never mount.
    if (access("/dev/fuse", R_OK | W_OK) != 0) {
        error_ = std::string("/dev/fuse: ") + std::strerror(errno);
        return;
    }
    const std::string program = std::string(VELKOR_BIN_DIR) + "/../tests/velkor-stalling-card";
    const std::string byte = std::to_string(stallByte);
    const std::string milliseconds = std::to_string(stall.count());
    daemon_ = fork();
    // In the child, exec replaces the process. If exec fails, _exit(127) ends the child without
    // running the parent's cleanup.
    if (daemon_ == 0) {
        execl(program.c_str(), program.c_str(), image.c_str(), mountPoint_.Path().c_str(), byte.c_str(),
              milliseconds.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    const std::string card = mountPoint_.File("card.img");
    struct stat info {};
    // Waits up to five seconds for card.img to appear as a regular file. It stops early once the
    // child has exited, because then nothing will mount.
    for (int waited = 0; waited < 5000; waited += 20) {
        if (stat(card.c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
            path_ = card;
            return;
        }
        if (waitpid(daemon_, nullptr, WNOHANG) == daemon_) break;
        usleep(20000);
    }
    error_ = "velkor-stalling-card did not mount " + mountPoint_.Path();
}

StallingCard::~StallingCard() {
    if (daemon_ <= 0) return;
    // Kills the daemon and reaps it, then lazily detaches the mount point it leaves behind.
    kill(daemon_, SIGKILL);
    waitpid(daemon_, nullptr, 0);
    umount2(mountPoint_.Path().c_str(), MNT_DETACH);
}

long long PeakResidentBytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // On Linux ru_maxrss is in kilobytes, hence the multiplication by 1024.
    return static_cast<long long>(usage.ru_maxrss) * 1024;
}

std::uint32_t SeenInotifyEvents(int inotifyFd) {
    std::uint32_t seen = 0;
    alignas(inotify_event) char buffer[4096];
    // Reads until read returns 0 or -1. On a non-blocking descriptor with nothing left, that is
    // -1.
    for (ssize_t got; (got = read(inotifyFd, buffer, sizeof buffer)) > 0;) {
        for (ssize_t at = 0; at < got;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            seen |= event->mask;
            // Each event is its fixed header followed by len bytes of name, so the next one starts
            // after both.
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
    return seen;
}

CommandResult RunCommand(const std::string& command) {
    CommandResult result;
    // 2>&1 sends standard error down the same pipe, so output holds both streams.
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr) return result;
    char block[4096];
    for (std::size_t got; (got = std::fread(block, 1, sizeof block, pipe)) > 0;) result.output.append(block, got);
    const int status = pclose(pipe);
    // A command ended by a signal gets -1. A failed popen also leaves -1, with empty output.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

}  // namespace velkor::testing

// velkor-stalling-card IMAGE MOUNTPOINT STALL_BYTE STALL_MS: serves IMAGE read-only as
// MOUNTPOINT/card.img the way a card in a USB reader serves its sectors: one read at a
// time, and the first read that reaches byte STALL_BYTE holds the card for STALL_MS
// milliseconds while it retries, every other read queueing behind it. What does not read
// the card (looking a file up, its size, opening it) is answered at once, as the kernel
// answers it for a block device. Runs in the foreground until it is unmounted or killed.
#define FUSE_USE_VERSION 31

#include <fcntl.h>
#include <fuse.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

namespace {

constexpr char kCardName[] = "/card.img";

struct Card {
    int image = -1;
    off_t stallByte = 0;
    std::chrono::milliseconds stall{};
    std::atomic<bool> stalled{false};
    std::mutex reading;  // the card serves one read at a time
};

Card& TheCard() {
    static Card card;
    return card;
}

int GetAttributes(const char* path, struct stat* info, fuse_file_info*) {
    std::memset(info, 0, sizeof *info);
    if (std::strcmp(path, "/") == 0) {
        info->st_mode = S_IFDIR | 0755;
        info->st_nlink = 2;
        return 0;
    }
    if (std::strcmp(path, kCardName) != 0) return -ENOENT;
    struct stat image {};
    if (fstat(TheCard().image, &image) != 0) return -errno;
    info->st_mode = S_IFREG | 0444;
    info->st_nlink = 1;
    info->st_size = image.st_size;
    return 0;
}

int ReadDirectory(const char* path, void* buffer, fuse_fill_dir_t fill, off_t, fuse_file_info*, fuse_readdir_flags) {
    if (std::strcmp(path, "/") != 0) return -ENOENT;
    fill(buffer, ".", nullptr, 0, static_cast<fuse_fill_dir_flags>(0));
    fill(buffer, "..", nullptr, 0, static_cast<fuse_fill_dir_flags>(0));
    fill(buffer, kCardName + 1, nullptr, 0, static_cast<fuse_fill_dir_flags>(0));
    return 0;
}

int Open(const char* path, fuse_file_info* file) {
    if (std::strcmp(path, kCardName) != 0) return -ENOENT;
    if ((file->flags & O_ACCMODE) != O_RDONLY) return -EROFS;
    file->direct_io = 1;  // every read reaches the card, as on a raw device
    return 0;
}

int Read(const char*, char* into, std::size_t size, off_t offset, fuse_file_info*) {
    Card& card = TheCard();
    const std::lock_guard lock(card.reading);
    const bool reachesStall = offset <= card.stallByte && card.stallByte < offset + static_cast<off_t>(size);
    if (reachesStall && !card.stalled.exchange(true)) std::this_thread::sleep_for(card.stall);
    const ssize_t got = pread(card.image, into, size, offset);
    return got < 0 ? -errno : static_cast<int>(got);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: velkor-stalling-card IMAGE MOUNTPOINT STALL_BYTE STALL_MS\n");
        return 2;
    }
    Card& card = TheCard();
    card.image = open(argv[1], O_RDONLY | O_CLOEXEC);
    if (card.image < 0) {
        std::perror(argv[1]);
        return 1;
    }
    card.stallByte = std::strtoll(argv[3], nullptr, 10);
    card.stall = std::chrono::milliseconds(std::strtoll(argv[4], nullptr, 10));
    fuse_operations operations{};
    operations.getattr = GetAttributes;
    operations.readdir = ReadDirectory;
    operations.open = Open;
    operations.read = Read;
    // Foreground, several threads (so that a stalled read holds only its own), read-only.
    char* fuseArguments[] = {argv[0], argv[2], const_cast<char*>("-f"), const_cast<char*>("-o"),
                             const_cast<char*>("ro,default_permissions")};
    return fuse_main(5, fuseArguments, &operations, nullptr);
}

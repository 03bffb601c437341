// Saving photos into a folder held open, on Linux: permissions, links, a folder renamed or
// removed under the save, a full disk and a read-only folder.
#include "platform/save_target/target_directory.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/files/files.h"
#include "tests/support/each_placing.h"

namespace velkor {
namespace {

namespace fs = std::filesystem;
using Kind = TargetDirectory::Saved::Kind;
using testing::EachPlacing;
using testing::NamesIn;
using testing::PartFilesUnder;
using testing::Photo;
using testing::ScratchDir;
using testing::TmpfsMount;

// Uses lstat, so a link placed at a name reports the link itself and not its target. A failed call
// records a test failure with the path and errno text but still returns the zero-filled struct, so
// callers see st_mode and st_ino of 0.
struct stat StatOf(const std::string& path) {
    struct stat info {};
    EXPECT_EQ(lstat(path.c_str(), &info), 0) << path << ": " << std::strerror(errno);
    return info;
}

// The umask is swapped only around Open and Save and put back before any ASSERT can return early.
// Later tests in the process therefore keep the original mask. Worked: 0666 & ~022 = 0644.
TEST_P(EachPlacing, GivesThePhotoTheUsersPermissions) {
    const mode_t mask = umask(022);
    TargetDirectory directory = OpenOrFail(out_);
    const TargetDirectory::Saved saved = directory.Save("10000000.jpg", Photo(1, 3000));
    umask(mask);
    ASSERT_EQ(saved.kind, Kind::kWritten) << saved.reason;
    // Masking with 0777 drops the file-type bits of st_mode and keeps only the permission bits.
    EXPECT_EQ(StatOf(out_ + "/10000000.jpg").st_mode & 0777, 0644u) << "0666 narrowed by the umask";
}

// Compares inode numbers before and after. A save that replaced the file through a new file, even
// one with identical bytes, would leave the name on a different inode.
TEST_P(EachPlacing, AFileHoldingExactlyTheBytesIsNotReplaced) {
    const ByteSet photo = Photo(3, 150000);
    const std::string path = out_ + "/10000000.jpg";
    ASSERT_TRUE(WriteWholeFile(path, photo));
    const struct stat before = StatOf(path);
    TargetDirectory directory = OpenOrFail(out_);
    EXPECT_EQ(directory.Save("10000000.jpg", photo).kind, Kind::kAlreadyThere);
    EXPECT_EQ(StatOf(path).st_ino, before.st_ino);
}

// The link points at a path that does not exist yet, so opening the name while following links
// would create elsewhere.jpg. The name must instead count as taken, and the photo goes to the
// first numbered name.
TEST_P(EachPlacing, NeverWritesThroughALinkPlacedAtTheName) {
    const std::string elsewhere = parent_.File("elsewhere.jpg");
    ASSERT_EQ(symlink(elsewhere.c_str(), (out_ + "/10000000.jpg").c_str()), 0);
    TargetDirectory directory = OpenOrFail(out_);

    const TargetDirectory::Saved saved = directory.Save("10000000.jpg", Photo(4, 5000));

    EXPECT_EQ(saved.kind, Kind::kWrittenUnderFreeName) << saved.reason;
    EXPECT_EQ(saved.name, "10000000-1.jpg");
    EXPECT_FALSE(fs::exists(elsewhere)) << "the link's target was created";
    // is_symlink looks at the name itself without following it, so this holds only if the link was
    // left in place.
    EXPECT_TRUE(fs::is_symlink(out_ + "/10000000.jpg")) << "the link was replaced";
}

// Save works relative to the folder it holds, not its path, so after the rename the second photo
// lands in renamed/.
TEST_P(EachPlacing, AFolderRenamedDuringTheSaveKeepsReceivingThePhotosAndTheOldPathStaysEmpty) {
    TargetDirectory directory = OpenOrFail(out_);
    ASSERT_EQ(directory.Save("10000000.jpg", Photo(1, 5000)).kind, Kind::kWritten);
    // The throwing overload of fs::rename turns a failed rename into a test error instead of a
    // silent pass.
    fs::rename(out_, parent_.File("renamed"));

    const TargetDirectory::Saved saved = directory.Save("10000001.jpg", Photo(2, 5000));

    EXPECT_EQ(saved.kind, Kind::kWritten) << saved.reason;
    // If Save rebuilt the folder from its old path, "out" would reappear beside "renamed".
    EXPECT_EQ(NamesIn(parent_.Path()), std::vector<std::string>{"renamed"}) << "nothing at the old path";
    EXPECT_EQ(ReadWholeFile(parent_.File("renamed/10000001.jpg")), Photo(2, 5000));
    EXPECT_EQ(NamesIn(parent_.File("renamed")), (std::vector<std::string>{"10000000.jpg", "10000001.jpg"}));
    // No partial file may remain anywhere under the parent after the saves.
    EXPECT_TRUE(PartFilesUnder(parent_.Path()).empty());
}

TEST_P(EachPlacing, AFolderRemovedDuringTheSaveFailsTheRestWithTheReasonAndIsNotMadeAgain) {
    TargetDirectory directory = OpenOrFail(out_);
    ASSERT_EQ(directory.Save("10000000.jpg", Photo(1, 5000)).kind, Kind::kWritten);
    // The folder is deleted while still held open, so the next Save has no directory to create its
    // file in.
    fs::remove_all(out_);

    const TargetDirectory::Saved saved = directory.Save("10000001.jpg", Photo(2, 5000));

    EXPECT_EQ(saved.kind, Kind::kFailed);
    // On failure the returned name is the requested one, since no other name was chosen.
    EXPECT_EQ(saved.name, "10000001.jpg");
    EXPECT_EQ(saved.reason, std::strerror(ENOENT));
    EXPECT_TRUE(NamesIn(parent_.Path()).empty()) << "nothing written anywhere else";
}

TEST_P(EachPlacing, AFullDiskLeavesNoTemporaryInTheFolderEvenAfterItWasRenamed) {
    // The mount holds 3 * 4096 = 12288 bytes, and it hides the parent's earlier contents.
    const TmpfsMount full(parent_.Path(), 3 * 4096, false);
    // Mounting a tmpfs needs privileges that not every runner has, so the test skips rather than
    // fails.
    if (!full.Mounted()) GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
    // The new tmpfs starts empty, so out_ must be made again on it before it can be opened.
    fs::create_directory(out_);
    TargetDirectory directory = OpenOrFail(out_);
    // Worked: 5000 bytes round up to 2 pages of 4096, which leaves one page free.
    ASSERT_EQ(directory.Save("10000000.jpg", Photo(1, 5000)).kind, Kind::kWritten);  // two of the three pages
    fs::rename(out_, parent_.File("renamed"));

    // 40000 bytes need 10 pages but only one is free, so the write stops with ENOSPC.
    const TargetDirectory::Saved tooBig = directory.Save("10000001.jpg", Photo(2, 40000));
    EXPECT_EQ(tooBig.kind, Kind::kFailed);
    EXPECT_EQ(tooBig.reason, std::strerror(ENOSPC));
    // The 1000-byte photo fits in the last page only if the failed save's file was removed and its
    // space freed.
    const TargetDirectory::Saved small = directory.Save("10000002.jpg", Photo(3, 1000));
    EXPECT_EQ(small.kind, Kind::kWritten) << "the failed photo's pages were given back: " << small.reason;

    // Checks that nothing came back at the old path and that the renamed folder holds only the two
    // photos written whole.
    EXPECT_EQ(NamesIn(parent_.Path()), std::vector<std::string>{"renamed"});
    EXPECT_EQ(NamesIn(parent_.File("renamed")), (std::vector<std::string>{"10000000.jpg", "10000002.jpg"}));
}

TEST_P(EachPlacing, AReadOnlyFolderFailsWithTheReasonAndIsLeftEmpty) {
    // Root writes through any mode bits, so for root the folder is a read-only mount.
    const bool asRoot = geteuid() == 0;
    // The mount is built in both cases, but only a root run checks Mounted. A non-root run goes on
    // with the plain folder and the chmod below.
    const TmpfsMount readOnly(out_, 1 << 20, asRoot);
    if (asRoot && !readOnly.Mounted()) GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
    if (!asRoot) {
        // Mode 0555 takes away write permission, so creating a file in the folder fails with
        // EACCES for a non-root user.
        ASSERT_EQ(chmod(out_.c_str(), 0555), 0);
    }
    TargetDirectory directory = OpenOrFail(out_);

    const TargetDirectory::Saved saved = directory.Save("10000000.jpg", Photo(1, 5000));

    EXPECT_EQ(saved.kind, Kind::kFailed);
    // The expected errno text follows from how the write was refused: a read-only mount or missing
    // permission.
    EXPECT_EQ(saved.reason, std::strerror(asRoot ? EROFS : EACCES));
    // A refused save leaves neither the photo nor any temporary in the folder.
    EXPECT_TRUE(NamesIn(out_).empty());
}

// Runs every EachPlacing test once for each value in kEveryPlacing, naming each case with
// PlacingName.
INSTANTIATE_TEST_SUITE_P(TargetDirectory, EachPlacing, testing::kEveryPlacing, testing::PlacingName);

// Open gives an empty optional and sets reason to the strerror text. A missing path gives ENOENT
// and a regular file gives ENOTDIR. The second check still tests the second call because that call
// overwrites reason.
TEST(TargetDirectoryOpen, FailsWithTheReasonForAMissingFolderOrAFile) {
    ScratchDir dir;
    ASSERT_TRUE(WriteWholeFile(dir.File("file"), BytesOf("x")));
    std::string reason;
    EXPECT_FALSE(TargetDirectory::Open(dir.File("missing"), reason));
    EXPECT_EQ(reason, std::strerror(ENOENT));
    EXPECT_FALSE(TargetDirectory::Open(dir.File("file"), reason));
    EXPECT_EQ(reason, std::strerror(ENOTDIR));
}

}  // namespace
}  // namespace velkor

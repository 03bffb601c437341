// The lock one running copy holds on its program directory.
#include "platform/save_target/directory_lock.h"

#include <gtest/gtest.h>

#include "platform/files/files.h"
#include "tests/support/scratch_files.h"

namespace velkor {
namespace {

// Discards the failure text, which these tests only need for the missing-directory case.
std::optional<DirectoryLock> TryTake(const std::string& path, bool& heldElsewhere) {
    std::string failure;
    return DirectoryLock::TryTake(path, heldElsewhere, failure);
}

TEST(DirectoryLock, ASecondHolderIsRefusedUntilTheFirstLetsGo) {
    testing::ScratchDir dir;
    const std::string path = dir.File("velkor.lock");
    bool heldElsewhere = true;
    std::optional<DirectoryLock> first = TryTake(path, heldElsewhere);
    ASSERT_TRUE(first.has_value());
    EXPECT_FALSE(heldElsewhere);
    // A second take in the same process is refused too, and heldElsewhere is set to true.
    EXPECT_FALSE(TryTake(path, heldElsewhere).has_value()) << "a second holder in the same process";
    EXPECT_TRUE(heldElsewhere);
    std::optional<DirectoryLock> moved = std::move(first);
    // After the move, resetting the moved-from optional must not release the lock.
    first.reset();
    EXPECT_FALSE(TryTake(path, heldElsewhere).has_value()) << "moving the lock keeps it held";
    // Releasing the moved lock is what frees the file for the next take.
    moved.reset();
    EXPECT_TRUE(TryTake(path, heldElsewhere).has_value()) << "letting go frees it";
}

TEST(DirectoryLock, ALockFileThatCannotBeMadeSaysWhyAndIsNotTakenForAnotherHolder) {
    testing::ScratchDir dir;
    bool heldElsewhere = true;
    std::string failure;
    // When the lock file cannot be made, heldElsewhere is cleared, so a caller can tell a failure
    // from a lock held by another copy.
    EXPECT_FALSE(DirectoryLock::TryTake(dir.File("missing/velkor.lock"), heldElsewhere, failure).has_value());
    EXPECT_FALSE(heldElsewhere);
    std::string missingDirectory;
    // The failure text must equal what WriteWholeFile reports for the same missing directory.
    ASSERT_FALSE(WriteWholeFile(dir.File("missing/other"), BytesOf("x"), &missingDirectory));
    EXPECT_EQ(failure, missingDirectory) << "the system's own words for a missing directory";
}

}  // namespace
}  // namespace velkor

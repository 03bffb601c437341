// Saving photos into a folder held open, on Windows: the folder cannot be moved or removed from
// under the save, and it can once the save lets it go.
#include "platform/save_target/target_directory.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "platform/files/files.h"
#include "tests/support/each_placing.h"

namespace velkor {
namespace {

namespace fs = std::filesystem;
using Kind = TargetDirectory::Saved::Kind;
using testing::NamesIn;
using testing::Photo;
using testing::ScratchDir;

// Held open on Windows, the folder refuses removal and renaming. The checks sit in an inner scope
// so the TargetDirectory is destroyed before the final rename, which must then succeed.
TEST(TargetDirectoryHeld, TheFolderCannotBeRenamedOrRemovedWhileTheSaveHoldsIt) {
    ScratchDir parent;
    const std::string out = parent.File("out");
    fs::create_directory(out);
    {
        std::string reason;
        std::optional<TargetDirectory> directory = TargetDirectory::Open(out, reason);
        ASSERT_TRUE(directory) << reason;

        std::error_code refused;
        // The error_code overloads report a refusal without throwing. Removal is tried while the
        // folder is still empty, so only the hold can stop it.
        fs::remove(out, refused);
        EXPECT_TRUE(refused) << "the empty folder was removed while held";
        ASSERT_EQ(directory->Save("10000000.jpg", Photo(1, 5000)).kind, Kind::kWritten);
        // refused is reused. The overload clears it on success, so this check depends only on the
        // rename.
        fs::rename(out, parent.File("renamed"), refused);
        EXPECT_TRUE(refused) << "renamed while held";

        const TargetDirectory::Saved saved = directory->Save("10000001.jpg", Photo(2, 5000));
        EXPECT_EQ(saved.kind, Kind::kWritten) << saved.reason;
        // MakeDurable runs while the folder is still held and must succeed.
        EXPECT_TRUE(directory->MakeDurable(reason)) << reason;
    }
    // Both photos are still under the original path, since every rename was refused.
    EXPECT_EQ(NamesIn(out), (std::vector<std::string>{"10000000.jpg", "10000001.jpg"}));
    EXPECT_EQ(ReadWholeFile(out + "/10000001.jpg"), Photo(2, 5000));
    std::error_code error;
    fs::rename(out, parent.File("renamed"), error);
    EXPECT_FALSE(error) << "still held after the save: " << error.message();
}

// Only checks that a reason is given, not its text. reason is cleared between calls so the second
// check cannot pass on the first call's text.
TEST(TargetDirectoryHeld, OpenFailsWithAReasonForAMissingFolderOrAFile) {
    ScratchDir dir;
    ASSERT_TRUE(WriteWholeFile(dir.File("file"), BytesOf("x")));
    std::string reason;
    EXPECT_FALSE(TargetDirectory::Open(dir.File("missing"), reason));
    EXPECT_FALSE(reason.empty());
    reason.clear();
    EXPECT_FALSE(TargetDirectory::Open(dir.File("file"), reason));
    EXPECT_FALSE(reason.empty());
}

}  // namespace
}  // namespace velkor

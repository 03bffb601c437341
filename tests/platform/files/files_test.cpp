/*
 * Tests the file helpers and the program runner: whole-file reads and writes, read-only mapping,
 * the program directory and its override, the writable-directory and executable checks, and
 * StartProgramAndWait. Each test works inside its own ScratchDir. Programs are built with StandIn
 * from a short behaviour string such as "exit 3", "count" or "sleep 30000", and they leave marker
 * files beside themselves (".ran", ".argc") that the tests read back. OverrideProgramDirectory
 * changes what ProgramDirectory returns until an empty override restores the executable's own
 * directory, so that test puts it back before it ends.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "platform/files/files.h"
#include "platform/process/process.h"
#include "tests/support/scratch_files.h"

namespace velkor {
namespace {

using testing::ScratchDir;

using testing::StandIn;

// Ten bytes followed by one must read back as exactly "1". A write that overwrote without
// truncating would leave "1123456789".
TEST(WholeFile, WriteReplacesEarlierContentCompletely) {
    ScratchDir dir;
    const std::string path = dir.File("ini.ini");
    ASSERT_TRUE(WriteWholeFile(path, BytesOf("0123456789")));
    ASSERT_TRUE(WriteWholeFile(path, BytesOf("1")));
    EXPECT_EQ(ReadWholeFile(path), BytesOf("1"));
}

// A missing path and a directory both read as empty, so an empty result cannot tell them apart. A
// write whose parent directories do not exist returns false instead of creating them.
TEST(WholeFile, ReadOfMissingOrUnreadableFileIsEmpty) {
    ScratchDir dir;
    EXPECT_TRUE(ReadWholeFile(dir.File("missing")).empty());
    EXPECT_TRUE(ReadWholeFile(dir.Path()).empty()) << "a directory is not a file";
    EXPECT_FALSE(WriteWholeFile(dir.File("no/such/dir/file"), BytesOf("x")));
}

TEST(WholeFile, MappingShowsTheContentAndIsEmptyForMissingFiles) {
    ScratchDir dir;
    ASSERT_TRUE(WriteWholeFile(dir.File("tem.tem"), BytesOf("picture")));
    const FileMapping mapped(dir.File("tem.tem"));
    EXPECT_EQ(ByteSet(mapped.View().begin(), mapped.View().end()), BytesOf("picture"));
    EXPECT_TRUE(FileMapping(dir.File("missing")).View().empty());
}

// ProgramDirectory must name a directory that holds this test's own executable, found under its
// platform suffix.
TEST(ProgramDirectory, IsTheExecutablesDirectoryWithoutTrailingSeparatorAndCanBeOverridden) {
    const std::string own = ProgramDirectory();
    ASSERT_FALSE(own.empty());
    EXPECT_NE(own.back(), '/');
    EXPECT_TRUE(IsExecutableFile(own + "/files_test" + kProgramSuffix));
    ScratchDir dir;
    // The override is given with a trailing slash and must come back without one, matching the
    // form the executable's own directory takes.
    OverrideProgramDirectory(dir.Path() + "/");
    EXPECT_EQ(ProgramDirectory(), dir.Path());
    // An empty override clears it, and the real directory returns.
    OverrideProgramDirectory("");
    EXPECT_EQ(ProgramDirectory(), own);
}

TEST(DirectoryChecks, TellWritableDirectoriesAndExecutables) {
    ScratchDir dir;
    EXPECT_TRUE(IsDirectoryWritable(dir.Path()));
    EXPECT_FALSE(IsDirectoryWritable(dir.File("missing")));
    EXPECT_TRUE(IsExecutableFile(StandIn(dir.File("tool"), "exit 0")));
    ASSERT_TRUE(WriteWholeFile(dir.File("plain"), BytesOf("x")));
    EXPECT_FALSE(IsExecutableFile(dir.File("plain")));
    EXPECT_FALSE(IsExecutableFile(dir.Path()));
}

// Exit status 3 must come through as it is, not as a generic failure.
TEST(StartProgramAndWait, ReportsExitStatusOfAProgramThatRan) {
    ScratchDir dir;
    const std::string program = StandIn(dir.File("fails"), "exit 3");
    const ProgramRun run = StartProgramAndWait(program);
    EXPECT_TRUE(run.started);
    EXPECT_FALSE(run.timedOut);
    EXPECT_EQ(run.exitStatus, 3);
    // The marker exists when the call returns, which shows the call waited for the program to end
    // and did not return as soon as it started.
    EXPECT_EQ(ReadWholeFile(program + ".ran"), BytesOf("ran")) << "the caller waits until it has ended";
}

// Both a missing file and a file without execute permission give started false. Only the missing
// case checks for a message in failure.
TEST(StartProgramAndWait, TellsTheCallerWhenTheProgramCannotStart) {
    ScratchDir dir;
    const ProgramRun missing = StartProgramAndWait(dir.File("picvet") + kProgramSuffix);
    EXPECT_FALSE(missing.started);
    EXPECT_FALSE(missing.failure.empty());
    const std::string notProgram = dir.File("not-executable") + kProgramSuffix;
    ASSERT_TRUE(WriteWholeFile(notProgram, BytesOf("#!/bin/sh\n")));
    EXPECT_FALSE(StartProgramAndWait(notProgram).started);
}

TEST(StartProgramAndWait, PassesNoArgumentsAndNeverUsesAShell) {
    ScratchDir dir;
    // With a space in its name, the program is still found as one path and sees no arguments. A
    // shell or a split on spaces would break both.
    const std::string program = StandIn(dir.File("count args"), "count");
    ASSERT_TRUE(StartProgramAndWait(program).started) << "a space in the path is not a separator";
    EXPECT_EQ(ReadWholeFile(program + ".argc"), BytesOf("0"));
}

TEST(StartProgramAndWait, KillsAProgramThatRunsPastTheLimit) {
    ScratchDir dir;
    const std::string program = StandIn(dir.File("hangs"), "sleep 30000");
    const auto begin = std::chrono::steady_clock::now();
    // The program would sleep 30000, but the limit of 200 must end it. The run reports timedOut
    // and still returns well within 5 seconds.
    const ProgramRun run = StartProgramAndWait(program, 200);
    const auto took = std::chrono::steady_clock::now() - begin;
    EXPECT_TRUE(run.started);
    EXPECT_TRUE(run.timedOut);
    EXPECT_LT(took, std::chrono::seconds(5));
}

}  // namespace
}  // namespace velkor

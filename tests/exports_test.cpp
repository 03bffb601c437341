// libvelkor.so as a host meets it: its four entry points, and the whole tool driven
// end to end through the real window by velkor-autoscan.
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <utility>

#include "host/autoscan_progress.h"
#include "platform/files/files.h"
#include "platform/save_target/directory_lock.h"
#include "tests/support/test_support.h"

namespace velkor {
namespace {

using testing::ScratchDir;

using testing::CommandResult;

// A shell command line (the test's own, with fixed words) started at once; Finish
// collects its output, so that several can run at the same time.
class RunningCommand {
public:
    // The command starts as soon as the object is built, with standard error merged into the pipe.
    // Two objects made one after the other therefore run at the same time. pipe_ is null when
    // popen fails.
    explicit RunningCommand(const std::string& command) : pipe_(popen((command + " 2>&1").c_str(), "r")) {}
    // Copying is deleted because two copies would pclose the same pipe.
    RunningCommand(const RunningCommand&) = delete;
    RunningCommand& operator=(const RunningCommand&) = delete;
    // If Finish was never called, pclose still waits for the command and releases the pipe.
    ~RunningCommand() {
        if (pipe_ != nullptr) pclose(pipe_);
    }
    // Reads the pipe until end of file, then waits for the command. The status is its exit code,
    // or -1 when it did not exit normally, such as when a signal killed it.
    CommandResult Finish() {
        CommandResult result;
        if (pipe_ == nullptr) return result;
        std::array<char, 4096> block{};
        for (std::size_t got; (got = std::fread(block.data(), 1, block.size(), pipe_)) > 0;) result.output.append(block.data(), got);
        // std::exchange nulls pipe_ so the destructor does not close the pipe a second time.
        const int status = pclose(std::exchange(pipe_, nullptr));
        result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return result;
    }

private:
    FILE* pipe_;
};

// Runs the command to its end before returning, unlike a RunningCommand that is kept.
CommandResult RunCommand(const std::string& command) { return RunningCommand(command).Finish(); }

std::string Library() { return testing::BuildProgramDirectory() + "/libvelkor.so"; }

TEST(Exports, OnlyTheFourEntriesAreVisible) {
    // nm -D --defined-only lists the dynamic symbols the library itself defines, one per line as
    // address, kind and name.
    const CommandResult symbols = RunCommand("nm -D --defined-only '" + Library() + "'");
    ASSERT_EQ(symbols.status, 0) << symbols.output;
    std::set<std::string> functions;
    std::istringstream lines(symbols.output);
    for (std::string address, kind, name; lines >> address >> kind >> name;) {
        // T, W and i are the text, weak and indirect-function kinds; data and other kinds are left
        // out of the comparison.
        if (kind == "T" || kind == "W" || kind == "i") functions.insert(name);
    }
    EXPECT_EQ(functions, (std::set<std::string>{"winhex", "取jpg图片高度", "取jpg图片宽度", "线程1"}));
}

TEST(Exports, ProbesAndMeasuringEntryWorkBeforeAnyScan) {
    // RTLD_NOW resolves every reference at load time, so a missing dependency fails here;
    // RTLD_LOCAL keeps the library's symbols out of later lookups.
    void* library = dlopen(Library().c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    EXPECT_NE(dlsym(library, "winhex"), nullptr);
    auto* height = reinterpret_cast<std::int32_t (*)()>(dlsym(library, "取jpg图片高度"));
    auto* width = reinterpret_cast<std::int32_t (*)()>(dlsym(library, "取jpg图片宽度"));
    auto* measure = reinterpret_cast<void (*)()>(dlsym(library, "线程1"));
    ASSERT_NE(height, nullptr);
    ASSERT_NE(width, nullptr);
    ASSERT_NE(measure, nullptr);
    // Before any scan has examined a candidate, both probes answer 0.
    EXPECT_EQ(height(), 0) << "no candidate yet";
    EXPECT_EQ(width(), 0);
    measure();
    EXPECT_EQ(height(), 0) << "measuring does not change the candidate";
    dlclose(library);
}

// The text the host must print when it cannot bind the library's window runtime.
constexpr char kBindingFailure[] =
    "The runtime library is missing or invalid, or this edition of it does not support DLLs!";

// A command line that runs program from the build without any display to open.
std::string WithoutDisplay(const std::string& program) {
    // Unsetting DISPLAY and WAYLAND_DISPLAY leaves no display to open, and unsetting
    // QT_QPA_PLATFORM stops an offscreen platform from being chosen through the environment.
    return "env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM '" + testing::BuildProgramDirectory() + "/" +
           program + "'";
}

TEST(Exports, WithoutADisplayTheHostGetsTheMessageAndExitCodeMinusOneAndWhatFailed) {
    const CommandResult run = RunCommand(WithoutDisplay("velkor"));
    // The host exits with -1, which WEXITSTATUS reports as its low eight bits, 255.
    EXPECT_EQ(run.status, 255);
    EXPECT_NE(run.output.find(kBindingFailure), std::string::npos) << run.output;
    EXPECT_NE(
        run.output.find(
            "cannot open the display: set DISPLAY, or run velkor-autoscan with QT_QPA_PLATFORM=offscreen\n"),
        std::string::npos)
        << run.output;
}

TEST(Launchers, HelpAndVersionAnswerOnStandardOutputWithoutADisplay) {
    for (const std::string program : {"velkor", "velkor-autoscan"}) {
        // Standard error is dropped, so only what lands on standard output is seen.
        const CommandResult help = RunCommand("{ " + WithoutDisplay(program) + " --help 2>/dev/null; }");
        EXPECT_EQ(help.status, 0) << program;
        // rfind with position 0 checks that the output begins with "usage: " and the program name.
        EXPECT_EQ(help.output.rfind("usage: " + program + " ", 0), 0u) << help.output;
        const CommandResult version =
            RunCommand("{ " + WithoutDisplay(program) + " --version 2>/dev/null; }");
        EXPECT_EQ(version.status, 0) << program;
        EXPECT_EQ(version.output, program + " " VELKOR_VERSION "\n");
    }
    const CommandResult unknown = RunCommand(WithoutDisplay("velkor") + " --no-such-option");
    // An unknown option exits with 2, and the program stops before it tries to open any window.
    EXPECT_EQ(unknown.status, 2);
    EXPECT_NE(unknown.output.find("unknown option --no-such-option"), std::string::npos) << unknown.output;
    EXPECT_EQ(unknown.output.find(kBindingFailure), std::string::npos) << "no window was attempted";
}

TEST(Launchers, TheHostSaysWhyAnImageIsNotOffered) {
    ScratchDir media;
    const std::string good = media.File("good.img");
    testing::SizeFile(good, 4096);
    // Run from media's directory, the first path is relative and holds a newline and a 0xFF byte.
    // The list also includes an option, the directory itself and one valid image.
    const std::string run = "cd '" + media.Path() + "' && " + WithoutDisplay("velkor") +
                            " 'missing\n\xFF.img' --extra '" + media.Path() + "' '" + good + "'";
    const CommandResult result = RunCommand(run);
    EXPECT_EQ(result.status, 255) << "the window is still opened, here without a display";
    // The refused path is reported made absolute, with the newline and the 0xFF byte written as \n
    // and \xFF escapes.
    EXPECT_NE(
        result.output.find(media.Path() +
                           "/missing\\n\\xFF.img: No such file or directory (not offered as a drive)\n"),
        std::string::npos)
        << "a relative path is told made absolute: " << result.output;
    EXPECT_NE(
        result.output.find(media.Path() + ": is a directory, not an image file (not offered as a drive)\n"),
        std::string::npos)
        << result.output;
    // Only refused images are reported; the valid image is not mentioned.
    EXPECT_EQ(result.output.find("good.img"), std::string::npos) << result.output;
}

TEST(EndToEnd, ScanAndSaveThroughTheWindowRecoverEveryPicture) {
    ScratchDir program;
    for (const char* name : {"velkor-autoscan", "libvelkor.so", "picvet"}) testing::CopyDeliverable(name, program.Path());
    ScratchDir media;
    const std::string image = media.File("card.img");
    // The image is 150,000 sectors, which is 76,800,000 bytes.
    testing::SizeFile(image, 150000 * 512);
    std::vector<std::pair<std::int64_t, ByteSet>> pictures;
    // Sector 99990 starts at byte 51,194,880, which is 5,120 bytes before the boundary at
    // 51,200,000. A picture longer than that crosses it.
    const std::int64_t sectors[] = {64, 4000, 99990, 120000};  // the third straddles the first chunk's end
    for (std::size_t i = 0; i < std::size(sectors); ++i) {
        // Widths run 300, 340, 380 and 420 at height 200. Odd indices are progressive, only index
        // 2 (the straddling picture) has an EXIF thumbnail, and seeds 1 to 4 make each picture
        // different.
        pictures.emplace_back(sectors[i], testing::MakeJpeg(300 + 40 * static_cast<int>(i), 200,
                                                            {.progressive = i % 2 == 1, .exifThumbnail = i == 2,
                                                             .seed = static_cast<std::uint32_t>(i + 1)}));
        testing::PlaceBytes(image, sectors[i] * 512, pictures.back().second);
    }
    const CommandResult run =
        RunCommand("env QT_QPA_PLATFORM=offscreen '" + program.File("velkor-autoscan") + "' '" + image + "' '" + media.File("out") + "'");
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("\"found\": 4, \"saved\": 4"), std::string::npos) << run.output;
    for (std::size_t i = 0; i < pictures.size(); ++i) {
        const ByteSet saved = ReadWholeFile(media.File("out/" + std::to_string(10000000 + i) + ".jpg"));
        const ByteSet& original = pictures[i].second;
        // The expected size is rounded up to a whole sector. For example, 1,025 bytes gives 1024 /
        // 512 * 512 + 512 = 1,536, and 1,024 bytes stays 1,024.
        EXPECT_EQ(saved.size(), (original.size() - 1) / 512 * 512 + 512) << i;
        // The original must be a byte-for-byte prefix of the saved file; the padding after it is
        // not checked.
        EXPECT_TRUE(saved.size() >= original.size() && std::equal(original.begin(), original.end(), saved.begin())) << i;
    }
}

TEST(EndToEnd, AnImagePathWithANewlineAByte0xFFAndAPercentSignIsScannedAsItIs) {
    ScratchDir program;
    for (const char* name : {"velkor-autoscan", "libvelkor.so", "picvet"})
        testing::CopyDeliverable(name, program.Path());
    ScratchDir media;
    // The file name holds a newline, a 0xFF byte and a percent sign followed by digits, all of
    // which must reach the scan unchanged.
    const std::string image = media.File("card\n\xFF%41.img");
    testing::SizeFile(image, 20000 * 512);
    // The picture is padded to exactly 6 sectors (3,072 bytes), so the saved file needs no
    // rounding and must equal it whole.
    const ByteSet picture = testing::PadJpegTo(testing::MakeJpeg(64, 48), 6 * 512);
    testing::PlaceBytes(image, 300 * 512, picture);
    const CommandResult run = RunCommand("env QT_QPA_PLATFORM=offscreen '" + program.File("velkor-autoscan") +
                                         "' '" + image + "' '" + media.File("out") + "'");
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("\"found\": 1, \"saved\": 1"), std::string::npos) << run.output;
    EXPECT_EQ(ReadWholeFile(media.File("out/10000000.jpg")), picture);
}

// A program directory with its own copies of the deliverables, and velkor-autoscan run from it.
class ProgramCopy {
public:
    // Each copy has its own directory, so its velkor.lock does not meet that of another copy.
    ProgramCopy() {
        for (const char* name : {"velkor-autoscan", "libvelkor.so", "picvet"}) testing::CopyDeliverable(name, dir_.Path());
    }
    std::string Autoscan(const std::string& image, const std::string& out) const {
        return "env QT_QPA_PLATFORM=offscreen '" + dir_.File("velkor-autoscan") + "' '" + image + "' '" + out + "'";
    }
    std::string File(const std::string& name) const { return dir_.File(name); }

private:
    ScratchDir dir_;
};

// What velkor-autoscan showed on a terminal (its standard error) and wrote to standard output.
struct TerminalRun {
    int status = -1;
    std::string terminal;
    std::string json;
};

// Runs velkor-autoscan with standard error on a pseudo-terminal and standard output into a
// file; once the terminal shows ctrlCAt, Ctrl+C is typed on it, which signals its whole
// process group, the validator's runs included, as a user's Ctrl+C would.
TerminalRun RunOnTerminal(const ProgramCopy& program, const std::string& image, const std::string& out,
                          const std::string& ctrlCAt = {}) {
    // The JSON is written to a file next to out, named by adding ".json" to out's path.
    const std::string jsonFile = out + ".json";
    const std::string autoscan = program.File("velkor-autoscan");
    int terminal = -1;
    // forkpty gives the child a new pseudo-terminal as its controlling terminal and as its
    // standard input, output and error; terminal receives the parent's end.
    const pid_t child = forkpty(&terminal, nullptr, nullptr, nullptr);
    if (child == 0) {
        // Standard output is redirected to the JSON file, so only standard error still writes to
        // the terminal.
        dup2(open(jsonFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), STDOUT_FILENO);
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        execl(autoscan.c_str(), autoscan.c_str(), image.c_str(), out.c_str(), static_cast<char*>(nullptr));
        // If execl returns it has failed; _exit ends this forked copy of the test without running
        // the test process's exit handlers.
        _exit(127);
    }
    TerminalRun run;
    // When forkpty fails, the run is reported with status -1 and empty texts.
    if (child < 0) return run;
    // With no ctrlCAt given, typed starts true and Ctrl+C is never sent.
    bool typed = ctrlCAt.empty();
    std::array<char, 4096> block{};
    // Reading fails with EIO once the program and its children have let go of the terminal.
    for (ssize_t got; (got = read(terminal, block.data(), block.size())) > 0 || (got < 0 && errno == EINTR);) {
        run.terminal.append(block.data(), static_cast<std::size_t>(std::max<ssize_t>(got, 0)));
        // Byte 0x03 is the terminal's interrupt character, sent once the awaited text first
        // appears. The pseudo-terminal turns it into SIGINT for the foreground process group.
        if (!typed && run.terminal.find(ctrlCAt) != std::string::npos) typed = write(terminal, "\x03", 1) == 1;
    }
    int status = 0;
    // The child is reaped before its status is read.
    waitpid(child, &status, 0);
    close(terminal);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    const ByteSet json = ReadWholeFile(jsonFile);
    run.json.assign(json.begin(), json.end());
    return run;
}

// The progress lines among what the terminal showed, each as it was last drawn.
std::vector<std::smatch> ProgressLines(const std::string& terminal) {
    // Group 1 is the percentage, 2 the rate or "--", 3 the time left, 4 the optional hours part
    // and 5 the photo count. The trailing spaces are matched so a blanking tail stays in the
    // match.
    static const std::regex line(R"(([0-9]+\.[0-9])%, ([0-9]+\.[0-9]|--) MB/s, ([0-9]+:[0-9]{2}(:[0-9]{2})?|--:--) left, ([0-9]+) photos? found *)");
    std::vector<std::smatch> lines;
    // The matches hold iterators into terminal, so the string passed in must outlive the returned
    // vector.
    for (auto it = std::sregex_iterator(terminal.begin(), terminal.end(), line); it != std::sregex_iterator(); ++it) lines.push_back(*it);
    return lines;
}

// A card of 300,000 sectors that stalls on its second chunk: two photos lie before the
// stall and one after it, so the line is redrawn while the scan waits.
class StallingCardRun : public ::testing::Test {
protected:
    // The photos lie at sectors 64, 4000 and 250000. Each is padded to 6 sectors and seeded by its
    // sector, so their bytes differ.
    void Place(std::chrono::milliseconds stall) {
        testing::SizeFile(image_, 300000 * 512);
        for (const std::int64_t sector : {64, 4000, 250000}) {
            photos_.push_back(testing::PadJpegTo(testing::MakeJpeg(64, 48, {.seed = static_cast<std::uint32_t>(sector)}), 6 * 512));
            testing::PlaceBytes(image_, sector * 512, photos_.back());
        }
        // The card stalls at byte (100,000 + 2,000) × 512 = 52,224,000, after the first two photos
        // and before the one at sector 250000. It is an optional because each test picks its own
        // stall length.
        card_.emplace(image_, std::int64_t{100000 + 2000} * 512, stall);
    }

    const ProgramCopy program_;
    ScratchDir media_;
    const std::string image_ = media_.File("card.img");
    std::vector<ByteSet> photos_;
    std::optional<testing::StallingCard> card_;
};

TEST_F(StallingCardRun, OnATerminalOneProgressLineIsRedrawnAndEndedBeforeTheJsonAndElsewhereNothingIsShown) {
    Place(std::chrono::seconds(3));
    // An empty path means the stalling card could not be set up here, so the test is skipped with
    // its error.
    if (card_->Path().empty()) GTEST_SKIP() << card_->Error();
    const TerminalRun run = RunOnTerminal(program_, card_->Path(), media_.File("out"));
    ASSERT_EQ(run.status, 0) << run.terminal << run.json;
    const std::vector<std::smatch> lines = ProgressLines(run.terminal);
    // A stall of three seconds must give at least four drawings of the line.
    ASSERT_GE(lines.size(), 4u) << "redrawn while the card stalls: " << run.terminal;
    // No newline between the start of the first line and the end of the last means every redraw
    // returned to the start of the same line.
    EXPECT_EQ(std::count(lines.front()[0].first, lines.back()[0].second, '\n'), 0) << "redrawn in place: " << run.terminal;
    EXPECT_NE(lines.back()[2], "--") << "the rate is known after a second: " << run.terminal;
    EXPECT_EQ(lines.back()[1], "100.0");
    EXPECT_EQ(lines.back()[5], "3");
    // The pseudo-terminal writes a newline as carriage return plus newline, so the ended line is
    // followed by "\r\n".
    EXPECT_EQ(lines.back().suffix().str().substr(0, 2), "\r\n") << "the line is ended: " << run.terminal;
    EXPECT_EQ(run.json.find("{\"found\": 3, \"saved\": 3, "), 0u) << run.json;

    // Inside the group, standard error goes to descriptor 3 and standard output to /dev/null;
    // outside, 3>&1 sends descriptor 3 to the pipe. Standard error is then a pipe rather than a
    // terminal, and no progress line may appear.
    const CommandResult piped = RunCommand("{ " + program_.Autoscan(image_, media_.File("piped")) + " 2>&3 >/dev/null; } 3>&1");
    EXPECT_EQ(piped.status, 0);
    EXPECT_EQ(ProgressLines(piped.output).size(), 0u) << piped.output;
}

// Ctrl+C comes while the scan waits for the card: the two photos before the stall are
// saved, the one after it was never reached.
TEST_F(StallingCardRun, CtrlCStopsTheScanSavesWhatWasFoundAndReportsStopped) {
    Place(std::chrono::seconds(4));
    if (card_->Path().empty()) GTEST_SKIP() << card_->Error();
    // Ctrl+C is typed as soon as the line reports two photos, while the scan waits on the stalled
    // chunk.
    const TerminalRun run = RunOnTerminal(program_, card_->Path(), media_.File("out"), "2 photos found");
    // A stopped scan exits with 1 yet still reports and saves what it found before the stop.
    EXPECT_EQ(run.status, 1) << run.terminal;
    EXPECT_EQ(run.json.find("{\"found\": 2, \"saved\": 2, "), 0u) << run.json;
    EXPECT_NE(run.json.find("\"ok\": false, \"reason\": \"stopped\"}\n"), std::string::npos) << run.json;
    EXPECT_EQ(ReadWholeFile(media_.File("out/10000000.jpg")), photos_[0]);
    EXPECT_EQ(ReadWholeFile(media_.File("out/10000001.jpg")), photos_[1]);
    EXPECT_NE(run.terminal.find("\r\nvelkor-autoscan: stopped\r\n"), std::string::npos) << run.terminal;
}

// The rates are those of the last five seconds; a shorter line blanks what is left of a longer one.
TEST(ProgressLine, TellsTheRateAndTimeLeftOfTheLastSecondsAndEndsItsLine) {
    char* text = nullptr;
    std::size_t size = 0;
    // open_memstream gathers everything the line writes into text, which is freed after the stream
    // is closed.
    std::FILE* terminal = open_memstream(&text, &size);
    host::ProgressLine line(terminal);
    // The time points are built from a fixed start, so the rates depend on no real clock.
    const std::chrono::steady_clock::time_point start{};
    line.Show(0, 0, 0, start);
    // 100,000,000 bytes in 2 s is 50.0 MB/s. At 10 points per 2 s, the 90 points left take 18 s.
    line.Show(10, 100'000'000, 1, start + std::chrono::seconds(2));
    // From 2 s to 8 s, 10,000,000 bytes in 6 s is 1.7 MB/s. Those 2.5 points in 6 s leave 87.5
    // points for 210 s, which is 3:30. The line is one character shorter than the one before it,
    // hence one blanking space.
    line.Show(12.5, 110'000'000, 1, start + std::chrono::seconds(8));
    line.End();
    std::fclose(terminal);
    EXPECT_EQ(std::string(text, size),
              "\r0.0%, -- MB/s, --:-- left, 0 photos found"
              "\r10.0%, 50.0 MB/s, 0:18 left, 1 photo found"
              "\r12.5%, 1.7 MB/s, 3:30 left, 1 photo found \n");
    std::free(text);
    // A line without a terminal never reports a redraw as due.
    EXPECT_FALSE(host::ProgressLine(nullptr).Due()) << "nothing to redraw without a terminal";
}

// The probes answer for the last candidate a scan examined, width and height each its own.
TEST(EndToEnd, TheProbesTellTheLastCandidatesWidthAndHeight) {
    const ProgramCopy program;
    ScratchDir media;
    const std::string image = media.File("card.img");
    testing::SizeFile(image, 2000 * 512);
    testing::PlaceBytes(image, 100 * 512, testing::MakeJpeg(160, 90, {.seed = 3}));
    const CommandResult run = RunCommand(program.Autoscan(image, media.File("out")));
    ASSERT_EQ(run.status, 0) << run.output;
    // The only candidate is 160 × 90, so the probes must report exactly those sizes.
    EXPECT_NE(run.output.find("\"probe_width\": 160, \"probe_height\": 90"), std::string::npos) << run.output;
}

// A card whose pictures lie where accepted (64 x 48) and rejected (9 x 9) say; the pictures a scan must list.
std::vector<ByteSet> MakeCard(const std::string& image, const std::vector<std::int64_t>& accepted,
                              const std::vector<std::int64_t>& rejected) {
    // The card is 20,000 sectors. Rejected pictures are placed before accepted ones, and each
    // picture is padded to 6 sectors. Only the accepted pictures are returned, in the order given.
    testing::SizeFile(image, 20000 * 512);
    std::vector<ByteSet> listed;
    for (const std::int64_t sector : rejected) testing::PlaceBytes(image, sector * 512, testing::PadJpegTo(testing::MakeJpeg(9, 9), 6 * 512));
    for (const std::int64_t sector : accepted) {
        listed.push_back(testing::PadJpegTo(testing::MakeJpeg(64, 48, {.seed = static_cast<std::uint32_t>(sector)}), 6 * 512));
        testing::PlaceBytes(image, sector * 512, listed.back());
    }
    return listed;
}

std::vector<std::int64_t> Sectors(std::int64_t first, std::int64_t count) {
    std::vector<std::int64_t> sectors;
    // Pictures are 200 sectors apart. For example, Sectors(100, 20) gives 100, 300, … up to 3900.
    for (std::int64_t i = 0; i < count; ++i) sectors.push_back(first + 200 * i);
    return sectors;
}

// True when the run listed and saved exactly pictures, in order, into out.
bool RecoveredExactly(const CommandResult& run, const std::vector<ByteSet>& pictures, const std::string& out) {
    // Both counts must equal the number of expected pictures.
    const std::string counts = "\"found\": " + std::to_string(pictures.size()) + ", \"saved\": " + std::to_string(pictures.size());
    if (run.status != 0 || run.output.find(counts) == std::string::npos) return false;
    for (std::size_t i = 0; i < pictures.size(); ++i) {
        // Each numbered file must equal its picture byte for byte, in order.
        if (ReadWholeFile(out + "/" + std::to_string(10000000 + i) + ".jpg") != pictures[i]) return false;
    }
    return true;
}

// The refusal text a copy prints when another copy holds the program directory.
constexpr char kOtherCopyScans[] = "另一个 Velkor 正在用程序目录";

// Two cards whose candidates sit at the same sectors with opposite verdicts, so verdicts
// crossing from one scan to the other would change what either lists.
class TwoCards : public ::testing::Test {
protected:
    ScratchDir media_;
    const std::string imageA_ = media_.File("a.img");
    const std::string imageB_ = media_.File("b.img");
    // Card A holds accepted pictures at sectors 100 to 3900. Card B holds rejected ones at those
    // same sectors and accepted ones 50 sectors later, which leaves room for each 6-sector
    // picture.
    const std::vector<ByteSet> picturesA_ = MakeCard(imageA_, Sectors(100, 20), {});
    const std::vector<ByteSet> picturesB_ = MakeCard(imageB_, Sectors(150, 20), Sectors(100, 20));
};

// A card with photos on offer beside the image asked for, which a fallback would scan.
TEST_F(TwoCards, AnImageThatCannotBeOpenedFailsWithItsReasonAndNoDriveIsScanned) {
    const ProgramCopy program;
    const std::string missing = media_.File("missing.img");
    const std::string cases[][2] = {{missing, missing + ": No such file or directory"},
                                    {media_.Path(), media_.Path() + ": is a directory, not an image file"}};
    for (const auto& [image, reason] : cases) {
        // VELKOR_EXTRA_IMAGES offers card A beside the image asked for, so any fallback drive
        // would show up as pictures found.
        const CommandResult run = RunCommand("env VELKOR_EXTRA_IMAGES='" + imageA_ + "' " +
                                             program.Autoscan(image, media_.File("out")));
        EXPECT_EQ(run.status, 1) << run.output;
        EXPECT_NE(run.output.find("\"found\": 0, \"saved\": 0,"), std::string::npos) << run.output;
        EXPECT_NE(run.output.find("\"ok\": false, \"reason\": \"" + reason + "\"}"), std::string::npos)
            << run.output;
        // The failed run leaves the output directory without any entries.
        EXPECT_TRUE(testing::NamesIn(media_.File("out")).empty());
        EXPECT_FALSE(std::filesystem::exists(program.File("velkor.lock")))
            << "a scan of any drive takes the lock first";
    }
    // An output path with a 0xFF byte is not valid UTF-8, so it is refused before the directory is
    // created.
    const CommandResult textless = RunCommand(program.Autoscan(imageA_, media_.File("out\xFF")));
    EXPECT_EQ(textless.status, 1) << textless.output;
    EXPECT_NE(textless.output.find("\"reason\": \"OUTDIR and SCREENSHOT must be UTF-8 paths\""),
              std::string::npos)
        << textless.output;
    EXPECT_FALSE(std::filesystem::exists(media_.File("out\xFF")));
}

// Each copy has its own directory and lock, so both scans run fully at the same time.
TEST_F(TwoCards, CopiesInDifferentDirectoriesScanAtOnceWithoutDisturbingEachOther) {
    const ProgramCopy first;
    const ProgramCopy second;
    RunningCommand a(first.Autoscan(imageA_, media_.File("outA")));
    RunningCommand b(second.Autoscan(imageB_, media_.File("outB")));
    const CommandResult runA = a.Finish();
    const CommandResult runB = b.Finish();
    EXPECT_TRUE(RecoveredExactly(runA, picturesA_, media_.File("outA"))) << runA.output;
    EXPECT_TRUE(RecoveredExactly(runB, picturesB_, media_.File("outB"))) << runB.output;
}

TEST_F(TwoCards, ASecondCopyInTheSameDirectoryIsRefusedWithAMessage) {
    const ProgramCopy program;
    {
        bool heldElsewhere = false;
        std::string failure;
        // This process takes the directory's lock and holds it until the inner block ends.
        const auto firstCopy = DirectoryLock::TryTake(program.File("velkor.lock"), heldElsewhere, failure);
        ASSERT_TRUE(firstCopy.has_value()) << failure;
        // While the lock is held elsewhere, the run is refused with the message and finds nothing.
        const CommandResult refused = RunCommand(program.Autoscan(imageA_, media_.File("refused")));
        EXPECT_EQ(refused.status, 1);
        EXPECT_NE(refused.output.find(kOtherCopyScans), std::string::npos) << refused.output;
        EXPECT_NE(refused.output.find("\"found\": 0, \"saved\": 0"), std::string::npos) << refused.output;
    }
    // The lock was released when firstCopy left the block, so this run recovers card A fully.
    EXPECT_TRUE(RecoveredExactly(RunCommand(program.Autoscan(imageA_, media_.File("outA"))), picturesA_,
                                 media_.File("outA")))
        << "the directory is free again";
}

TEST_F(TwoCards, CopiesStartedTogetherInOneDirectoryNeverMixTheirVerdicts) {
    const ProgramCopy program;
    RunningCommand a(program.Autoscan(imageA_, media_.File("outA")));
    RunningCommand b(program.Autoscan(imageB_, media_.File("outB")));
    const CommandResult runA = a.Finish();
    const CommandResult runB = b.Finish();
    // A run counts as refused only when it exits with 1 and prints the other-copy message.
    const bool refusedA = runA.status == 1 && runA.output.find(kOtherCopyScans) != std::string::npos;
    const bool refusedB = runB.status == 1 && runB.output.find(kOtherCopyScans) != std::string::npos;
    EXPECT_TRUE(refusedA || RecoveredExactly(runA, picturesA_, media_.File("outA"))) << runA.output;
    EXPECT_TRUE(refusedB || RecoveredExactly(runB, picturesB_, media_.File("outB"))) << runB.output;
    // Either run may be refused, but never both.
    EXPECT_FALSE(refusedA && refusedB) << "one of them scans";
}

}  // namespace
}  // namespace velkor

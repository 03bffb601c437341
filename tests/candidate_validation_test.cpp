// velkor's side of the exchange with picvet: a candidate in, a verdict back, within the time limit.
#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <utility>
#include <vector>

#include "carving/candidate_validation.h"
#include "platform/files/files.h"
#include "tests/support/test_support.h"

namespace velkor {
namespace {

using std::chrono::milliseconds;
using testing::MakeJpeg;

// Pairs an exchange's result with the wall time measured around it, so tests can hold the
// validator's cost against the time limit.
struct TimedExchange {
    ValidatorExchange exchange;
    milliseconds took{};
};

class Exchange : public ::testing::Test {
protected:
    // Copies the built picvet into a scratch directory and points the program directory there, so
    // every exchange starts the copy in that directory.
    void SetUp() override {
        testing::CopyDeliverable(std::string("picvet") + kProgramSuffix, dir_.Path());
        OverrideProgramDirectory(dir_.Path());
    }
    // Restores the default time limit and clears the directory override, so a test that shortened
    // the limit or faked the validator leaves nothing behind for the next.
    void TearDown() override {
        SetValidatorTimeLimit(kValidatorTimeLimitMs);
        OverrideProgramDirectory("");
    }

    // Puts the stand-in program, doing what order says, where picvet was.
    void FakeValidator(const std::string& order) { testing::StandIn(dir_.File("picvet"), order); }

    static TimedExchange Run(ByteView candidate) {
        const auto begin = std::chrono::steady_clock::now();
        ValidatorExchange exchange = ExchangeWithValidator(candidate);
        // The time is truncated to whole milliseconds, so a run of 499.9 ms counts as 499.
        return {std::move(exchange), std::chrono::duration_cast<milliseconds>(std::chrono::steady_clock::now() - begin)};
    }

    testing::ScratchDir dir_;
};

// The frame header's declared height and width replaced (the fields after its precision byte).
ByteSet WithDeclaredSize(ByteSet jpeg, std::uint8_t frameMarker, int width, int height) {
    // at is where FF and the frame marker begin: bytes at+2 and at+3 hold the segment length, at+4
    // the precision, and height and width follow big-endian, so 65535 becomes FF FF.
    const auto at = static_cast<std::size_t>(FindBytes(jpeg, ByteSet{0xFF, frameMarker}));
    jpeg.at(at + 5) = static_cast<std::uint8_t>(height >> 8);
    jpeg.at(at + 6) = static_cast<std::uint8_t>(height);
    jpeg.at(at + 7) = static_cast<std::uint8_t>(width >> 8);
    jpeg.at(at + 8) = static_cast<std::uint8_t>(width);
    return jpeg;
}

// A progressive picture whose second scan is repeated until there are scans + 1 of them.
ByteSet WithRepeatedScans(int scans) {
    const ByteSet photo = MakeJpeg(64, 64, {.progressive = true});
    const std::int64_t first = FindBytes(photo, ByteSet{0xFF, 0xDA});
    const std::int64_t second = FindBytes(photo, ByteSet{0xFF, 0xDA}, first + 2);
    // Keeps everything before the second scan marker, then appends the range from the first scan
    // marker up to the second scans more times, giving scans + 1 copies before the closing FF D9.
    ByteSet hostile(photo.begin(), photo.begin() + second);
    for (int i = 0; i < scans; ++i) hostile.insert(hostile.end(), photo.begin() + first, photo.begin() + second);
    hostile.push_back(0xFF);
    hostile.push_back(0xD9);
    return hostile;
}

ByteSet NoiseAfterAStartSignature(std::size_t size) {
    std::mt19937 random(5);
    ByteSet noise(size);
    for (auto& byte : noise) byte = static_cast<std::uint8_t>(random());
    // A fixed seed keeps the noise the same on every run; the first three bytes are the start
    // signature a candidate begins with.
    noise[0] = 0xFF;
    noise[1] = 0xD8;
    noise[2] = 0xFF;
    return noise;
}

TEST_F(Exchange, HostileCandidatesCostFarLessThanTheTimeLimit) {
    struct Case {
        const char* what;
        ByteSet candidate;
        bool rejected;
    };
    std::vector<Case> cases = {
        {"65535 x 65535 header", WithDeclaredSize(MakeJpeg(16, 16), 0xC0, 65535, 65535), true},
        {"20 MB of noise", NoiseAfterAStartSignature(20u * 1024 * 1024), true},
    };
    // Progressive cases are added only where the test encoder can write progressive pictures; the
    // 20000-scan picture is expected to be accepted.
    if (testing::CanEncode({.progressive = true})) {
        cases.push_back({"65500 x 65500 progressive header",
                         WithDeclaredSize(MakeJpeg(16, 16, {.progressive = true}), 0xC2, 65500, 65500), true});
        cases.push_back({"progressive picture with 20000 scans", WithRepeatedScans(20000), false});
    }
    for (const auto& c : cases) {
        const TimedExchange run = Run(c.candidate);
        EXPECT_TRUE(run.exchange.validatorStarted) << c.what;
        EXPECT_FALSE(run.exchange.timedOut) << c.what;
        EXPECT_EQ(run.exchange.rejected, c.rejected) << c.what;
        // Each case must be answered within a fifth of the default limit.
        EXPECT_LT(run.took, milliseconds(kValidatorTimeLimitMs / 5)) << c.what;
    }
}

TEST_F(Exchange, AValidatorThatHangsIsKilledAtTheLimitAndThePresetRejectionStands) {
    FakeValidator("sleep 30000");
    // SetValidatorTimeLimit returns the limit it replaces, here still the default.
    EXPECT_EQ(SetValidatorTimeLimit(500), kValidatorTimeLimitMs) << "the limit in force until changed";
    const TimedExchange run = Run(MakeJpeg(64, 64));
    EXPECT_TRUE(run.exchange.validatorStarted);
    EXPECT_TRUE(run.exchange.timedOut);
    EXPECT_TRUE(run.exchange.rejected);
    EXPECT_GE(run.took, milliseconds(500));
    // A 30 s sleep killed at the 500 ms limit must end after at least 500 ms and well before 1500
    // ms.
    EXPECT_LT(run.took, milliseconds(1500));
    // After the kill, ini.ini still holds "0", the verdict present before the validator ran.
    EXPECT_EQ(ReadWholeFile(dir_.File("ini.ini")), BytesOf("0"));
}

TEST_F(Exchange, AValidatorWithinTheLimitIsNotKilledAndItsVerdictCounts) {
    FakeValidator("accept 200");
    // With a 2000 ms limit, the fake's "accept 200" order must finish in time, and its acceptance
    // counts even for an empty candidate.
    SetValidatorTimeLimit(2000);
    const TimedExchange run = Run(ByteSet{});
    EXPECT_FALSE(run.exchange.timedOut);
    EXPECT_FALSE(run.exchange.rejected);
}

}  // namespace
}  // namespace velkor

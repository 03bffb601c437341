// How a verdict read back from ini.ini, or measured in process, decides a candidate's fate.
#include <gtest/gtest.h>

#include "carving/candidate_validation.h"
#include "device/scan_state.h"
#include "platform/files/files.h"
#include "platform/window/window_runtime.h"
#include "tests/support/test_support.h"

namespace velkor {
namespace {

using testing::MakeJpeg;

class Verdict : public ::testing::Test {
protected:
    // The scratch directory serves as the program directory, so picvet, tem.tem and ini.ini are
    // all placed there. TearDown clears this again.
    void SetUp() override { OverrideProgramDirectory(dir_.Path()); }
    void TearDown() override { OverrideProgramDirectory(""); }

    // A validator that leaves exactly these bytes in ini.ini.
    void ValidatorAnswering(const std::string& verdict) { testing::StandIn(dir_.File("picvet"), "answer " + verdict); }

    // CandidateSectors after validating a 12-sector candidate.
    std::int64_t Judged() {
        // Holds 12 sectors of 0x55. A rejection shows up as CandidateSectors falling to 1, while
        // acceptance leaves it at 12.
        ScanState state;
        HoldCandidate(state, ByteSet(12 * 512, 0x55));
        state.CandidateSectors = 12;
        ValidateCandidate(state);
        return state.CandidateSectors;
    }

    testing::ScratchDir dir_;
};

TEST_F(Verdict, OnlyTheSingleByteZeroRejects) {
    ValidatorAnswering("1");
    EXPECT_EQ(Judged(), 12);
    ValidatorAnswering("0");
    // Only the exact single byte "0" rejects. A line end after it, an empty file or "1" all leave
    // the 12 sectors.
    EXPECT_EQ(Judged(), 1);
    ValidatorAnswering("0\n");
    EXPECT_EQ(Judged(), 12) << "0 followed by a line end is not a rejection";
    ValidatorAnswering("");
    EXPECT_EQ(Judged(), 12) << "an empty verdict is not a rejection";
}

TEST_F(Verdict, TheCandidateReachesTheValidatorWhole) {
    ValidatorAnswering("1");
    const ByteSet candidate = MakeJpeg(32, 32);
    ExchangeWithValidator(candidate);
    EXPECT_EQ(ReadWholeFile(dir_.File("tem.tem")), candidate);
    // The 5-byte candidate comes after a larger JPEG. Reading back exactly 5 bytes shows that
    // tem.tem is rewritten whole and not only overwritten at its start.
    ExchangeWithValidator(ByteSet(5, 0x11));
    EXPECT_EQ(ReadWholeFile(dir_.File("tem.tem")), ByteSet(5, 0x11)) << "a shorter candidate leaves no tail of the last";
}

TEST_F(Verdict, AMissingValidatorRejectsAndSaysItCouldNotStart) {
    const ValidatorExchange exchange = ExchangeWithValidator(MakeJpeg(32, 32));
    EXPECT_FALSE(exchange.validatorStarted);
    EXPECT_TRUE(exchange.rejected) << "the pre-set 0 stands";
    EXPECT_EQ(Judged(), 1);
}

class MeasuringEntry : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(BindWindowRuntime()); }

    std::int64_t Measured(const ByteSet& candidate) {
        ScanState state;
        // Starts from 7 sectors. Acceptance leaves 7 and rejection sets 1.
        HoldCandidate(state, candidate);
        state.CandidateSectors = 7;
        MeasureCandidateInProcess(state, control_);
        return state.CandidateSectors;
    }

    MeasuringControl control_;
};

TEST_F(MeasuringEntry, AppliesTheValidatorsRuleInProcess) {
    // A 10×10 picture is kept, but shrinking either side to 9 rejects it, and so do empty bytes.
    EXPECT_EQ(Measured(MakeJpeg(10, 10)), 7);
    EXPECT_EQ(Measured(MakeJpeg(10, 9)), 1);
    EXPECT_EQ(Measured(MakeJpeg(9, 10)), 1);
    EXPECT_EQ(Measured(ByteSet{}), 1);
}

TEST_F(MeasuringEntry, ResetsTheControlEveryTime) {
    // The control is given other settings first, so the check shows that measuring puts back " "
    // and 1 itself.
    control_.SetTextSetting("picture");
    control_.SetNumberSetting(0);
    Measured(MakeJpeg(64, 64));
    EXPECT_EQ(control_.TextSetting(), " ");
    EXPECT_EQ(control_.NumberSetting(), 1);
}

}  // namespace
}  // namespace velkor

// A scan and a save through the window runtime's own controls, whichever toolkit makes them
// (the same cases run on Qt and on Win32): what the save writes, and that a validator that
// cannot judge or a card pulled out never lets the scan end in "扫描完成".
#include "carving/scan_engine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "carving/photo_saver.h"
#include "device/partition_locator.h"
#include "device/scan_state.h"
#include "host/photo_synth.h"
#include "platform/drive/drive_table.h"
#include "platform/files/files.h"
#include "platform/save_target/target_directory.h"
#include "platform/window/window_runtime.h"
#include "tests/support/box_answerer.h"
#include "tests/support/scan_rig.h"
#include "tests/support/test_support.h"

namespace velkor {
namespace {

using testing::AnsweredBox;

// This is a sector count. The pulled-card image is 3 × kChunk sectors, with photos at sectors 10
// and 2 × kChunk + 10, and reads fail from byte kChunk × 512 to the end.
constexpr std::int64_t kChunk = 100000;

using testing::SectorPhoto;

// ScanRig's fixture gains a ready three-picture card and a save that answers the folder chooser.
// pictures_ holds the placed bytes in the order the saved names count up, so saved files are
// compared with it byte for byte.
class ScanCard : public testing::ScanRig {
protected:
    // The card of three pictures of ten sectors at sectors 100, 600 and 1100.
    void OpenOnThreePictures() {
        UseImage(4000);
        pictures_ = testing::MakeThreePictureCard(image_);
    }

    // Saves the ticked pictures into folder, as chosen in the folder chooser; returns the
    // one box the save showed.
    AnsweredBox SaveInto(const std::string& folder) {
        // Without Forget, the scan's box would still be recorded, and OnlyBox would not see just
        // the save's box.
        answerer_.Forget();
        answerer_.ChooseFolder(folder);
        SaveTickedPictures(s_);
        return OnlyBox();
    }

    std::vector<ByteSet> pictures_;
};

TEST_F(ScanCard, AMissingValidatorStopsTheScanWithAWarningThatNamesIt) {
    OpenOnThreePictures();
    // The validator file is deleted under its platform name. The scan then lists nothing and shows
    // one warning box, not an information box, that names it.
    std::remove((programDir_.File("picvet") + kProgramSuffix).c_str());
    Scan();
    EXPECT_TRUE(Names().empty());
    ASSERT_EQ(answerer_.Boxes().size(), 1u);
    EXPECT_FALSE(answerer_.Boxes()[0].information);
    EXPECT_NE(answerer_.Boxes()[0].text.find("找不到校验程序"), std::string::npos) << answerer_.Boxes()[0].text;
}

TEST_F(ScanCard, AValidatorThatEndsBadlyStopsTheScanAndIsNeverTakenForSuccess) {
    OpenOnThreePictures();
    testing::StandIn(programDir_.File("picvet"), "exit 3");
    Scan();
    EXPECT_TRUE(Names().empty()) << "no verdict is no acceptance";
    ASSERT_EQ(answerer_.Boxes().size(), 1u);
    EXPECT_FALSE(answerer_.Boxes()[0].information);
    EXPECT_NE(answerer_.Boxes()[0].text.find("以退出码 3 结束"), std::string::npos) << answerer_.Boxes()[0].text;
    EXPECT_EQ(answerer_.Boxes()[0].text.find("扫描完成"), std::string::npos) << answerer_.Boxes()[0].text;
}

TEST_F(ScanCard, SavesEveryTickedPictureWholeIntoTheChosenFolderAndSaysSo) {
    OpenOnThreePictures();
    Scan();
    // Unticking entry 1 leaves entries 0 and 2. Two boxes follow, the scan's and then the save's.
    // rfind(text, 0) == 0 checks that the save's box starts with "保存完成".
    c_.树型框1->SetTick(1, false);
    testing::ScratchDir out;
    answerer_.ChooseFolder(out.Path());
    const SaveReport report = SaveTickedPictures(s_);
    EXPECT_EQ(answerer_.FoldersOffered(), 1);
    EXPECT_EQ(report.written, 2);
    EXPECT_EQ(report.failed, 0);
    EXPECT_EQ(testing::NamesIn(out.Path()), (std::vector<std::string>{"10000000.jpg", "10000002.jpg"}));
    EXPECT_EQ(ReadWholeFile(out.File("10000000.jpg")), pictures_[0]);
    EXPECT_EQ(ReadWholeFile(out.File("10000002.jpg")), pictures_[2]);
    ASSERT_EQ(answerer_.Boxes().size(), 2u);
    EXPECT_EQ(answerer_.Boxes()[1].text.rfind("保存完成", 0), 0u) << answerer_.Boxes()[1].text;
    EXPECT_TRUE(answerer_.Boxes()[1].information);
}

// "保存完成" is said only once the photos are on the disk: when the file system cannot
// make them durable, every photo of the save counts as not saved.
TEST_F(ScanCard, ASaveWhoseFilesCannotBeMadeDurableIsNoSuccess) {
    OpenOnThreePictures();
    Scan();
    testing::ScratchDir out;
    s_.statusText = &form_->AddLabel("status", {0, 0, 400, 20});
    // The sync failure covers only this save and is reset to 0 right after, so the fixture's later
    // saves are unaffected. All three photos count as failed, and the warning carries EIO's system
    // text.
    InjectSyncFailure(EIO);
    answerer_.Forget();
    answerer_.ChooseFolder(out.Path());
    const SaveReport report = SaveTickedPictures(s_);
    InjectSyncFailure(0);
    EXPECT_EQ(report.written, 0);
    EXPECT_EQ(report.failed, 3);
    EXPECT_EQ(s_.statusText->Text(), "已保存 0 / 3 张，3 张未能保存") << "the status bar under the box counts as the box does";
    ASSERT_EQ(answerer_.Boxes().size(), 1u);
    EXPECT_FALSE(answerer_.Boxes()[0].information);
    EXPECT_EQ(answerer_.Boxes()[0].text.find("保存完成"), std::string::npos) << answerer_.Boxes()[0].text;
    EXPECT_NE(answerer_.Boxes()[0].text.find(std::strerror(EIO)), std::string::npos) << answerer_.Boxes()[0].text;
}

TEST_F(ScanCard, ASaveWhoseFolderChooserIsCancelledWritesNothingAndSaysNothing) {
    OpenOnThreePictures();
    Scan();
    // No folder is chosen on the answerer, so the chooser is offered once and cancelled. No second
    // box is shown.
    const SaveReport report = SaveTickedPictures(s_);
    EXPECT_TRUE(report.cancelled);
    EXPECT_EQ(report.written, 0);
    EXPECT_EQ(answerer_.FoldersOffered(), 1);
    EXPECT_EQ(answerer_.Boxes().size(), 1u) << "only the scan's";
}

TEST_F(ScanCard, ACardPulledOutMidScanEndsTheScanWithAWarningAndKeepsWhatWasFound) {
    UseImage(3 * kChunk);
    Put(10, SectorPhoto(64, 64, 1, 10));
    Put(2 * kChunk + 10, SectorPhoto(64, 64, 2, 10));
    // Every read from sector kChunk to the image's end fails with ENODEV. The photo at sector 10
    // is found before the failure, while the one at 2 × kChunk + 10 lies inside the failed range.
    InjectReadFailure(image_, kChunk * 512, 3 * kChunk * 512 - 1, ENODEV);
    Scan();
    EXPECT_EQ(Names(), std::vector<std::string>{"10000000.jpg"});
    ASSERT_EQ(answerer_.Boxes().size(), 1u);
    const std::string text = answerer_.Boxes()[0].text;
    EXPECT_FALSE(answerer_.Boxes()[0].information) << text;
    EXPECT_NE(text.rfind("扫描完成", 0), 0u) << "a pulled card is no completed scan: " << text;
}

TEST_F(ScanCard, APhotoWithAnUnreadableSectorIsSavedWithZerosThereAndCounted) {
    OpenOnThreePictures();
    Scan();
    // The fault is injected after the scan, so only the save meets it. Sector 103 is the fourth
    // sector of the picture at sector 100, so bytes 3 × 512 to 4 × 512 of that picture become
    // zeros.
    InjectReadFailure(image_, 103 * 512, 104 * 512 - 1);  // one sector of the first picture
    testing::ScratchDir out;
    const AnsweredBox told = SaveInto(out.Path());
    EXPECT_FALSE(told.information) << told.text;
    EXPECT_TRUE(Says(told.text, "1 张照片有无法读取的扇区")) << told.text;
    ByteSet partial = pictures_[0];
    std::fill(partial.begin() + 3 * 512, partial.begin() + 4 * 512, std::uint8_t{0});
    EXPECT_EQ(ReadWholeFile(out.File("10000000.jpg")), partial) << "the readable sectors are kept";
    EXPECT_EQ(ReadWholeFile(out.File("10000001.jpg")), pictures_[1]);
    EXPECT_EQ(ReadWholeFile(out.File("10000002.jpg")), pictures_[2]);
}

// A photo that now lies beyond the end of the drive is a failure, never a file of zeros.
TEST_F(ScanCard, APhotoNowBeyondTheEndOfTheDriveFailsAndTheOthersAreSaved) {
    OpenOnThreePictures();
    Scan();
    // Shrinking the file may give it a new device identity, depending on where it lives. In that
    // case the save would see a replaced drive instead of a short one, so the test skips.
    const std::optional<DeviceIdentity> scanned = IdentityOfSource(image_);
    std::filesystem::resize_file(image_, 1000 * 512);  // the third picture (sector 1100) is gone
    if (IdentityOfSource(image_) != scanned) GTEST_SKIP() << testing::kResizeMakesAnotherFile;
    testing::ScratchDir out;
    s_.statusText = &form_->AddLabel("status", {0, 0, 400, 20});
    const AnsweredBox told = SaveInto(out.Path());
    EXPECT_FALSE(told.information) << told.text;
    EXPECT_TRUE(Says(told.text, "1 个文件未能保存，2 个已保存")) << told.text;
    EXPECT_EQ(s_.statusText->Text(), "已保存 2 / 3 张，1 张未能保存");
    EXPECT_TRUE(Says(told.text, "10000002.jpg")) << told.text;
    EXPECT_TRUE(Says(told.text, "超出驱动器的末尾")) << told.text;
    EXPECT_EQ(testing::NamesIn(out.Path()), (std::vector<std::string>{"10000000.jpg", "10000001.jpg"}));
    EXPECT_EQ(ReadWholeFile(out.File("10000000.jpg")), pictures_[0]);
    EXPECT_EQ(ReadWholeFile(out.File("10000001.jpg")), pictures_[1]);
}

// The listed sectors belong to the drive they were found on: choosing another
// drive after the scan does not make the save read that one.
TEST_F(ScanCard, SavesFromTheScannedDriveWhateverIsSelectedAndFailsWhenItIsGone) {
    OpenOnThreePictures();
    Scan();
    const std::string other = media_.File("other.img");
    testing::SizeFile(other, 4000 * 512);
    ArrangeDriveTable({{0, image_}, {1, other}}, {{.letter = "C", .source = image_, .diskNumber = 0},
                                                  {.letter = "D", .source = other, .diskNumber = 1}});
    // The drive box is refreshed and D is selected after the scan. The save must still read image
    // C, where the listed sectors were found.
    c_.驱动器框1->Refresh();
    ASSERT_TRUE(c_.驱动器框1->SelectLetter("D"));
    SelectDrive(*c_.驱动器框1);
    testing::ScratchDir out;
    EXPECT_EQ(SaveInto(out.Path()).text, "保存完成");
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(ReadWholeFile(out.File(std::to_string(10000000 + k) + ".jpg")), pictures_[static_cast<std::size_t>(k)]) << k;
    }

    const std::string removed = media_.File("removed.img");
    ASSERT_EQ(std::rename(image_.c_str(), removed.c_str()), 0);
    // The replacement file has the same 4000 sectors, so the pictures' sectors still lie inside
    // it. The save's refusal therefore has to come from the drive being changed, not from the
    // drive being too short.
    testing::SizeFile(image_, 4000 * 512);  // another card in the same reader, under the same name
    testing::ScratchDir again;
    const std::string message = SaveInto(again.Path()).text;
    EXPECT_TRUE(Says(message, "3 个文件未能保存")) << message;
    EXPECT_TRUE(Says(message, "已被移除或更换")) << message;
    EXPECT_TRUE(testing::NamesIn(again.Path()).empty()) << "no file of the other card's bytes";
}

// Two cards numbered alike saved into one folder: the first card's photos stay.
TEST_F(ScanCard, ASecondCardSavedIntoTheSameFolderKeepsTheFirstCardsPhotos) {
    OpenOnThreePictures();
    Scan();
    testing::ScratchDir out;
    ASSERT_EQ(SaveInto(out.Path()).text, "保存完成");
    const std::vector<ByteSet> first = pictures_;
    // The second card goes into a new file with other seeds but uses the same sectors 100, 600 and
    // 1100, so its names match the first card's. Its photos must land under the "-1" names,
    // leaving the first card's files untouched.
    image_ = media_.File("second.img");
    UseImage(4000);
    pictures_.clear();
    for (int i = 0; i < 3; ++i) {
        pictures_.push_back(testing::PadJpegTo(testing::MakeJpeg(120, 90, {.seed = static_cast<std::uint32_t>(40 + i)}), 10 * 512));
        Put(100 + 500 * i, pictures_.back());
    }
    Scan();
    ASSERT_EQ(Names().size(), 3u);
    const std::string message = SaveInto(out.Path()).text;
    EXPECT_TRUE(Says(message, "3 张照片的文件名已被目录里的其他文件占用")) << message;
    for (int k = 0; k < 3; ++k) {
        const std::string name = std::to_string(10000000 + k);
        EXPECT_EQ(ReadWholeFile(out.File(name + ".jpg")), first[static_cast<std::size_t>(k)]) << k;
        EXPECT_EQ(ReadWholeFile(out.File(name + "-1.jpg")), pictures_[static_cast<std::size_t>(k)]) << k;
    }
}

TEST_F(ScanCard, ASaveKeepsEveryFileAlreadyInTheFolderAndSavingAgainAddsNothing) {
    OpenOnThreePictures();
    Scan();
    testing::ScratchDir out;
    // A file with other bytes already holds 10000001.jpg. The first save writes photo 1 as
    // 10000001-1.jpg and reports one name taken. The second save finds every photo already present
    // and says "保存完成" without writing more, which leaves four names.
    ASSERT_TRUE(WriteWholeFile(out.File("10000001.jpg"), BytesOf("another card's photo")));
    answerer_.ChooseFolder(out.Path());
    SaveTickedPictures(s_);
    SaveTickedPictures(s_);
    const std::vector<AnsweredBox> boxes = answerer_.Boxes();
    ASSERT_EQ(boxes.size(), 3u);
    EXPECT_NE(boxes[1].text.find("1 张照片的文件名已被目录里的其他文件占用"), std::string::npos) << boxes[1].text;
    EXPECT_EQ(boxes[2].text.rfind("保存完成", 0), 0u) << "the same photos again are already there: " << boxes[2].text;
    EXPECT_EQ(testing::NamesIn(out.Path()),
              (std::vector<std::string>{"10000000.jpg", "10000001-1.jpg", "10000001.jpg", "10000002.jpg"}));
    EXPECT_EQ(ReadWholeFile(out.File("10000001.jpg")), BytesOf("another card's photo"));
    EXPECT_EQ(ReadWholeFile(out.File("10000001-1.jpg")), pictures_[1]);
}

// Each listed photo's tooltip tells what it is before it is ticked, and a saved photo
// carries the time its EXIF says it was taken; one without EXIF keeps the save's time.
TEST_F(ScanCard, AListedPhotoTellsWhatItIsAndIsSavedAtTheTimeItWasTaken) {
    UseImage(4000);
    // The camera photo carries an EXIF capture time, make and model. The second photo has none, so
    // its tooltip stops after the size.
    const ByteSet camera = synth::PadJpegTo(
        synth::MakeJpeg(80, 60, {.exifTaken = "2021:11:28 09:05:41", .exifMake = "Canon", .exifModel = "Canon EOS 80D"}),
        10 * 512);
    Put(100, camera);
    Put(600, SectorPhoto(90, 60, 2));
    Scan();
    ASSERT_EQ(Names(), (std::vector<std::string>{"10000000.jpg", "10000001.jpg"}));
    EXPECT_EQ(c_.树型框1->Tooltip(0), "10000000.jpg：80 × 60，5 KB，2021-11-28 09:05，Canon EOS 80D");
    EXPECT_EQ(c_.树型框1->Tooltip(1), "10000001.jpg：90 × 60，5 KB");
    testing::ScratchDir out;
    const std::time_t before = std::time(nullptr);
    SaveInto(out.Path());
    const std::optional<FileStamp> taken = StampOf(out.File("10000000.jpg"));
    const std::optional<FileStamp> plain = StampOf(out.File("10000001.jpg"));
    ASSERT_TRUE(taken && plain);
    // The stamp is turned back into local calendar fields, so the EXIF time must have been taken
    // as local wall-clock time.
    const auto seconds = static_cast<std::time_t>(taken->seconds);
    const std::tm local = *std::localtime(&seconds);
    EXPECT_EQ((WallClockTime{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec}),
              (WallClockTime{2021, 11, 28, 9, 5, 41}));
    // The plain photo's stamp is checked against the clock read just before the save, with 5 s of
    // slack.
    EXPECT_GE(plain->seconds, before - 5);
    EXPECT_EQ(ReadWholeFile(out.File("10000000.jpg")), camera) << "the date is the file's, its bytes stay";
}

}  // namespace
}  // namespace velkor

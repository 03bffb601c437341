// The window runtime's controls, offscreen.
#include "platform/window/window_runtime_qt.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QColor>
#include <QImage>
#include <QWidget>
#include <QCoreApplication>
#include <chrono>
#include <string>
#include <cstdlib>

#include "platform/drive/drive_table.h"
#include "platform/files/image_list.h"
#include "tests/support/jpeg_edit.h"
#include "tests/support/test_support.h"

namespace velkor {
namespace {

// Gtest builds a new fixture object for each test, so window_ is a fresh parent widget every time,
// while BindWindowRuntime is asserted only once, before the suite's first test.
class WindowRuntime : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(BindWindowRuntime()); }
    QWidget window_;
};

TEST_F(WindowRuntime, TextStoreReadsLinesWithoutTheirEndsAndMissingLinesAsEmpty) {
    TextStore store;
    store.Append("12\r\n");
    store.Append("6\r\n34");
    store.Append("5\r\n");
    EXPECT_EQ(store.Line(0), "12");
    EXPECT_EQ(store.Line(1), "6");
    EXPECT_EQ(store.Line(2), "345") << "a line may be appended in pieces";
    EXPECT_EQ(store.Line(3), "");
    EXPECT_EQ(store.Line(99), "");
    EXPECT_EQ(store.Line(-1), "");
    store.Clear();
    EXPECT_EQ(store.Line(0), "");
    EXPECT_EQ(store.Text(), "");
}

// Ticks read as 0 or 1, so the sum of 2 shows that SetAllTicks set both entries. An index past the
// end (5) reads as no tick and empty text.
TEST_F(WindowRuntime, TreeBoxKeepsEntriesInOrderWithTicks) {
    QtTreeBox tree(&window_);
    tree.Append("10000000.jpg");
    tree.Append("10000001.jpg");
    EXPECT_EQ(tree.Count(), 2);
    EXPECT_EQ(tree.Text(1), "10000001.jpg");
    EXPECT_EQ(tree.Tick(0), 0) << "entries start without a tick";
    tree.SetAllTicks(true);
    EXPECT_EQ(tree.Tick(0) + tree.Tick(1), 2);
    tree.SetTick(0, false);
    EXPECT_EQ(tree.Tick(0), 0);
    EXPECT_EQ(tree.Tick(1), 1);
    EXPECT_EQ(tree.Tick(5), 0);
    EXPECT_TRUE(tree.Text(5).empty());
}

// A card of a hundred thousand photos: the list is laid out once per batch of entries
// rather than once per entry, and the status bar's counts are kept rather than walked.
TEST_F(WindowRuntime, TreeBoxAppendsAtScaleLaidOutPerBatchWithItsCountsKept) {
    // Layouts() counts layout passes. The bound of kEntries / 10 = 300 passes for 3000 entries
    // means ten or more entries per pass on average, even though processEvents after every Append
    // gives the list a chance to lay out each time.
    QtTreeBox tree(&window_);
    tree.resize(200, 400);
    window_.show();
    constexpr int kEntries = 3000;
    const int layoutsBefore = tree.Layouts();
    int marked = 0;
    for (int i = 0; i < kEntries; ++i) {
        tree.Append(std::to_string(i) + ".jpg");
        // Every seventh index from 0 through 2996 is marked, which is 429 entries, and marked
        // keeps that count.
        if (i % 7 == 0) {
            tree.MarkDamaged(i, Message("x"));
            ++marked;
        }
        // The scan lets the window's events run after every photo it lists.
        QCoreApplication::processEvents();
    }
    EXPECT_LT(tree.Layouts() - layoutsBefore, kEntries / 10) << "laid out per entry";
    EXPECT_EQ(tree.Count(), kEntries);
    EXPECT_EQ(tree.Text(kEntries - 1), std::to_string(kEntries - 1) + ".jpg") << "an entry not shown yet is there";
    EXPECT_EQ(tree.DamagedCount(), marked);
    // Index 7 was marked damaged (7 % 7 == 0), so joining it moves it out of the damaged count.
    // Index 8 was not, so joined rises by two while damaged falls by only one.
    tree.MarkJoined(7, Message("y"));
    tree.MarkJoined(8, Message("y"));
    EXPECT_EQ(tree.DamagedCount(), marked - 1);
    EXPECT_EQ(tree.JoinedCount(), 2);
    tree.SetAllTicks(true);
    EXPECT_EQ(tree.TickedCount(), kEntries);
    tree.SetTick(3, false);
    EXPECT_EQ(tree.TickedCount(), kEntries - 1);
    // As a click in the list does, behind the program's back.
    tree.topLevelItem(4)->setCheckState(0, Qt::Unchecked);
    EXPECT_EQ(tree.TickedCount(), kEntries - 2);
    tree.Clear();
    EXPECT_EQ(tree.DamagedCount() + tree.JoinedCount() + tree.TickedCount(), 0);
}

// An index with no entry leaves no current entry, read back as -1, instead of keeping entry 1.
TEST_F(WindowRuntime, TreeBoxCurrentEntryIgnoresIndicesWithoutEntry) {
    QtTreeBox tree(&window_);
    tree.Append("a.jpg");
    tree.Append("b.jpg");
    tree.SetCurrentIndex(1);
    EXPECT_EQ(tree.CurrentIndex(), 1);
    tree.SetCurrentIndex(999999);
    EXPECT_EQ(tree.CurrentIndex(), -1);
    tree.Clear();
    EXPECT_EQ(tree.Count(), 0);
}

// The picture is fitted inside 488 × 392 without enlarging. 2000 × 1000 is limited by its width:
// 488 / 2000 = 0.244, so the height is 244. 40 × 30 already fits and stays as it is. 600 × 3000 is
// limited by its height: 392 / 3000 × 600 = 78.4, giving a width of 78.
TEST_F(WindowRuntime, PictureBoxShowsScaledPicturesAndClearsOnEmptyBytes) {
    QtPictureBox box(&window_);
    box.resize(488, 392);
    box.SetPicture(testing::MakeJpeg(2000, 1000));
    ASSERT_TRUE(box.HasPicture());
    EXPECT_EQ(box.pixmap().width(), 488) << "scaled down to fit";
    EXPECT_EQ(box.pixmap().height(), 244) << "aspect ratio kept";
    EXPECT_TRUE(box.Notice().empty());
    box.SetPicture(ByteSet{});
    EXPECT_FALSE(box.HasPicture());
    EXPECT_TRUE(box.Notice().empty()) << "empty bytes clear the box";
    box.SetPicture(testing::MakeJpeg(40, 30));
    EXPECT_EQ(box.pixmap().width(), 40) << "small pictures are not enlarged";
    box.SetPicture(testing::MakeJpeg(600, 3000, {.progressive = true}));
    EXPECT_EQ(box.pixmap().size(), QSize(78, 392)) << "tall pictures fit the height";
}

// Each refused sample is a header declaring 32768 × 32768, a progressive JPEG rewritten to 3000
// scans, or bytes that are no JPEG. Each is given after a shown photo and again after a photo
// replaced the notice. It must come back within 5 s each time, with its notice and no picture, so
// neither the picture nor the notice carries over from the previous call.
TEST_F(WindowRuntime, PictureBoxSaysWhyItCannotPreviewInsteadOfFreezing) {
    QtPictureBox box(&window_);
    box.resize(488, 392);
    const ByteSet progressive = testing::MakeJpeg(64, 64, {.progressive = true});
    const struct {
        ByteSet bytes;
        const char* notice;
    } refused[] = {{testing::WithFrameSize(progressive, 32768, 32768), "无法预览：图片太大"},
                   {testing::WithScanCount(progressive, 3000), "无法预览：扫描次数过多"},
                   {BytesOf("not a picture"), "无法预览：不是可以解码的 JPEG"}};
    const ByteSet photo = testing::MakeJpeg(300, 200);
    for (const auto& sample : refused) {
        box.SetPicture(photo);
        ASSERT_TRUE(box.HasPicture());
        const auto start = std::chrono::steady_clock::now();
        box.SetPicture(sample.bytes);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5)) << sample.notice;
        EXPECT_EQ(box.Notice(), sample.notice);
        EXPECT_FALSE(box.HasPicture()) << sample.notice << ": the text replaces the picture";
        box.SetPicture(photo);
        EXPECT_TRUE(box.HasPicture());
        EXPECT_TRUE(box.Notice().empty()) << sample.notice << ": a picture replaces the text";
        box.SetPicture(sample.bytes);
        EXPECT_FALSE(box.HasPicture()) << sample.notice << ": the same text again after a picture";
        EXPECT_EQ(box.Notice(), sample.notice);
    }
}

// Only the first half of the bytes of a 1200 × 800 JPEG is given. It still scales to 488 × 325
// (800 × 488 / 1200 = 325.3). The decoded top differs from the grey fill, while a row near the
// bottom, which lies past the bytes given, is that grey.
TEST_F(WindowRuntime, PictureBoxShowsWhatATruncatedPhotoHolds) {
    QtPictureBox box(&window_);
    box.resize(488, 392);
    const ByteSet photo = testing::MakeJpeg(1200, 800);
    box.SetPicture(ByteView(photo).first(photo.size() / 2));
    ASSERT_TRUE(box.HasPicture());
    EXPECT_EQ(box.pixmap().size(), QSize(488, 325));
    const QImage shown = box.pixmap().toImage();
    EXPECT_NE(shown.pixelColor(244, 10), QColor(128, 128, 128)) << "the top is the photo";
    EXPECT_EQ(shown.pixelColor(244, 320), QColor(128, 128, 128)) << "the bottom is libjpeg's grey";
}

// The width and height come from the JPEG bytes given, and empty bytes reset the width to 0.
TEST_F(WindowRuntime, MeasuringControlMeasuresWithTheValidatorsUnit) {
    MeasuringControl control;
    control.SetPictureData(testing::MakeJpeg(31, 12));
    EXPECT_EQ(control.PictureWidth(), 31);
    EXPECT_EQ(control.PictureHeight(), 12);
    control.SetPictureData(ByteSet{});
    EXPECT_EQ(control.PictureWidth(), 0);
}

// The image given on the command line is the drive a scan reads unless the user picks another.
TEST_F(WindowRuntime, DriveBoxStartsOnTheFirstImageNamedAndKnowsEachSourceByteForByte) {
    // The second name holds a newline and a 0xFF byte, so the source role must hold the path byte
    // for byte and not as decoded text.
    testing::ScratchDir dir;
    const std::string earlier = dir.File("earlier.img");
    const std::string named = dir.File("named\n\xFF.img");
    for (const std::string& image : {earlier, named}) testing::SizeFile(image, 4096);
    // A letter is bound to its device for the life of the process, so the image listed before the named one
    // is this.
    setenv(kImagesVariable, EncodeImageList({earlier}).c_str(), 1);
    UseDiscoveredDriveTable();
    ListVolumes();
    setenv(kImagesVariable, EncodeImageList({named}).c_str(), 1);
    setenv(kExtraImagesVariable, EncodeImageList({earlier}).c_str(), 1);
    // The box is built, and LetterOfFirstImage read, while both variables are set: named is the
    // first image, and earlier is listed only as extra.
    QtDriveBox box(&window_);
    const std::optional<std::string> letter = LetterOfFirstImage();
    // The environment and table are restored before any skip, so a skipped test leaves no variable
    // set for later tests.
    unsetenv(kImagesVariable);
    unsetenv(kExtraImagesVariable);
    UseDiscoveredDriveTable();
    if (!letter) GTEST_SKIP() << "no letters left for images";

    EXPECT_EQ(box.SelectedLetter(), *letter);
    // The earlier image already had a letter, so its entry comes before the named one. A box that
    // simply picked the first drive would fail this check.
    EXPECT_GT(box.currentIndex(), box.findData(QByteArray::fromStdString(earlier), kDriveSourceRole))
        << "not simply the first drive listed";
    EXPECT_EQ(box.currentData(kDriveSourceRole).toByteArray().toStdString(), named);
}

}  // namespace
}  // namespace velkor

// The Qt window's own side, offscreen: its widgets' places, names, menus and sizes, its
// application's lifecycle, closing inside every nested loop, and the disks of Linux itself.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <QAbstractItemView>
#include <QAction>
#include <QFileDialog>
#include <QMessageBox>
#include <QMouseEvent>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <cstdio>
#include <thread>
#include <future>
#include <utility>

#include "carving/candidate_validation.h"
#include "carving/scan_engine.h"
#include "device/scan_state.h"
#include "device/raw_reader.h"
#include "platform/drive/drive_table.h"
#include "platform/files/files.h"
#include "platform/files/image_list.h"
#include "platform/save_target/directory_lock.h"
#include "platform/window/window_runtime_qt.h"
#include "shell/main_window.h"
#include "tests/support/qt_support.h"
#include "tests/support/test_support.h"
#include "tests/support/window_on_card.h"

namespace velkor {
namespace {

using testing::MakeJpeg;
using testing::ModalAnswerer;
using testing::ScratchDir;

class Window : public testing::WindowOnCard {
protected:
    // Each test starts from a window opened over card.img; a scan of it is expected to find three
    // photos, and the drive to hold 4000 sectors.
    void SetUp() override { OpenOnCard("card.img"); }

    // Searches every QAction under the window by its visible text, so a menu entry is found
    // wherever it sits. A missing text records a non-fatal failure naming it and returns nullptr.
    QAction* Action(const char* text) const {
        for (QAction* action : Widget().findChildren<QAction*>()) {
            if (action->text() == QString::fromUtf8(text)) return action;
        }
        ADD_FAILURE() << "no action " << text;
        return nullptr;
    }
    // Reads back the k-th saved picture, whose file name is 10000000 plus its index: k = 2 reads
    // 10000002.jpg.
    ByteSet Saved(const ScratchDir& dir, int k) const {
        return ReadWholeFile(dir.File(std::to_string(10000000 + k) + ".jpg"));
    }
};

TEST_F(Window, HasEveryControlAtItsPlaceWithItsName) {
    EXPECT_EQ(Widget().windowTitle(), "Velkor v1.4（Ostrand）");
    // Each entry pairs an objectName with its expected QRect of x, y, width and height; Find looks
    // the widget up by that name, so a renamed control fails the ASSERT before its geometry is
    // compared.
    const struct {
        const char* name;
        QRect geometry;
    } controls[] = {{"驱动器框1", {5, 8, 139, 22}},    {"按钮1", {148, 8, 56, 24}},   {"按钮3", {214, 8, 56, 24}},
                    {"进度条1", {288, 8, 232, 22}},    {"透明标签1", {526, 8, 103, 22}}, {"树型框1", {5, 40, 139, 392}},
                    {"图片框1", {145, 40, 488, 392}},  {"状态条1", {0, 435, 634, 20}},  {"代码编辑框1", {504, 56, 56, 272}},
                    {"目录编辑框1", {288, 472, 72, 24}}, {"动画物体1", {150, 703, 1, 1}}};
    for (const auto& control : controls) {
        QWidget* widget = Find<QWidget>(control.name);
        ASSERT_NE(widget, nullptr);
        EXPECT_EQ(widget->geometry(), control.geometry) << control.name;
    }
    EXPECT_EQ(Find<QPushButton>("按钮1")->text(), "扫描");
    EXPECT_EQ(Find<QPushButton>("按钮3")->text(), "保存");
    EXPECT_FALSE(Find<QWidget>("代码编辑框1")->isVisible());
    // 目录编辑框1 may exist, but no part of its visible region may fall inside the central widget's
    // rectangle.
    EXPECT_FALSE(Find<QWidget>("目录编辑框1")->visibleRegion().intersects(Widget().centralWidget()->rect()));
    EXPECT_EQ(Find<QTimer>("时钟1")->interval(), 200);
    EXPECT_EQ(Find<QComboBox>("驱动器框1")->font().pixelSize(), 14);
    // The box starts on drive C, and the scan state already holds that drive's 4000 sectors
    // without any click.
    EXPECT_EQ(Find<QtDriveBox>("驱动器框1")->SelectedLetter(), "C");
    EXPECT_EQ(TheScanState().DeviceSectors, 4000) << "the created step selects the drive";
}

TEST_F(Window, MenusOfferTheRecoverCommandsAndAPlainAbout) {
    QStringList menus;
    // Collects the top-level menu titles in menu-bar order, so the comparison checks their order
    // as well as their names.
    for (QAction* action : Widget().menuBar()->actions()) menus << action->text();
    EXPECT_EQ(menus, (QStringList{"恢复", "关于"}));
    EXPECT_EQ(Action("全选")->shortcut(), QKeySequence(QStringLiteral("Ctrl+A")));
    // 反选 only has to have some shortcut; its key is not pinned.
    EXPECT_FALSE(Action("反选")->shortcut().isEmpty());
    EXPECT_EQ(Action("退出")->shortcut(), QKeySequence(QStringLiteral("Ctrl+Q")));
    // The About box goes through the modal answerer, which records it instead of blocking; its
    // text must carry no link.
    Action("关于我们")->trigger();
    ASSERT_EQ(answerer_.messages.size(), 1u);
    EXPECT_FALSE(answerer_.messages[0].text.contains("http"));
}

TEST_F(Window, RightClickOnTheTreePopsUpTheRecoverMenu) {
    QString popped;
    // The timer fires inside whatever loop shows the menu, takes the active popup's title and
    // closes it, so the emit can return without anyone dismissing the menu.
    QTimer watcher;
    QObject::connect(&watcher, &QTimer::timeout, [&] {
        if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
            popped = menu->title();
            menu->close();
        }
    });
    watcher.start(2);
    emit Tree().customContextMenuRequested(QPoint(10, 10));
    EXPECT_EQ(popped, "恢复");
}
TEST_F(Window, SelectingAnEntryPreviewsIt) {
    Scan();
    Tree().setCurrentItem(Tree().topLevelItem(2));
    // After a scan, choosing the third entry loads its picture into 图片框1 at its own 100 × 60 size.
    EXPECT_EQ(Find<QtPictureBox>("图片框1")->pixmap().size(), QSize(100, 60));
}

// The entry chosen is told of in the status bar as a photo manager tells of a photo, and
// its tooltip says the same.
TEST_F(Window, SelectingAnEntryTellsWhatItIsInTheStatusBarAndItsTooltip) {
    Scan();
    Tree().setCurrentItem(Tree().topLevelItem(2));
    const QString status = Find<QLabel>("状态条1.2")->text();
    // The text joins the file name, the pixel size and the size in KB with full-width punctuation.
    EXPECT_EQ(status.toStdString(), "10000002.jpg：100 × 60，5 KB");
    EXPECT_EQ(Tree().topLevelItem(2)->toolTip(0), status);
}

// The completion box of a scan shows over a window that is done with the scan: its button
// reads "扫描" and its status bar counts the photos, not the read speed or the time left.
TEST_F(Window, TheScansCompletionBoxShowsOverAWindowDoneWithTheScan) {
    // An application-wide event filter sees the Show of the completion QMessageBox while Scan is
    // still inside the scan, and records the scan button's caption and the status text at that
    // moment; only the first box is taken, since button stays empty until then.
    struct AtTheBox : QObject {
        QString button;
        QString status;
        QPushButton* scan = nullptr;
        QLabel* results = nullptr;
        bool eventFilter(QObject* watched, QEvent* event) override {
            if (event->type() == QEvent::Show && qobject_cast<QMessageBox*>(watched) != nullptr && button.isEmpty()) {
                button = scan->text();
                status = results->text();
            }
            // Returning false lets every event go on to its widget unchanged.
            return false;
        }
    } seen;
    seen.scan = Find<QPushButton>("按钮1");
    seen.results = Find<QLabel>("状态条1.2");
    qApp->installEventFilter(&seen);
    Scan();
    // The filter is removed before seen goes out of scope, so the application never holds a
    // pointer to a destroyed object.
    qApp->removeEventFilter(&seen);
    EXPECT_EQ(seen.button.toStdString(), "扫描");
    EXPECT_EQ(seen.status.toStdString(), "找到 3 张照片，已勾选 3 张");
}

// The percentage label holds its widest texts whole, in either language.
TEST_F(Window, ThePercentageLabelHoldsItsWidestTextsInEitherLanguage) {
    const QLabel* label = Find<QLabel>("透明标签1");
    for (const char* language : {"en", "zh_CN"}) {
        // The language is switched before Words::tr runs, so each text is translated into the
        // language being measured.
        ASSERT_TRUE(UseLanguage(language));
        for (const Message& text : {Message("100.00%"), Words::tr("完成"), Words::tr("拼接 %1/%2").Arg(999).Arg(999)}) {
            // Each text is measured in the label's own font against its contents width, which
            // excludes margins; 999/999 is the widest count tried.
            EXPECT_LE(label->fontMetrics().horizontalAdvance(QString::fromStdString(text.Utf8())), label->contentsRect().width())
                << language << ": " << text.Utf8();
        }
    }
}

// A double click on Scan is two clicks 120 ms apart: the second is no Stop. A Stop
// pressed later ends in a warning that says where the scan stopped, never "扫描完成".
TEST_F(Window, ADoubleClickOnScanIsNoStopButALaterClickIs) {
    auto* scan = Find<QPushButton>("按钮1");
    // Posts a press, or a double-click press, then a release at (10, 10) through the event queue,
    // so they are delivered by whichever loop is running, the scan's own included.
    const auto postClick = [scan](bool asDoubleClick) {
        const QPointF at(10, 10);
        const QEvent::Type press = asDoubleClick ? QEvent::MouseButtonDblClick : QEvent::MouseButtonPress;
        for (const QEvent::Type type : {press, QEvent::MouseButtonRelease}) {
            QCoreApplication::postEvent(
                scan, new QMouseEvent(type, at, scan->mapToGlobal(at), Qt::LeftButton,
                                      type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier));
        }
    };
    // The bandwidth limit keeps the scan running while the later clicks arrive.
    SimulateBandwidth(image_, 1'500'000);  // the card takes more than a second
    postClick(false);
    // The double-click press comes 120 ms after the first click, during the scan; the scan must
    // still finish normally with all three entries.
    QTimer::singleShot(120, scan, [&] { postClick(true); });
    ASSERT_TRUE(testing::RunEventsUntil([&] { return !answerer_.messages.empty(); }));
    EXPECT_EQ(answerer_.Count("扫描完成"), 1) << answerer_.messages[0].text.toStdString();
    EXPECT_EQ(Tree().Count(), 3);
    // Clearing the recorded boxes makes the next wait stop at a new box.
    answerer_.messages.clear();

    postClick(false);
    // A plain second click 700 ms later is taken as Stop.
    QTimer::singleShot(700, scan, [&] { postClick(false); });
    ASSERT_TRUE(testing::RunEventsUntil([&] { return !answerer_.messages.empty(); }));
    // The bandwidth limit is lifted before the checks so nothing after this is slowed.
    ClearInjectedFaults();
    EXPECT_EQ(answerer_.messages[0].icon, QMessageBox::Warning);
    EXPECT_TRUE(answerer_.messages[0].text.contains("扫描已停止")) << answerer_.messages[0].text.toStdString();
    EXPECT_EQ(scan->text(), "扫描");
    // After a stop the percentage label must not read 完成.
    EXPECT_NE(Find<QLabel>("透明标签1")->text(), "完成");
}

TEST_F(Window, TheDriveBoxTellsTheSizeInTheStatusBarsUnits) {
    const QString box = Find<QtDriveBox>("驱动器框1")->currentText();
    // The box ends with the size in parentheses as SizeText gives it for 4000 sectors of 512
    // bytes, the same function the status bar uses.
    EXPECT_TRUE(box.endsWith(QString::fromStdString("(" + SizeText(4000 * 512) + ")"))) << box.toStdString();
}

// A long scan of a slow drive tells its read speed and the time left in the status bar;
// a save tells the files saved. The progress bar and its label stay as they are.
TEST_F(Window, ASlowScanTellsItsSpeedAndTimeLeftAndASaveTheFilesSaved) {
    // The old window is dropped before the image grows, so that the new window, which selects the
    // drive when created, measures the larger size.
    window_.reset();
    // The image is four times kChunkBytes long, enough reading for the speed estimate to appear.
    testing::SizeFile(image_, 4 * kChunkBytes);
    window_ = std::make_unique<MainWindow>();
    window_->Form().Show();
    SimulateBandwidth(image_, 100'000'000);
    auto* results = Find<QLabel>("状态条1.2");
    std::vector<std::string> seen;
    QTimer watch;
    // Samples the status text every 50 ms; the timer keeps firing while Scan runs, so the samples
    // cover the scan's progress.
    QObject::connect(&watch, &QTimer::timeout, [&] { seen.push_back(results->text().toStdString()); });
    watch.start(50);
    Scan();
    ClearInjectedFaults();
    watch.stop();
    // True if any sample contains the fragment.
    const auto told = [&](const char* what) {
        return std::any_of(seen.begin(), seen.end(), [&](const std::string& text) { return text.find(what) != std::string::npos; });
    };
    EXPECT_TRUE(told("正在估算读取速度"));
    EXPECT_TRUE(told(" MB/s，还需约 ")) << "the speed and the time left, once a second of reading has passed";
    const testing::ScratchDir target;
    Save(target.Path());
    // rfind from position 0 checks that the text starts with the prefix; the rest of the text is
    // not pinned.
    EXPECT_EQ(results->text().toStdString().rfind("已保存 3 / 3 张", 0), 0u) << results->text().toStdString();
    // Within 2000 ms after the save, the status bar goes back to the count of found and ticked
    // photos.
    EXPECT_TRUE(testing::RunEventsUntil([&] { return results->text() == "找到 3 张照片，已勾选 3 张"; }, 2000));
}

TEST_F(Window, TheDriveListShowsEveryLineWhole) {
    auto* drives = Find<QtDriveBox>("驱动器框1");
    // A 60-character file name gives the second drive a list line longer than the closed box.
    const std::string longName = media_.File(std::string(60, 'n') + ".img");
    testing::SizeFile(longName, 2000 * 512);
    // Disks are given by number with their source, then the letters on them: here C on disk 0 and
    // D on disk 1.
    ArrangeDriveTable({{0, image_}, {1, longName}}, {{.letter = "C", .source = image_, .diskNumber = 0},
                                                     {.letter = "D", .source = longName, .diskNumber = 1}});
    drives->Refresh();
    ASSERT_EQ(drives->count(), 2);
    EXPECT_GE(drives->view()->minimumWidth(), drives->fontMetrics().horizontalAdvance(drives->itemText(1)))
        << "the open list is wide enough for the longest line";
    EXPECT_LT(drives->width(), drives->fontMetrics().horizontalAdvance(drives->itemText(1)))
        << "the closed box is narrower, so its text has to be shortened";
}

TEST_F(Window, ExitAnsweredNoChangesNothingAndYesCloses) {
    Scan();
    // One entry is unticked so the test can see that a No leaves the ticks as they were.
    Tree().SetTick(0, false);
    // The answerer gives No to the next question box.
    answerer_.answer = QMessageBox::No;
    Action("退出")->trigger();
    ASSERT_EQ(answerer_.messages.size(), 1u);
    EXPECT_EQ(answerer_.messages[0].text, "确认退出程序？");
    EXPECT_EQ(answerer_.messages[0].title, "确认退出");
    EXPECT_EQ(answerer_.messages[0].icon, QMessageBox::Question);
    EXPECT_TRUE(window_->Form().IsOpen());
    EXPECT_EQ(Tree().Count(), 3);
    EXPECT_EQ(Tree().Tick(0), 0);
    answerer_.answer = QMessageBox::Yes;
    Action("退出")->trigger();
    // The close may finish through the event loop, so the test waits for it.
    EXPECT_TRUE(testing::RunEventsUntil([&] { return !window_->Form().IsOpen(); }));
}

TEST(WindowLifecycle, ClosingTheWindowEndsItWithoutAQuestion) {
    ASSERT_TRUE(BindWindowRuntime());
    ModalAnswerer answerer;
    // The single shot is queued before OpenMainWindow, which returns only once the window has
    // ended; after that the global window is null and no box was asked.
    QTimer::singleShot(50, [] { TheMainWindow()->Form().Close(); });
    OpenMainWindow();
    EXPECT_EQ(TheMainWindow(), nullptr);
    EXPECT_TRUE(answerer.messages.empty());
}

TEST(WindowLifecycle, ImagesThatCannotBeOfferedAreToldWhenTheWindowOpens) {
    ASSERT_TRUE(BindWindowRuntime());
    ScratchDir dir;
    const std::string missing = dir.File("missing.img");
    // The image list names a missing file and a directory; neither can be offered as a drive, and
    // both must be named in a single warning when the window opens.
    setenv(kImagesVariable, EncodeImageList({missing, dir.Path()}).c_str(), 1);
    UseDiscoveredDriveTable();
    ModalAnswerer answerer;
    QTimer::singleShot(300, [] { TheMainWindow()->Form().Close(); });
    OpenMainWindow();
    // The variable is unset before the checks so that a failing ASSERT does not leave it set for
    // later tests.
    unsetenv(kImagesVariable);
    ASSERT_EQ(answerer.messages.size(), 1u);
    const QString text = answerer.messages[0].text;
    EXPECT_EQ(answerer.messages[0].icon, QMessageBox::Warning);
    EXPECT_TRUE(text.contains(QString::fromStdString(missing))) << text.toStdString();
    // The missing file is reported with the system text for ENOENT.
    EXPECT_TRUE(text.contains(std::strerror(ENOENT))) << text.toStdString();
    EXPECT_TRUE(text.contains(QString::fromStdString(dir.Path()))) << "the directory too: " << text.toStdString();
}

// The real window, opened the way the library opens it, closed by a real close
// event at one moment of a person's use; each moment is tried many times, since a
// close that frees the window under a running loop does not crash every time.
class CloseAtAnyMoment : public ::testing::Test {
protected:
    static constexpr int kRuns = 20;
    // 300000 sectors; with pictures at sectors 100 and 600 and at 200100, two lie in the first
    // 100000 sectors and one in the last.
    static constexpr std::int64_t kSectors = 3 * 100000;
    static constexpr std::chrono::seconds kLongestRun{60};

    // Binding once serves the whole suite, since every test here opens the window through
    // OpenMainWindow.
    static void SetUpTestSuite() { ASSERT_TRUE(BindWindowRuntime()); }

    void SetUp() override {
        image_ = media_.File("card.img");
        testing::SizeFile(image_, kSectors * 512);
        // Pictures in the first and the last chunk, so a scan closed at its first
        // picture still has most of the card ahead of it.
        for (const std::int64_t sector : {100, 600, 2 * 100000 + 100}) {
            // The same seeded picture goes at each sector, multiplied by 512 into a byte offset:
            // sector 600 starts at byte 307200.
            testing::PlaceBytes(image_, sector * 512, testing::PadJpegTo(MakeJpeg(80, 60, {.seed = 7}), 10 * 512));
        }
        testing::UseImageAsDriveC(image_, kSectors);
    }
    // The discovered drive table is restored so the next test does not see the image as drive C.
    void TearDown() override { UseDiscoveredDriveTable(); }

    // Opens the window, lets step drive it every two milliseconds until it closes the
    // window, and returns how long the window stayed open after the close.
    std::chrono::milliseconds Run(const std::function<void(QtMainForm&)>& step) {
        // closedAt records the first step that found the window hidden; the default time point
        // means not yet.
        std::chrono::steady_clock::time_point closedAt{};
        QTimer driver;
        QObject::connect(&driver, &QTimer::timeout, [&] {
            MainWindow* opened = TheMainWindow();
            // Steps are skipped before the window exists and after it is closed, so step only ever
            // gets an open window.
            if (opened == nullptr || !opened->Form().IsOpen()) return;
            QtMainForm& window = QtWindowOf(opened->Form());
            step(window);
            if (!window.isVisible() && closedAt == std::chrono::steady_clock::time_point{}) {
                closedAt = std::chrono::steady_clock::now();
            }
        });
        driver.start(2);
        // A close some nested loop never answers would hold the suite until ctest's limit:
        // past kLongestRun the case fails by name and the suite ends.
        std::promise<void> returned;
        // The thread waits on the future: set_value after OpenMainWindow releases it at once;
        // otherwise, after 60 s it prints the test's name and ends the process with _Exit, which
        // runs no destructors or atexit handlers, since the main thread is stuck in a loop.
        std::thread watch([ended = returned.get_future()] {
            if (ended.wait_for(kLongestRun) == std::future_status::ready) return;
            const ::testing::TestInfo* running = ::testing::UnitTest::GetInstance()->current_test_info();
            std::fprintf(stderr, "%s.%s: the window was still open %lld s after it started; a close was not answered\n",
                         running->test_suite_name(), running->name(), static_cast<long long>(kLongestRun.count()));
            std::_Exit(3);
        });
        OpenMainWindow();
        // Set before join; otherwise the join would last the full kLongestRun.
        returned.set_value();
        watch.join();
        driver.stop();
        EXPECT_EQ(TheMainWindow(), nullptr) << "the window is gone once it has returned";
        // Time from the close a step first saw to the return of OpenMainWindow.
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - closedAt);
    }

    template <typename T>
    static T* Find(QWidget& window, const char* name) {
        return window.findChild<T*>(QString::fromUtf8(name));
    }
    // A zero-delay single shot queues action for the next pass of whichever event loop runs, and
    // Qt drops it if context is destroyed first.
    static void Later(QObject* context, std::function<void()> action) { QTimer::singleShot(0, context, std::move(action)); }
    // The scan button shows StopCaption only while a scan runs.
    static bool ScanRunning(QWidget& window) { return Find<QPushButton>(window, "按钮1")->text() == ToQString(StopCaption()); }
    // The scan must have been stopped by the close, not have run to the card's end.
    static void ExpectStoppedByTheClose() {
        EXPECT_GT(TheScanState().ScanPosition, TheScanState().DeviceSectors + 100000) << "the close stopped the scan";
    }

    testing::ScratchProgramDirectory programDir_;
    ScratchDir media_;
    std::string image_;
};

TEST_F(CloseAtAnyMoment, RightAfterScanIsClicked) {
    for (int run = 0; run < kRuns; ++run) {
        bool clicked = false;
        Run([&](QtMainForm& window) {
            // std::exchange returns the old value, so only the first step queues the click and the
            // close.
            if (std::exchange(clicked, true)) return;
            // Both queued: the close arrives inside the scan's first round of events.
            Later(&window, [&window] { Find<QPushButton>(window, "按钮1")->click(); });
            Later(&window, [&window] { window.close(); });
        });
        ExpectStoppedByTheClose();
    }
}

TEST_F(CloseAtAnyMoment, WhileAFoundPictureIsSelectedDuringTheScan) {
    for (int run = 0; run < kRuns; ++run) {
        bool clicked = false;
        const auto stayedOpen = Run([&](QtMainForm& window) {
            // The first step only queues the scan click; later steps wait until the running scan
            // has listed a picture.
            if (!std::exchange(clicked, true)) return Later(&window, [&window] { Find<QPushButton>(window, "按钮1")->click(); });
            auto* tree = Find<QtTreeBox>(window, "树型框1");
            if (!ScanRunning(window) || tree->Count() == 0) return;
            // Queued before the selection, the close is delivered by the next loop to run, which
            // may be one that the selection itself starts.
            Later(&window, [&window] { window.close(); });
            tree->SetCurrentIndex(0);
        });
        ExpectStoppedByTheClose();
        // The window must end within 5 s of being hidden.
        EXPECT_LT(stayedOpen, std::chrono::seconds(5));
    }
}

TEST_F(CloseAtAnyMoment, WhileTheFolderChooserIsOpen) {
    for (int run = 0; run < kRuns; ++run) {
        const char* next = "按钮1";
        Run([&](QtMainForm& window) {
            QWidget* modal = QApplication::activeModalWidget();
            // Any message box, such as the scan's completion, is answered OK so the run moves on
            // to the save.
            if (auto* box = qobject_cast<QMessageBox*>(modal)) return box->button(QMessageBox::Ok)->click();
            // With the folder chooser open, the window is closed from inside the chooser's loop.
            if (qobject_cast<QFileDialog*>(modal) != nullptr) {
                window.close();
                return;
            }
            // Nothing is clicked while a scan runs or after both clicks.
            if (next == nullptr || ScanRunning(window)) return;
            // next steps from 按钮1 to 按钮3 to null, so Scan is clicked once and Save once the scan
            // is over; button keeps the old value.
            const char* button = std::exchange(next, std::strcmp(next, "按钮1") == 0 ? "按钮3" : nullptr);
            Later(&window, [&window, button] { Find<QPushButton>(window, button)->click(); });
        });
    }
}

TEST_F(CloseAtAnyMoment, WhileTheCompletionMessageIsShownAndDuringAPreviewAtIdle) {
    for (int run = 0; run < kRuns; ++run) {
        // Odd runs close during a preview; even runs close while the completion box is still
        // shown.
        const bool inPreview = run % 2 == 1;
        bool clicked = false;
        Run([&](QtMainForm& window) {
            if (!std::exchange(clicked, true)) return Later(&window, [&window] { Find<QPushButton>(window, "按钮1")->click(); });
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (box == nullptr) return;
            if (!inPreview) {
                window.close();
                return;
            }
            box->button(QMessageBox::Ok)->click();
            // After OK, one queued step queues the close and then selects the third entry, so the
            // close arrives while that preview is handled.
            Later(&window, [&window] {
                auto* tree = Find<QtTreeBox>(window, "树型框1");
                Later(&window, [&window] { window.close(); });
                tree->setCurrentItem(tree->topLevelItem(2));
            });
        });
    }
}

TEST_F(CloseAtAnyMoment, DuringASave) {
    ScratchDir out;
    for (int run = 0; run < kRuns; ++run) {
        const char* next = "按钮1";
        Run([&](QtMainForm& window) {
            QWidget* modal = QApplication::activeModalWidget();
            if (auto* box = qobject_cast<QMessageBox*>(modal)) return box->button(QMessageBox::Ok)->click();
            if (auto* chooser = qobject_cast<QFileDialog*>(modal)) {
                chooser->setDirectory(QString::fromStdString(out.Path()));
                chooser->selectFile(QString::fromStdString(out.Path()));
                // The accept is queued, so it runs in the chooser's own loop after this step
                // returns; the close is queued one pass further on, so it lands after the accept,
                // during the save.
                QMetaObject::invokeMethod(chooser, "accept", Qt::QueuedConnection);
                Later(&window, [&window] { Later(&window, [&window] { window.close(); }); });
                return;
            }
            if (next == nullptr || ScanRunning(window)) return;
            const char* button = std::exchange(next, std::strcmp(next, "按钮1") == 0 ? "按钮3" : nullptr);
            Later(&window, [&window, button] { Find<QPushButton>(window, button)->click(); });
        });
        // out is shared across runs, so every name it holds after each run must lack .part-.
        for (const std::string& name : testing::NamesIn(out.Path())) {
            EXPECT_EQ(name.find(".part-"), std::string::npos) << "a closed save leaves no temporary: " << name;
        }
    }
}
// A card in a reader that stalls for 20 s while it retries, served through FUSE: every read
// of the card waits, the window's events do not. Choosing a found photo during the stall
// (which lists the drives and reads the card) leaves the window running, and closing it
// ends it at once, with the program directory's lock.
TEST_F(CloseAtAnyMoment, ACardThatStallsHoldsNeitherTheWindowNorItsEnd) {
    // The stall offset is (100000 + 2000) × 512 = 52,224,000 bytes, past the first 100000 sectors
    // that hold two pictures.
    const testing::StallingCard card(image_, std::int64_t{100000 + 2000} * 512, std::chrono::seconds(20));
    // When the FUSE card cannot be set up, Error says why and the test is skipped.
    if (card.Path().empty()) GTEST_SKIP() << card.Error();
    setenv(kImagesVariable, EncodeImageList({card.Path()}).c_str(), 1);
    UseDiscoveredDriveTable();
    std::chrono::steady_clock::time_point listed{};
    std::chrono::steady_clock::time_point lastStep{};
    std::chrono::steady_clock::duration longestGap{};
    // stage runs from 0 to 4: click Scan, see two entries, select one, close; each ++stage inside
    // a condition both advances and yields non-zero, so the branch is taken.
    int stage = 0;
    const auto stayedOpen = Run([&](QtMainForm& window) {
        const auto now = std::chrono::steady_clock::now();
        // Only while the card stalls: before it, the validator's runs hold the window by design.
        if (stage >= 2) longestGap = std::max(longestGap, now - lastStep);
        lastStep = now;
        auto* tree = Find<QtTreeBox>(window, "树型框1");
        if (stage == 0 && ++stage) return Later(&window, [&window] { Find<QPushButton>(window, "按钮1")->click(); });
        // Two entries are the first span's two pictures; listed marks when they appeared.
        if (stage == 1 && tree->Count() == 2 && ++stage) listed = now;
        // By now the scan waits for its second chunk, which the card holds.
        if (stage == 2 && now - listed > std::chrono::milliseconds(300) && ++stage) {
            return Later(&window, [tree] { tree->SetCurrentIndex(0); });
        }
        if (stage == 3 && now - listed > std::chrono::milliseconds(800) && ++stage) window.close();
    });
    unsetenv(kImagesVariable);
    EXPECT_EQ(stage, 4);
    // Once the stall has begun, no step may come more than 300 ms after the previous one.
    EXPECT_LT(longestGap, std::chrono::milliseconds(300)) << "the window waited for the card";
    EXPECT_LT(stayedOpen, std::chrono::seconds(2));
    bool heldElsewhere = false;
    std::string failure;
    // Taking the program directory's lock succeeds only if the ended window has let go of it.
    EXPECT_TRUE(DirectoryLock::TryTake(ScratchLockPath(), heldElsewhere, failure)) << failure;
}

// The chooser asks with its prompt; the bar and its label follow the save; the drive watch
// goes on after a save and after a cancelled one.
TEST_F(Window, ASaveAsksWithItsPromptShowsItsProgressAndKeepsWatchingTheDrives) {
    Scan();
    Tree().SetTick(1, false);
    std::vector<int> bar;
    // Every value the save gives the bar is recorded in order.
    QObject::connect(Find<QProgressBar>("进度条1"), &QProgressBar::valueChanged, [&](int value) { bar.push_back(value); });
    ScratchDir out;
    Save(out.Path());
    // The chooser's title warns against saving to the drive being scanned.
    EXPECT_EQ(answerer_.lastChooserTitle, "请不要保存到当前扫描的盘符 以免覆盖");
    ASSERT_EQ(answerer_.Count("保存完成"), 1);
    EXPECT_EQ(bar, (std::vector<int>{33, 66, 100}));
    EXPECT_EQ(Find<QLabel>("透明标签1")->text(), "100%");
    EXPECT_TRUE(Find<QTimer>("时钟1")->isActive());
    // An empty answer cancels the chooser; 时钟1 must keep running after that too.
    Save("");
    EXPECT_EQ(answerer_.foldersOffered, 2);
    EXPECT_TRUE(Find<QTimer>("时钟1")->isActive());
}

TEST_F(Window, TheDriveBoxFollowsDrivesThatComeAndGoAndMeasuresTheSelectionAgain) {
    auto* drives = Find<QtDriveBox>("驱动器框1");
    ASSERT_EQ(drives->count(), 1);
    const std::string other = media_.File("plugged.img");
    testing::SizeFile(other, 2000 * 512);
    ArrangeDriveTable({{0, image_}, {1, other}}, {{.letter = "C", .source = image_, .diskNumber = 0},
                                                  {.letter = "D", .source = other, .diskNumber = 1}});
    // The drive list changes only as the window's timer rereads the table, so the test waits up to
    // 3 s for it.
    EXPECT_TRUE(testing::RunEventsUntil([&] { return drives->count() == 2; }, 3000)) << "a drive plugged in is listed";
    ASSERT_TRUE(drives->SelectLetter("D"));
    EXPECT_EQ(TheScanState().DeviceSectors, 2000);
    ArrangeDriveTable({{0, image_}}, {{.letter = "C", .source = image_, .diskNumber = 0}});
    EXPECT_TRUE(testing::RunEventsUntil([&] { return drives->count() == 1; }, 3000)) << "a drive pulled out is not";
    // With D gone, the selection returns to C and its 4000 sectors.
    EXPECT_EQ(TheScanState().SelectedDrive, "C") << "the selection moved off the drive that went away";
    EXPECT_EQ(TheScanState().DeviceSectors, 4000);
}

// The block device that holds path, if it has one in /dev.
std::string BlockDeviceHolding(const std::string& path) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) return {};
    // The major and minor numbers of st_dev name the device's link under /sys/dev/block; canonical
    // resolves the link, and its last component names the /dev node.
    const std::string link = "/sys/dev/block/" + std::to_string(major(info.st_dev)) + ":" + std::to_string(minor(info.st_dev));
    std::error_code error;
    const auto resolved = std::filesystem::canonical(link, error);
    // A failed stat, a failed resolve or a missing /dev node each give an empty string, which the
    // caller takes as no block device.
    if (error) return {};
    const std::string device = "/dev/" + resolved.filename().string();
    return std::filesystem::exists(device) ? device : std::string();
}

TEST_F(Window, RefusesToSaveOntoTheDriveBeingRecovered) {
    Scan();
    ScratchDir out;
    const std::string device = BlockDeviceHolding(out.Path());
    if (device.empty()) GTEST_SKIP() << "the temporary directory is not on a block device";
    // Drive C becomes the very device that holds out, so choosing out means saving onto the drive
    // being recovered.
    ArrangeDriveTable({{0, device}}, {{.letter = "C", .source = device, .diskNumber = 0}});
    int offered = 0;
    // The first offer picks out; the second returns empty, which cancels.
    answerer_.chooseFolder = [&] { return ++offered == 1 ? QString::fromStdString(out.Path()) : QString(); };
    Find<QPushButton>("按钮3")->click();
    EXPECT_EQ(offered, 2) << "the user may choose again";
    ASSERT_EQ(answerer_.messages.size(), 1u);
    EXPECT_EQ(answerer_.messages[0].icon, QMessageBox::Warning);
    // out must stay empty: nothing was written to it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(out.Path()), {}), 0);
}

}  // namespace
}  // namespace velkor

// The main form of the Qt window runtime, its menus and its plain controls: buttons,
// labels, the progress bar, the status bar and timers.
#include <QCloseEvent>
#include <QCursor>
#include <QEventLoop>
#include <QFont>
#include <QMenuBar>

#include "platform/window/window_runtime_qt.h"

namespace velkor {
namespace {

// "宋体" where it exists; the CJK fonts Debian ships stand in for it elsewhere.
QFont SongFont() {
    // The families are tried in order, and the first one installed is used.
    QFont font(QStringLiteral("宋体"));
    font.setFamilies({QStringLiteral("宋体"), QStringLiteral("SimSun"), QStringLiteral("WenQuanYi Zen Hei"),
                      QStringLiteral("Noto Sans CJK SC"), QStringLiteral("AR PL UMing CN")});
    font.setPixelSize(14);
    font.setWeight(QFont::Normal);
    return font;
}

// Names the control so it can be found by object name, places it in its parent's coordinates, and
// returns the same pointer so calls can chain.
template <typename Control>
Control* Placed(Control* control, const char* name, Place place) {
    control->setObjectName(QString::fromUtf8(name));
    control->setGeometry(place.left, place.top, place.width, place.height);
    return control;
}

}  // namespace

void QtMenu::AddCommand(const Message& caption, std::string_view shortcut, std::function<void()> chosen) {
    QAction* action = addAction(ToQString(caption), std::move(chosen));
    // QKeySequence parses text such as "Ctrl+S"; an empty shortcut leaves the action without one.
    if (!shortcut.empty()) action->setShortcut(QKeySequence(QString::fromUtf8(shortcut.data(), static_cast<qsizetype>(shortcut.size()))));
}

// exec blocks until the menu closes; a chosen action runs its handler before exec returns.
void QtMenu::PopUp() { exec(QCursor::pos()); }

// Every control is a child of client_, which has a fixed size. Show's sizeHint then covers the
// menu bar plus that client area.
QtMainForm::QtMainForm(const Message& title, int clientWidth, int clientHeight) {
    setWindowTitle(ToQString(title));
    client_ = new QWidget(this);
    client_->setFixedSize(clientWidth, clientHeight);
    setCentralWidget(client_);
}

QtMainForm::~QtMainForm() {
    // Signals are blocked and timers stopped before Qt destroys the children, so no handler runs
    // while the form is being torn down.
    for (QObject* child : findChildren<QObject*>()) child->blockSignals(true);
    for (QtTimer* timer : findChildren<QtTimer*>()) timer->stop();
}

DriveBox& QtMainForm::AddDriveBox(const char* name, Place place, std::function<void()> changed) {
    auto* box = Placed(new QtDriveBox(client_), name, place);
    box->setFont(SongFont());
    // Connecting with this as context drops the handler when the form is destroyed.
    connect(box, &QComboBox::currentIndexChanged, this, std::move(changed));
    return *box;
}

Button& QtMainForm::AddButton(const char* name, Place place, const Message& caption, std::function<void()> clicked) {
    auto* button = Placed(new QtButton(ToQString(caption), client_), name, place);
    connect(button, &QPushButton::clicked, this, std::move(clicked));
    return *button;
}

ProgressBar& QtMainForm::AddProgressBar(const char* name, Place place) {
    auto* bar = Placed(new QtProgressBar(client_), name, place);
    // The range is 0 to 100, the same as the Win32 progress bar uses.
    bar->setRange(0, 100);
    bar->setValue(0);
    bar->setTextVisible(false);
    return *bar;
}

Label& QtMainForm::AddLabel(const char* name, Place place) {
    auto* label = Placed(new QtLabel(client_), name, place);
    // The label paints no background, so whatever lies behind it shows through.
    label->setAttribute(Qt::WA_TranslucentBackground);
    label->setFont(SongFont());
    return *label;
}

TreeBox& QtMainForm::AddTreeBox(const char* name, Place place, std::function<void()> currentChanged,
                                std::function<void()> contextMenu) {
    auto* tree = Placed(new QtTreeBox(client_), name, place);
    tree->setFont(SongFont());
    connect(tree, &QTreeWidget::currentItemChanged, this, std::move(currentChanged));
    connect(tree, &QWidget::customContextMenuRequested, this, std::move(contextMenu));
    return *tree;
}

PictureBox& QtMainForm::AddPictureBox(const char* name, Place place) {
    return *Placed(new QtPictureBox(client_), name, place);
}

// The status bar is a plain widget. Fields added later are placed inside it in its own
// coordinates; before AddStatusBar runs, they go on the client area.
void QtMainForm::AddStatusBar(const char* name, Place place) { statusBar_ = Placed(new QWidget(client_), name, place); }

Label& QtMainForm::AddStatusField(const char* name, Place withinBar) {
    return *Placed(new QtLabel(statusBar_ != nullptr ? statusBar_ : client_), name, withinBar);
}

TextStore& QtMainForm::AddTextStore(const char* name, Place place) {
    auto* store = Placed(new QtTextStore(client_), name, place);
    // A text store only holds text, so it stays hidden; the measuring control below is hidden in
    // the same way.
    store->hide();
    return *store;
}

DirectoryEditBox& QtMainForm::AddDirectoryEditBox(const char* name, Place place) {
    return *Placed(new QtDirectoryEditBox(client_), name, place);
}

MeasuringControl& QtMainForm::AddMeasuringControl(const char* name, Place place) {
    auto* control = Placed(new QtMeasuringControl(client_), name, place);
    control->hide();
    return *control;
}

Timer& QtMainForm::AddTimer(const char* name, int interval, std::function<void()> tick) {
    // The timer belongs to the form, so the destructor's findChildren reaches it. It is not
    // started here.
    auto* timer = new QtTimer(this);
    timer->setObjectName(QString::fromUtf8(name));
    timer->setInterval(interval);
    connect(timer, &QTimer::timeout, this, std::move(tick));
    return *timer;
}

Menu& QtMainForm::AddMenu(const char* name, const Message& caption) {
    auto* menu = new QtMenu(ToQString(caption), menuBar());
    menu->setObjectName(QString::fromUtf8(name));
    menuBar()->addMenu(menu);
    return *menu;
}

void QtMainForm::Show() {
    // Fixing the size to sizeHint keeps the user from resizing the form.
    setFixedSize(sizeHint());
    show();
}

// Runs a nested event loop that only closeEvent ends. ApplicationModal blocks every other window
// meanwhile. The zero-delay singleShot runs shown only after loop.exec has started. running_
// points at the local loop just while it runs.
void QtMainForm::RunUntilClosed(std::function<void()> shown) {
    QEventLoop loop;
    running_ = &loop;
    setWindowModality(Qt::ApplicationModal);
    Show();
    QTimer::singleShot(0, this, std::move(shown));
    loop.exec();
    running_ = nullptr;
}

void QtMainForm::closeEvent(QCloseEvent* event) {
    // The closing handler runs first, and the close is then always accepted.
    if (closing_) closing_();
    event->accept();
    if (running_ != nullptr) running_->quit();
}

std::unique_ptr<MainForm> MakeMainForm(const Message& title, int clientWidth, int clientHeight) {
    return std::make_unique<QtMainForm>(title, clientWidth, clientHeight);
}

// A reference dynamic_cast throws std::bad_cast when form is not a QtMainForm.
QtMainForm& QtWindowOf(MainForm& form) { return dynamic_cast<QtMainForm&>(form); }

}  // namespace velkor

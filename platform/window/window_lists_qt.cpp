// The drive box and the tree of the Qt window runtime.
#include <QAbstractItemView>
#include <QSignalBlocker>
#include <QStyleOptionComboBox>
#include <QStylePainter>
#include <algorithm>
#include <chrono>
#include <utility>

#include "platform/drive/drive_table.h"
#include "platform/window/window_runtime_qt.h"

namespace velkor {
namespace {

// CurrentIndex returns this when the tree has no current item.
constexpr int kNoEntry = -1;
// How long an appended entry waits for the ones after it before the list shows them.
constexpr std::chrono::milliseconds kShowAppendedAfter{100};

}  // namespace

QtDriveBox::QtDriveBox(QWidget* parent) : QComboBox(parent) { ListFirstImage(); }

// The letter of each volume is stored as the item's user data, which SelectedLetter reads and
// SelectLetter searches, and its source is stored under kDriveSourceRole. Signals are blocked
// while the list is emptied and refilled, so listeners get no change notice for each item.
void QtDriveBox::ShowVolumes(const std::vector<VolumeInfo>& volumes, const std::string& keep) {
    const QSignalBlocker quiet(this);
    clear();
    for (const VolumeInfo& volume : volumes) {
        addItem(QString::fromStdString(LineOf(volume)), QString::fromStdString(volume.letter));
        setItemData(count() - 1, QByteArray::fromStdString(volume.source), kDriveSourceRole);
    }
    if (!keep.empty()) SelectLetter(keep);
    // The open list shows every line whole, however narrow the box.
    int widest = width();
    // The open list is as wide as the widest line plus 24 pixels, and never narrower than the box.
    // For example, a box 120 wide with a longest line of 200 gives 224.
    for (int i = 0; i < count(); ++i) widest = std::max(widest, fontMetrics().horizontalAdvance(itemText(i)) + 24);
    view()->setMinimumWidth(widest);
}

// The frame is drawn first. The label is then drawn with the current text shortened in the middle
// to fit the edit field, so both ends of a long line stay visible.
void QtDriveBox::paintEvent(QPaintEvent*) {
    QStylePainter painter(this);
    QStyleOptionComboBox option;
    initStyleOption(&option);
    painter.drawComplexControl(QStyle::CC_ComboBox, option);
    const QRect textArea = style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this);
    option.currentText = fontMetrics().elidedText(option.currentText, Qt::ElideMiddle, textArea.width());
    painter.drawControl(QStyle::CE_ComboBoxLabel, option);
}

// The result is empty when there is no current item, because its data is then an invalid QVariant.
std::string QtDriveBox::SelectedLetter() const { return currentData().toString().toStdString(); }

// Returns false and leaves the selection as it was when no item holds this letter. Signals are not
// blocked here, so a real change is reported like one the user made.
bool QtDriveBox::SelectLetter(const std::string& letter) {
    const int index = findData(QString::fromStdString(letter));
    if (index < 0) return false;
    setCurrentIndex(index);
    return true;
}

QtTreeBox::QtTreeBox(QWidget* parent) : QTreeWidget(parent), showing_(new QTimer(this)) {
    setHeaderHidden(true);
    setRootIsDecorated(false);
    setColumnCount(1);
    setContextMenuPolicy(Qt::CustomContextMenu);
    // Every row is one line: the list need not measure each entry to lay them out.
    setUniformRowHeights(true);
    // New entries gather in appended_ and reach the widget in one batch when this single-shot
    // timer fires.
    showing_->setSingleShot(true);
    showing_->setInterval(kShowAppendedAfter);
    connect(showing_, &QTimer::timeout, this, [this] { ShowAppended(); });
    // A tick the user makes clears the cached count. Changes made by this class set ticking_
    // first, so they keep the count they set themselves.
    connect(this, &QTreeWidget::itemChanged, this, [this] {
        if (!ticking_) tickedKnown_ = false;
    });
}

// Pending items are not in the widget yet, so this list owns them. The widget owns the items it
// already shows.
QtTreeBox::~QtTreeBox() { qDeleteAll(appended_); }

void QtTreeBox::Clear() {
    qDeleteAll(appended_);
    appended_.clear();
    clear();
    ForgetMarks();
    ticked_ = 0;
    tickedKnown_ = true;
}

// The item stays pending, but Item() can already reach it by any index past the shown rows.
void QtTreeBox::Append(const std::string& text) {
    auto* item = new QTreeWidgetItem(QStringList{QString::fromStdString(text)});
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(0, Qt::Unchecked);
    appended_.push_back(item);
    // The timer is started only when it is idle, because restarting it would delay the batch each
    // time. With a steady stream of entries, they are still shown every 100 ms.
    if (!showing_->isActive()) showing_->start();
}

// All pending items are added in one addTopLevelItems call. ticking_ is set during the call
// because the new items are unticked and leave the count unchanged. std::exchange restores the
// previous value, so nested calls stay correct.
void QtTreeBox::ShowAppended() {
    showing_->stop();
    if (appended_.empty()) return;
    QList<QTreeWidgetItem*> batch(appended_.begin(), appended_.end());
    appended_.clear();
    const bool wasTicking = std::exchange(ticking_, true);
    addTopLevelItems(batch);
    ticking_ = wasTicking;
}

void QtTreeBox::doItemsLayout() {
    // Counts each layout pass the view makes.
    ++layouts_;
    QTreeWidget::doItemsLayout();
}

// Indexes below topLevelItemCount are shown rows, and higher ones are pending items in order. For
// example, with 3 shown and 2 pending, index 4 gives appended_[1].
QTreeWidgetItem* QtTreeBox::Item(int index) const {
    const int shown = topLevelItemCount();
    if (index < 0 || index >= Count()) return nullptr;
    return index < shown ? topLevelItem(index) : appended_[static_cast<std::size_t>(index - shown)];
}

void QtTreeBox::SetAllTicks(bool ticked) {
    // Pending items are shown first so the loop below reaches every entry.
    ShowAppended();
    {
        // One repaint for the whole list rather than one per entry.
        const QSignalBlocker quiet(model());
        const bool wasTicking = std::exchange(ticking_, true);
        for (int i = 0; i < topLevelItemCount(); ++i) topLevelItem(i)->setCheckState(0, ticked ? Qt::Checked : Qt::Unchecked);
        ticking_ = wasTicking;
    }
    viewport()->update();
    ticked_ = ticked ? Count() : 0;
    tickedKnown_ = true;
}

std::string QtTreeBox::Text(int index) const {
    const QTreeWidgetItem* item = Item(index);
    return item == nullptr ? std::string() : item->text(0).toStdString();
}

int QtTreeBox::Tick(int index) const {
    const QTreeWidgetItem* item = Item(index);
    return item != nullptr && item->checkState(0) == Qt::Checked ? 1 : 0;
}

void QtTreeBox::SetTick(int index, bool ticked) {
    QTreeWidgetItem* item = Item(index);
    if (item == nullptr) return;
    // The count moves by the difference between the new tick and the old one. Ticking an entry
    // that is already ticked adds 1 - 1 = 0.
    ticked_ += (ticked ? 1 : 0) - Tick(index);
    const bool wasTicking = std::exchange(ticking_, true);
    item->setCheckState(0, ticked ? Qt::Checked : Qt::Unchecked);
    ticking_ = wasTicking;
}

// The count is recounted only after a user tick has invalidated it. Otherwise the value kept by
// SetTick and SetAllTicks is returned as is.
int QtTreeBox::TickedCount() const {
    if (!tickedKnown_) {
        ticked_ = 0;
        for (int i = 0; i < Count(); ++i) ticked_ += Tick(i);
        tickedKnown_ = true;
    }
    return ticked_;
}

void QtTreeBox::Mark(int index, EntryMark mark, QStyle::StandardPixmap icon, const Message& tip) {
    QTreeWidgetItem* item = Item(index);
    if (item == nullptr) return;
    // NoteMark is given the entry's old mark and its new one.
    NoteMark(static_cast<EntryMark>(item->data(0, kEntryMarkRole).toInt()), mark);
    const bool wasTicking = std::exchange(ticking_, true);
    item->setIcon(0, style()->standardIcon(icon));
    item->setData(0, kEntryMarkRole, static_cast<int>(mark));
    item->setData(0, kMarkTipRole, ToQString(tip));
    // A tooltip set by Describe takes priority, and the mark's text stays under kMarkTipRole for
    // WhyDamaged.
    if (!item->data(0, kDescribedRole).toBool()) item->setToolTip(0, ToQString(tip));
    ticking_ = wasTicking;
}

bool QtTreeBox::HasMark(int index, EntryMark mark) const {
    const QTreeWidgetItem* item = Item(index);
    return item != nullptr && item->data(0, kEntryMarkRole).toInt() == static_cast<int>(mark);
}

void QtTreeBox::MarkDamaged(int index, const Message& why) {
    Mark(index, EntryMark::kDamaged, QStyle::SP_MessageBoxWarning, why);
}

bool QtTreeBox::IsDamaged(int index) const { return HasMark(index, EntryMark::kDamaged); }

std::string QtTreeBox::WhyDamaged(int index) const {
    const QTreeWidgetItem* item = Item(index);
    // Returns empty once a later mark, such as joined, has replaced the damaged mark.
    return item != nullptr && IsDamaged(index) ? item->data(0, kMarkTipRole).toString().toStdString() : std::string();
}

void QtTreeBox::MarkJoined(int index, const Message& how) { Mark(index, EntryMark::kJoined, QStyle::SP_FileLinkIcon, how); }

bool QtTreeBox::IsJoined(int index) const { return HasMark(index, EntryMark::kJoined); }

void QtTreeBox::Describe(int index, const Message& tooltip) {
    QTreeWidgetItem* item = Item(index);
    if (item == nullptr) return;
    const bool wasTicking = std::exchange(ticking_, true);
    item->setToolTip(0, ToQString(tooltip));
    // This flag keeps later Mark calls from overwriting the tooltip.
    item->setData(0, kDescribedRole, true);
    ticking_ = wasTicking;
}

std::string QtTreeBox::Tooltip(int index) const {
    const QTreeWidgetItem* item = Item(index);
    return item == nullptr ? std::string() : item->toolTip(0).toStdString();
}

int QtTreeBox::CurrentIndex() const {
    const QTreeWidgetItem* item = currentItem();
    // Only shown rows can be current, so a pending entry never has an index here.
    return item == nullptr ? kNoEntry : indexOfTopLevelItem(const_cast<QTreeWidgetItem*>(item));
}

void QtTreeBox::SetCurrentIndex(int index) {
    // An index past the shown rows flushes the pending items so topLevelItem can find it. An index
    // still out of range hands null to setCurrentItem.
    if (index >= topLevelItemCount()) ShowAppended();
    setCurrentItem(topLevelItem(index));
}

}  // namespace velkor

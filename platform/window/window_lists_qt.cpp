// The drive box and the tree of the Qt window runtime.
#include <QAbstractItemView>
#include <QSignalBlocker>
#include <QStyleOptionComboBox>
#include <QStylePainter>
#include <algorithm>

#include "platform/drive/drive_table.h"
#include "platform/window/window_runtime_qt.h"

namespace velkor {
namespace {

constexpr int kNoEntry = -1;

}  // namespace

QtDriveBox::QtDriveBox(QWidget* parent) : QComboBox(parent) { ListFirstImage(); }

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
    for (int i = 0; i < count(); ++i) widest = std::max(widest, fontMetrics().horizontalAdvance(itemText(i)) + 24);
    view()->setMinimumWidth(widest);
}

void QtDriveBox::paintEvent(QPaintEvent*) {
    QStylePainter painter(this);
    QStyleOptionComboBox option;
    initStyleOption(&option);
    painter.drawComplexControl(QStyle::CC_ComboBox, option);
    const QRect textArea = style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this);
    option.currentText = fontMetrics().elidedText(option.currentText, Qt::ElideMiddle, textArea.width());
    painter.drawControl(QStyle::CE_ComboBoxLabel, option);
}

std::string QtDriveBox::SelectedLetter() const { return currentData().toString().toStdString(); }

bool QtDriveBox::SelectLetter(const std::string& letter) {
    const int index = findData(QString::fromStdString(letter));
    if (index < 0) return false;
    setCurrentIndex(index);
    return true;
}

QtTreeBox::QtTreeBox(QWidget* parent) : QTreeWidget(parent) {
    setHeaderHidden(true);
    setRootIsDecorated(false);
    setColumnCount(1);
    setContextMenuPolicy(Qt::CustomContextMenu);
}

void QtTreeBox::Append(const std::string& text) {
    auto* item = new QTreeWidgetItem(this, QStringList{QString::fromStdString(text)});
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(0, Qt::Unchecked);
}

void QtTreeBox::SetAllTicks(bool ticked) {
    for (int i = 0; i < topLevelItemCount(); ++i) SetTick(i, ticked);
}

std::string QtTreeBox::Text(int index) const {
    const QTreeWidgetItem* item = topLevelItem(index);
    return item == nullptr ? std::string() : item->text(0).toStdString();
}

int QtTreeBox::Tick(int index) const {
    const QTreeWidgetItem* item = topLevelItem(index);
    return item != nullptr && item->checkState(0) == Qt::Checked ? 1 : 0;
}

void QtTreeBox::SetTick(int index, bool ticked) {
    if (QTreeWidgetItem* item = topLevelItem(index)) item->setCheckState(0, ticked ? Qt::Checked : Qt::Unchecked);
}

void QtTreeBox::Mark(int index, EntryMark mark, QStyle::StandardPixmap icon, const Message& tip) {
    QTreeWidgetItem* item = topLevelItem(index);
    if (item == nullptr) return;
    item->setIcon(0, style()->standardIcon(icon));
    item->setData(0, kEntryMarkRole, static_cast<int>(mark));
    item->setData(0, kMarkTipRole, ToQString(tip));
    if (item->data(0, kDescribedRole).toBool()) return;
    item->setToolTip(0, ToQString(tip));
}

bool QtTreeBox::HasMark(int index, EntryMark mark) const {
    const QTreeWidgetItem* item = topLevelItem(index);
    return item != nullptr && item->data(0, kEntryMarkRole).toInt() == static_cast<int>(mark);
}

void QtTreeBox::MarkDamaged(int index, const Message& why) {
    Mark(index, EntryMark::kDamaged, QStyle::SP_MessageBoxWarning, why);
}

bool QtTreeBox::IsDamaged(int index) const { return HasMark(index, EntryMark::kDamaged); }

std::string QtTreeBox::WhyDamaged(int index) const {
    const QTreeWidgetItem* item = topLevelItem(index);
    return item != nullptr && IsDamaged(index) ? item->data(0, kMarkTipRole).toString().toStdString() : std::string();
}

void QtTreeBox::MarkJoined(int index, const Message& how) { Mark(index, EntryMark::kJoined, QStyle::SP_FileLinkIcon, how); }

bool QtTreeBox::IsJoined(int index) const { return HasMark(index, EntryMark::kJoined); }

void QtTreeBox::Describe(int index, const Message& tooltip) {
    QTreeWidgetItem* item = topLevelItem(index);
    if (item == nullptr) return;
    item->setToolTip(0, ToQString(tooltip));
    item->setData(0, kDescribedRole, true);
}

std::string QtTreeBox::Tooltip(int index) const {
    const QTreeWidgetItem* item = topLevelItem(index);
    return item == nullptr ? std::string() : item->toolTip(0).toStdString();
}

int QtTreeBox::CurrentIndex() const {
    const QTreeWidgetItem* item = currentItem();
    return item == nullptr ? kNoEntry : indexOfTopLevelItem(const_cast<QTreeWidgetItem*>(item));
}

void QtTreeBox::SetCurrentIndex(int index) { setCurrentItem(topLevelItem(index)); }

}  // namespace velkor

// The dialogs of the Qt window runtime: message boxes and the folder chooser.
#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QMessageBox>

#include "platform/window/window_runtime_qt.h"

namespace velkor {
namespace {

// The widget a message box belongs to: the owner's, when it is a widget.
QWidget* OwnerWidget(Window* owner) { return dynamic_cast<QWidget*>(owner); }

}  // namespace

bool QtDirectoryEditBox::ChooseFolder(const Message& message) {
    const QString prompt = ToQString(message);
    QFileDialog chooser(window(), prompt, text());
    chooser.setObjectName("folderChooser");
    chooser.setFileMode(QFileDialog::Directory);
    chooser.setOption(QFileDialog::ShowDirsOnly);
    // Qt's own dialog behaves the same on every desktop and can be driven by tests.
    chooser.setOption(QFileDialog::DontUseNativeDialog);
    chooser.setLabelText(QFileDialog::LookIn, prompt);
    if (chooser.exec() != QDialog::Accepted || chooser.selectedFiles().isEmpty()) return false;
    setText(chooser.selectedFiles().constFirst());
    return true;
}

void ShowInformation(Window* owner, const Message& text, const Message& title) {
    QMessageBox::information(OwnerWidget(owner), ToQString(title), ToQString(text), QMessageBox::Ok);
}

bool AskYesNo(Window* owner, const Message& text, const Message& title) {
    // Yes is the default button, as the first button of a Yes/No box is.
    return QMessageBox::question(OwnerWidget(owner), ToQString(title), ToQString(text), QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes) ==
           QMessageBox::Yes;
}

void ShowWarning(Window* owner, const Message& text, const Message& title) {
    QMessageBox::warning(OwnerWidget(owner), ToQString(title), ToQString(text), QMessageBox::Ok);
}

void Beep() { QApplication::beep(); }

void ShowAbout(Window* owner, const Message& title, const Message& text) {
    QMessageBox::about(OwnerWidget(owner), ToQString(title), ToQString(text));
}

void CloseOpenDialogs() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (!widget->isVisible()) continue;
        if (auto* dialog = qobject_cast<QDialog*>(widget)) {
            dialog->reject();
        } else if (auto* menu = qobject_cast<QMenu*>(widget)) {
            menu->close();
        }
    }
}

}  // namespace velkor

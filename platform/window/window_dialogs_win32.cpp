// The dialogs of the Win32 window runtime: message boxes and the shell's folder chooser.
#include <windows.h>
#include <shlobj.h>

#include <memory>
#include <string_view>

#include "platform/text/windows_text.h"
#include "platform/window/window_runtime.h"
#include "platform/window/window_runtime_win32.h"

namespace velkor {
namespace win32_window {
namespace {

// Wraps an edit control. ChooseFolder opens the shell's folder browser at the edit box's current
// text and writes the chosen path back into the control.
class Win32DirectoryEditBox final : public DirectoryEditBox {
public:
    explicit Win32DirectoryEditBox(HWND window) : window_(window) {}
    bool ChooseFolder(const Message& prompt) override {
        const std::wstring title = Wide(prompt);
        std::wstring start = Widen(DirectoryText());
        BROWSEINFOW browse{};
        browse.hwndOwner = ::GetParent(window_);
        browse.lpszTitle = title.c_str();
        browse.ulFlags = BIF_RETURNONLYFSDIRS | BIF_NEWDIALOGSTYLE;
        // The lambda captures nothing, so it converts to the plain callback pointer. On
        // BFFM_INITIALIZED it selects the start path; TRUE means the selection is given as a
        // string.
        browse.lpfn = [](HWND dialog, UINT message, LPARAM, LPARAM data) -> int {
            if (message == BFFM_INITIALIZED && data != 0) ::SendMessageW(dialog, BFFM_SETSELECTIONW, TRUE, data);
            return 0;
        };
        // Only a pointer to start is handed over, so start must live until SHBrowseForFolderW
        // returns; 0 means there is no start folder.
        browse.lParam = start.empty() ? 0 : reinterpret_cast<LPARAM>(start.c_str());
        PIDLIST_ABSOLUTE chosen = ::SHBrowseForFolderW(&browse);
        if (chosen == nullptr) return false;
        wchar_t path[MAX_PATH] = {};
        // The id list is freed whether or not a path came from it. A chosen folder without a file
        // system path returns false and leaves the text unchanged.
        const bool named = ::SHGetPathFromIDListW(chosen, path) != FALSE;
        ::CoTaskMemFree(chosen);
        if (!named) return false;
        ::SetWindowTextW(window_, path);
        return true;
    }
    std::string DirectoryText() const override { return TextOf(window_); }

private:
    HWND window_;
};

}  // namespace

std::shared_ptr<DirectoryEditBox> MakeDirectoryEditBox(HWND window) { return std::make_shared<Win32DirectoryEditBox>(window); }

}  // namespace win32_window

namespace {

// The owner's window comes from FormWindow; a null handle makes the box ownerless. The return
// value is MessageBoxW's button id.
int ShowBox(Window* owner, const Message& text, const Message& title, UINT style) {
    return ::MessageBoxW(win32_window::FormWindow(owner), win32_window::Wide(text).c_str(), win32_window::Wide(title).c_str(), style);
}

}  // namespace

void ShowAbout(Window* owner, const Message& title, const Message& text) {
    ShowBox(owner, text, title, MB_OK | MB_ICONINFORMATION);
}

void ShowInformation(Window* owner, const Message& text, const Message& title) {
    ShowBox(owner, text, title, MB_OK | MB_ICONINFORMATION);
}

bool AskYesNo(Window* owner, const Message& text, const Message& title) {
    return ShowBox(owner, text, title, MB_YESNO | MB_ICONQUESTION) == IDYES;
}

void ShowWarning(Window* owner, const Message& text, const Message& title) {
    ShowBox(owner, text, title, MB_OK | MB_ICONWARNING);
}

void Beep() { ::MessageBeep(MB_OK); }

void CloseOpenDialogs() {
    ::EndMenu();
    ::EnumThreadWindows(
        ::GetCurrentThreadId(),
        [](HWND window, LPARAM) -> BOOL {
            // Sixteen characters hold "#32770"; longer class names are cut short and do not match.
            wchar_t name[16] = {};
            ::GetClassNameW(window, name, 16);
            // Message boxes and the folder chooser are dialogs of the system's dialog class.
            if (std::wstring_view(name) == L"#32770" && ::IsWindowVisible(window)) ::EndDialog(window, IDCANCEL);
            // TRUE continues the enumeration, so every visible dialog of this thread is ended.
            return TRUE;
        },
        0);
}

}  // namespace velkor

#pragma once
// What the parts of the Win32 window runtime share. The form and its menus, the lists, the
// picture box and the dialogs each live in a file of their own; the form makes the others'
// controls through the functions here. For the Windows build, and for platform/window/ only.
#include <windows.h>
#include <commctrl.h>

#include <functional>
#include <memory>
#include <string>

#include "platform/window/window_runtime.h"

namespace velkor::win32_window {

inline constexpr wchar_t kFormClass[] = L"VelkorMainForm";
inline constexpr wchar_t kPictureClass[] = L"VelkorPictureBox";

// The module the window runtime was loaded from: the library, or a suite's program.
HINSTANCE ModuleInstance();

std::wstring Wide(const Message& message);

std::string TextOf(HWND window);

HWND MakeControl(const wchar_t* windowClass, DWORD style, DWORD extendedStyle, HWND parent, int id, Place place,
                 const wchar_t* text = L"");

// "宋体" of 14 pixels, weight 400, GB2312: the font the drive box, the tree and the labels speak in.
HFONT SongFont();

void UseFont(HWND control, HFONT font);

// The form and its menus (window_form_win32.cpp).
LRESULT CALLBACK FormProcedure(HWND window, UINT message, WPARAM w, LPARAM l);
// The form's window, when owner is a form; nullptr otherwise.
HWND FormWindow(Window* owner);
// Hands a message of the thread's queue on, the forms' shortcuts first.
void DispatchToForms(MSG& message);

// The drive box and the tree (window_lists_win32.cpp). The drive box tells its change when the
// user picks a line; chosen is what the form runs on that notification.
struct MadeDriveBox {
    std::shared_ptr<DriveBox> box;
    std::function<void()> chosen;
};
MadeDriveBox MakeDriveBox(HWND window, std::function<void()> changed);
std::shared_ptr<TreeBox> MakeTreeBox(HWND window);
// The tooltip of the tree's entry with this handle: why it may be damaged, or how it was joined.
std::string TipOfEntry(const TreeBox& tree, HTREEITEM item);

// The picture box (window_picture_box_win32.cpp).
std::shared_ptr<PictureBox> MakePictureBox(HWND window);
LRESULT CALLBACK PictureBoxProcedure(HWND window, UINT message, WPARAM w, LPARAM l);

// The folder chooser's edit box (window_dialogs_win32.cpp).
std::shared_ptr<DirectoryEditBox> MakeDirectoryEditBox(HWND window);

}  // namespace velkor::win32_window

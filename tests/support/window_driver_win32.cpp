/*
 * Drives the Win32 main form for tests with window messages. Clicks and menu commands are sent to
 * the form as WM_COMMAND. Tree entries are walked from the root through their next siblings, ticks
 * are read and written as state images, and status text comes from the status bar. Controls are
 * found by window class on each call. SendMessageW returns only after the handler has run, so an
 * action has finished when its call returns.
 */
#include "tests/support/window_driver.h"

#include <windows.h>
#include <commctrl.h>

#include <stdexcept>
#include <vector>

#include "host/thread_dialogs_win32.h"
#include "platform/text/windows_text.h"

namespace velkor::testing {
namespace {

// The tree view's check box state images: 1 unticked, 2 ticked.
constexpr UINT kTicked = 2;
constexpr UINT kUnticked = 1;

}  // namespace

struct WindowDriver::Backend {
    HWND form;
    HWND Control(const wchar_t* windowClass) const {
        // A missing control throws, so the test fails there instead of sending messages to a null
        // window.
        HWND control = host::Descendant(form, windowClass);
        if (control == nullptr) throw std::runtime_error("the form has no control of that class");
        return control;
    }
    std::vector<HTREEITEM> Items() const {
        HWND tree = Control(WC_TREEVIEWW);
        std::vector<HTREEITEM> items;
        // Visits top-level entries only, from the root through TVGN_NEXT. Children of an entry are
        // not listed.
        for (auto* item = reinterpret_cast<HTREEITEM>(::SendMessageW(tree, TVM_GETNEXTITEM, TVGN_ROOT, 0)); item != nullptr;
             item = reinterpret_cast<HTREEITEM>(::SendMessageW(tree, TVM_GETNEXTITEM, TVGN_NEXT, reinterpret_cast<LPARAM>(item)))) {
            items.push_back(item);
        }
        return items;
    }
    // A click runs the button's action before it returns, as a user's click does within the window's loop.
    void Click(int which) const {
        HWND button = host::FormButton(form, which);
        ::SendMessageW(form, WM_COMMAND, MAKEWPARAM(::GetDlgCtrlID(button), BN_CLICKED), reinterpret_cast<LPARAM>(button));
    }
};

WindowDriver::WindowDriver(MainWindow&) : backend_(new Backend{host::ThreadMainForm()}) {
    // Throws when the thread has no main form shown.
    if (backend_->form == nullptr) throw std::runtime_error("the main window is not shown");
}

WindowDriver::~WindowDriver() = default;

void WindowDriver::ClickScan() { backend_->Click(0); }

void WindowDriver::ClickSave() { backend_->Click(1); }

void WindowDriver::Choose(const std::string& caption) {
    HMENU bar = ::GetMenu(backend_->form);
    for (int i = 0; i < ::GetMenuItemCount(bar); ++i) {
        HMENU menu = ::GetSubMenu(bar, i);
        for (int j = 0; menu != nullptr && j < ::GetMenuItemCount(menu); ++j) {
            wchar_t text[256] = {};
            ::GetMenuStringW(menu, static_cast<UINT>(j), text, 256, MF_BYPOSITION);
            std::wstring shown = text;
            // Shown menu text may carry a tab and an accelerator after the name, so only the part
            // before the tab is compared. For example, "Save\tCtrl+S" compares as "Save".
            if (Narrow(shown.substr(0, shown.find(L'\t'))) != caption) continue;
            ::SendMessageW(backend_->form, WM_COMMAND, MAKEWPARAM(::GetMenuItemID(menu, j), 0), 0);
            return;
        }
    }
    throw std::runtime_error("no menu command " + caption);
}

int WindowDriver::Entries() const { return static_cast<int>(backend_->Items().size()); }

int WindowDriver::Ticked() const {
    HWND tree = backend_->Control(WC_TREEVIEWW);
    int ticked = 0;
    for (HTREEITEM item : backend_->Items()) {
        const auto state = static_cast<UINT>(
            ::SendMessageW(tree, TVM_GETITEMSTATE, reinterpret_cast<WPARAM>(item), TVIS_STATEIMAGEMASK));
        // The state image index sits in bits 12 to 15 of the state, so shifting by 12 yields 1 for
        // unticked and 2 for ticked.
        ticked += (state >> 12) == kTicked ? 1 : 0;
    }
    return ticked;
}

void WindowDriver::SetTick(int index, bool ticked) {
    TVITEMW item{};
    item.mask = TVIF_STATE;
    // at() throws std::out_of_range for an index past the last top-level entry.
    item.hItem = backend_->Items().at(static_cast<std::size_t>(index));
    // INDEXTOSTATEIMAGEMASK shifts the index into those same bits, and stateMask limits the change
    // to them.
    item.state = INDEXTOSTATEIMAGEMASK(ticked ? kTicked : kUnticked);
    item.stateMask = TVIS_STATEIMAGEMASK;
    ::SendMessageW(backend_->Control(WC_TREEVIEWW), TVM_SETITEMW, 0, reinterpret_cast<LPARAM>(&item));
}

std::string WindowDriver::StatusField(int field) const {
    HWND bar = backend_->Control(STATUSCLASSNAMEW);
    // The length is in the low word. The buffer has one extra character for the terminator, which
    // resize then removes.
    const auto length = LOWORD(::SendMessageW(bar, SB_GETTEXTLENGTHW, static_cast<WPARAM>(field), 0));
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    ::SendMessageW(bar, SB_GETTEXTW, static_cast<WPARAM>(field), reinterpret_cast<LPARAM>(text.data()));
    text.resize(length);
    return Narrow(text);
}

}  // namespace velkor::testing

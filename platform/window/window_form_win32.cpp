// The main form of the Win32 window runtime, its menus and its plain controls: buttons,
// labels, the progress bar, the status bar and timers.
#include <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <cctype>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/text/windows_text.h"
#include "platform/window/window_runtime.h"
#include "platform/window/window_runtime_win32.h"

namespace velkor {
namespace win32_window {
namespace {

// A private message that RunUntilClosed posts, so shown runs from inside the message loop after
// the window appears.
constexpr UINT kShownMessage = WM_APP + 1;
// Controls, menu commands and timers all draw ids from one counter starting here. A single id
// therefore names an entry in commands_ or timers_, and menu id 0 never collides with a command.
constexpr int kFirstCommand = 100;

class Win32Button final : public Button {
public:
    explicit Win32Button(HWND window) : window_(window) {}
    void SetText(const Message& caption) override { ::SetWindowTextW(window_, Wide(caption).c_str()); }
    std::string Text() const override { return TextOf(window_); }

private:
    HWND window_;
};

class Win32ProgressBar final : public ProgressBar {
public:
    explicit Win32ProgressBar(HWND window) : window_(window) {
        ::SendMessageW(window_, PBM_SETRANGE32, 0, 100);
        ::SendMessageW(window_, PBM_SETPOS, 0, 0);
    }
    void SetValue(int value) override { ::SendMessageW(window_, PBM_SETPOS, static_cast<WPARAM>(value), 0); }
    int Value() const override { return static_cast<int>(::SendMessageW(window_, PBM_GETPOS, 0, 0)); }

private:
    HWND window_;
};

class Win32Label final : public Label {
public:
    explicit Win32Label(HWND window) : window_(window) {}
    void SetText(const Message& text) override {
        ::SetWindowTextW(window_, Wide(text).c_str());
        // A transparent label paints nothing behind its text: what lay there must be painted again.
        HWND parent = ::GetParent(window_);
        // The label's screen rectangle is mapped into its parent's client coordinates (two
        // points), so that the area can be erased and repainted.
        RECT area{};
        ::GetWindowRect(window_, &area);
        ::MapWindowPoints(HWND_DESKTOP, parent, reinterpret_cast<POINT*>(&area), 2);
        ::InvalidateRect(parent, &area, TRUE);
    }
    std::string Text() const override { return TextOf(window_); }

private:
    HWND window_;
};

// One part of the status bar.
class Win32StatusField final : public Label {
public:
    // part is the field's index in the bar's parts. text_ keeps the UTF-8 text, so Text answers
    // without asking the control.
    Win32StatusField(HWND bar, int part) : bar_(bar), part_(part) {}
    void SetText(const Message& text) override {
        text_ = text.Utf8();
        ::SendMessageW(bar_, SB_SETTEXTW, static_cast<WPARAM>(part_), reinterpret_cast<LPARAM>(Widen(text_).c_str()));
    }
    std::string Text() const override { return text_; }

private:
    HWND bar_;
    int part_;
    std::string text_;
};

class Win32Timer final : public Timer {
public:
    Win32Timer(HWND owner, UINT_PTR id, int interval) : owner_(owner), id_(id), interval_(interval) {}
    void Start(int milliseconds) override {
        // Interval reports the value asked for, while SetTimer gets at least USER_TIMER_MINIMUM.
        // Starting again with the same id replaces the running timer.
        interval_ = milliseconds;
        ::SetTimer(owner_, id_, static_cast<UINT>(std::max(milliseconds, USER_TIMER_MINIMUM)), nullptr);
    }
    void Stop() override { ::KillTimer(owner_, id_); }
    int Interval() const { return interval_; }

private:
    HWND owner_;
    UINT_PTR id_;
    int interval_;
};

// "Ctrl+Shift+A" as an accelerator for command.
std::optional<ACCEL> AcceleratorOf(std::string_view shortcut, WORD command) {
    // Each part before a '+' is a modifier, and unknown modifiers are ignored. The last part must
    // be a single letter or digit, which is uppercased into a virtual key. For example,
    // "Ctrl+Shift+a" gives FCONTROL | FSHIFT with key 'A', while "F5" gives no accelerator.
    ACCEL accelerator{FVIRTKEY, 0, command};
    while (true) {
        const std::size_t plus = shortcut.find('+');
        if (plus == std::string_view::npos) break;
        const std::string_view modifier = shortcut.substr(0, plus);
        if (modifier == "Ctrl") accelerator.fVirt |= FCONTROL;
        if (modifier == "Shift") accelerator.fVirt |= FSHIFT;
        if (modifier == "Alt") accelerator.fVirt |= FALT;
        shortcut.remove_prefix(plus + 1);
    }
    if (shortcut.size() != 1 || !std::isalnum(static_cast<unsigned char>(shortcut[0]))) return std::nullopt;
    accelerator.key = static_cast<WORD>(std::toupper(static_cast<unsigned char>(shortcut[0])));
    return accelerator;
}

class Win32MainForm;
// Every live form in creation order; Dispatch offers each message to their shortcut tables.
std::vector<Win32MainForm*> gForms;

class Win32Menu final : public Menu {
public:
    // Holds the form by reference; the menus live in the form's menus_ deque, so they never
    // outlive it.
    Win32Menu(Win32MainForm& form, HMENU menu) : form_(form), menu_(menu) {}
    void AddCommand(const Message& caption, std::string_view shortcut, std::function<void()> chosen) override;
    void AddSeparator() override { ::AppendMenuW(menu_, MF_SEPARATOR, 0, nullptr); }
    void PopUp() override;

private:
    Win32MainForm& form_;
    HMENU menu_;
};

class Win32MainForm final : public MainForm {
public:
    // this goes in as the creation parameter, and Procedure stores it on WM_NCCREATE. Messages
    // sent during CreateWindowExW therefore already reach the form. The size given here is the
    // outer size until Show adjusts it.
    Win32MainForm(const Message& title, int clientWidth, int clientHeight) : clientWidth_(clientWidth), clientHeight_(clientHeight) {
        window_ = ::CreateWindowExW(0, kFormClass, Wide(title).c_str(), WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX,
                                    CW_USEDEFAULT, CW_USEDEFAULT, clientWidth, clientHeight, nullptr, nullptr,
                                    ModuleInstance(), this);
        menuBar_ = ::CreateMenu();
        ::SetMenu(window_, menuBar_);
        gForms.push_back(this);
    }
    ~Win32MainForm() override {
        // Leaving gForms first keeps Dispatch from using the form. Clearing GWLP_USERDATA sends
        // the messages of DestroyWindow to DefWindowProcW instead of Handle.
        std::erase(gForms, this);
        for (const auto& [id, timer] : timers_) timer->Stop();
        // The handlers go before the window does: its last messages must reach none of them.
        commands_.clear();
        timerTicks_.clear();
        currentChanged_ = nullptr;
        contextMenu_ = nullptr;
        closing_ = nullptr;
        ::SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
        ::DestroyWindow(window_);
        if (accelerators_ != nullptr) ::DestroyAcceleratorTable(accelerators_);
    }
    Win32MainForm(const Win32MainForm&) = delete;
    Win32MainForm& operator=(const Win32MainForm&) = delete;

    DriveBox& AddDriveBox(const char*, Place place, std::function<void()> changed) override {
        const int id = NextId();
        HWND box = MakeControl(WC_COMBOBOXW, CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP, 0, window_, id,
                               {place.left, place.top, place.width, place.height + 200});
        UseFont(box, SongFont());
        MadeDriveBox drives = MakeDriveBox(box, std::move(changed));
        // The drive box's selection change arrives as WM_COMMAND with notification code 1 and is
        // routed through commands_ under this id.
        commands_[id] = std::move(drives.chosen);
        DriveBox& made = *drives.box;
        driveBoxes_.push_back(std::move(drives.box));
        return made;
    }
    Button& AddButton(const char*, Place place, const Message& caption, std::function<void()> clicked) override {
        const int id = NextId();
        HWND button = MakeControl(WC_BUTTONW, BS_PUSHBUTTON | WS_TABSTOP, 0, window_, id, place, Wide(caption).c_str());
        UseFont(button, DefaultFont());
        commands_[id] = std::move(clicked);
        return Own<Win32Button>(button);
    }
    ProgressBar& AddProgressBar(const char*, Place place) override {
        return Own<Win32ProgressBar>(MakeControl(PROGRESS_CLASSW, 0, 0, window_, NextId(), place));
    }
    Label& AddLabel(const char*, Place place) override {
        // WS_EX_TRANSPARENT and the transparent_ list work together: WM_CTLCOLORSTATIC gives these
        // labels a transparent background.
        HWND label = MakeControl(WC_STATICW, SS_LEFT | SS_CENTERIMAGE, WS_EX_TRANSPARENT, window_, NextId(), place);
        UseFont(label, SongFont());
        transparent_.push_back(label);
        return Own<Win32Label>(label);
    }
    TreeBox& AddTreeBox(const char*, Place place, std::function<void()> currentChanged,
                        std::function<void()> contextMenu) override {
        HWND tree = MakeControl(WC_TREEVIEWW, TVS_SHOWSELALWAYS | TVS_INFOTIP | WS_TABSTOP, WS_EX_CLIENTEDGE, window_,
                                NextId(), place);
        UseFont(tree, SongFont());
        // The form keeps one tree's handlers and pointer; a second AddTreeBox replaces the first
        // tree's.
        currentChanged_ = std::move(currentChanged);
        contextMenu_ = std::move(contextMenu);
        treeWindow_ = tree;
        tree_ = &Adopt(MakeTreeBox(tree));
        return *tree_;
    }
    PictureBox& AddPictureBox(const char*, Place place) override {
        return Adopt(MakePictureBox(MakeControl(kPictureClass, 0, WS_EX_CLIENTEDGE, window_, NextId(), place)));
    }
    void AddStatusBar(const char*, Place place) override {
        statusBar_ = MakeControl(STATUSCLASSNAMEW, CCS_NOPARENTALIGN | CCS_NORESIZE, 0, window_, NextId(), place);
        UseFont(statusBar_, DefaultFont());
    }
    Label& AddStatusField(const char*, Place withinBar) override {
        // Stores each part's right edge and sets the last edge to -1, so the newest part stretches
        // to the bar's end. For example, fields (left 0, width 100) and (100, 200) give {100, -1};
        // a third (300, 100) gives {100, 300, -1}. AddStatusBar must run first, or statusBar_ is
        // null.
        statusParts_.push_back(withinBar.left + withinBar.width);
        std::vector<int> edges = statusParts_;
        edges.back() = -1;
        ::SendMessageW(statusBar_, SB_SETPARTS, edges.size(), reinterpret_cast<LPARAM>(edges.data()));
        return Own<Win32StatusField>(statusBar_, static_cast<int>(statusParts_.size()) - 1);
    }
    // Text stores and measuring controls get no window here, and Place is ignored.
    TextStore& AddTextStore(const char*, Place) override { return textStores_.emplace_back(); }
    DirectoryEditBox& AddDirectoryEditBox(const char*, Place place) override {
        HWND edit = MakeControl(WC_EDITW, ES_AUTOHSCROLL, WS_EX_CLIENTEDGE, window_, NextId(), place);
        return Adopt(MakeDirectoryEditBox(edit));
    }
    MeasuringControl& AddMeasuringControl(const char*, Place) override { return measuring_.emplace_back(); }
    Timer& AddTimer(const char*, int interval, std::function<void()> tick) override {
        // Timers share the command id counter; the timer does not run until Start.
        const auto id = static_cast<UINT_PTR>(NextId());
        auto timer = std::make_unique<Win32Timer>(window_, id, interval);
        Win32Timer* made = timer.get();
        timers_[id] = std::move(timer);
        timerTicks_[id] = std::move(tick);
        return *made;
    }
    Menu& AddMenu(const char*, const Message& caption) override {
        HMENU menu = ::CreatePopupMenu();
        ::AppendMenuW(menuBar_, MF_POPUP, reinterpret_cast<UINT_PTR>(menu), Wide(caption).c_str());
        ::DrawMenuBar(window_);
        return menus_.emplace_back(*this, menu);
    }
    void WhenClosing(std::function<void()> closing) override { closing_ = std::move(closing); }
    void Show() override {
        // AdjustWindowRectEx turns the wanted client size into the outer size for this style with
        // a menu (TRUE). The client area then measures exactly clientWidth_ by clientHeight_.
        RECT outer{0, 0, clientWidth_, clientHeight_};
        ::AdjustWindowRectEx(&outer, static_cast<DWORD>(::GetWindowLongPtrW(window_, GWL_STYLE)), TRUE, 0);
        ::SetWindowPos(window_, nullptr, 0, 0, outer.right - outer.left, outer.bottom - outer.top,
                       SWP_NOMOVE | SWP_NOZORDER);
        ::ShowWindow(window_, SW_SHOW);
        ::UpdateWindow(window_);
        open_ = true;
    }
    // SendMessageW runs the WM_CLOSE handling before Close returns.
    void Close() override { ::SendMessageW(window_, WM_CLOSE, 0, 0); }
    bool IsOpen() const override { return open_; }
    // The loop runs until WM_CLOSE clears open_; the WM_NULL posted there wakes GetMessageW so the
    // loop sees the change. On WM_QUIT the quit is posted again so an outer loop ends too. On an
    // error (-1) the loop simply stops.
    void RunUntilClosed(std::function<void()> shown) override {
        shown_ = std::move(shown);
        Show();
        ::PostMessageW(window_, kShownMessage, 0, 0);
        MSG message{};
        while (open_) {
            const BOOL got = ::GetMessageW(&message, nullptr, 0, 0);
            if (got <= 0) {
                if (got == 0) ::PostQuitMessage(static_cast<int>(message.wParam));
                break;
            }
            Dispatch(message);
        }
    }

    HWND Handle() const { return window_; }
    // Win32 accelerator tables cannot be extended, so the whole table is rebuilt from all
    // shortcuts whenever one is added.
    int AddCommand(std::function<void()> chosen, std::string_view shortcut) {
        const int id = NextId();
        commands_[id] = std::move(chosen);
        if (const std::optional<ACCEL> accelerator = AcceleratorOf(shortcut, static_cast<WORD>(id))) {
            shortcuts_.push_back(*accelerator);
            if (accelerators_ != nullptr) ::DestroyAcceleratorTable(accelerators_);
            accelerators_ = ::CreateAcceleratorTableW(shortcuts_.data(), static_cast<int>(shortcuts_.size()));
        }
        return id;
    }
    void RunCommand(int id) {
        const auto found = commands_.find(id);
        // The function is copied first, so replacing or erasing its map entry during the call does
        // not destroy the running function.
        if (found != commands_.end() && found->second) {
            const std::function<void()> command = found->second;
            command();
        }
    }
    // Hands a message of the thread's queue on, the form's shortcuts first.
    static void Dispatch(MSG& message) {
        // The first open form whose table translates the message consumes it. The shortcut then
        // arrives as WM_COMMAND with high word 1.
        for (Win32MainForm* form : gForms) {
            if (form->accelerators_ != nullptr && form->open_ &&
                ::TranslateAcceleratorW(form->window_, form->accelerators_, &message) != 0) {
                return;
            }
        }
        ::TranslateMessage(&message);
        ::DispatchMessageW(&message);
    }

    static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM w, LPARAM l) {
        // WM_NCCREATE is where lpCreateParams first arrives. Before it, and after the destructor
        // clears the user data, form is null and DefWindowProcW handles everything.
        if (message == WM_NCCREATE) {
            const auto* creation = reinterpret_cast<const CREATESTRUCTW*>(l);
            ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(creation->lpCreateParams));
        }
        auto* form = reinterpret_cast<Win32MainForm*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
        if (form != nullptr) {
            if (const std::optional<LRESULT> handled = form->Handle(message, w, l)) return *handled;
        }
        return ::DefWindowProcW(window, message, w, l);
    }

private:
    template <typename Control, typename... Arguments>
    Control& Own(Arguments... arguments) {
        // Creates the wrapper, keeps it alive in controls_, and returns a reference to it.
        return Adopt(std::make_shared<Control>(arguments...));
    }
    // The control's own type is kept by the pointer, so it is destroyed as what it is.
    template <typename Control>
    Control& Adopt(std::shared_ptr<Control> control) {
        Control& made = *control;
        controls_.push_back(std::move(control));
        return made;
    }
    // Ids never repeat within a form, since the counter only grows.
    int NextId() { return nextId_++; }
    static HFONT DefaultFont() { return static_cast<HFONT>(::GetStockObject(DEFAULT_GUI_FONT)); }

    std::optional<LRESULT> Handle(UINT message, WPARAM w, LPARAM l) {
        switch (message) {
            case WM_COMMAND:
                // Menus and buttons notify with 0, shortcuts and the drive box's new selection with 1.
                if (HIWORD(w) <= 1) RunCommand(LOWORD(w));
                return 0;
            case WM_TIMER: {
                const auto found = timerTicks_.find(static_cast<UINT_PTR>(w));
                if (found != timerTicks_.end() && found->second) {
                    // The tick is copied for the same reason as in RunCommand.
                    const std::function<void()> tick = found->second;
                    tick();
                }
                return 0;
            }
            case WM_NOTIFY:
                return Notified(*reinterpret_cast<NMHDR*>(l), l);
            case WM_CTLCOLORSTATIC:
                // Any static control not in transparent_ falls back to the default colours.
                if (std::find(transparent_.begin(), transparent_.end(), reinterpret_cast<HWND>(l)) != transparent_.end()) {
                    ::SetBkMode(reinterpret_cast<HDC>(w), TRANSPARENT);
                    return reinterpret_cast<LRESULT>(::GetStockObject(NULL_BRUSH));
                }
                return std::nullopt;
            case kShownMessage:
                if (shown_) {
                    // Moving shown_ out ensures it runs only once.
                    const std::function<void()> shown = std::move(shown_);
                    shown();
                }
                return 0;
            case WM_CLOSE:
                // Closing ends the window at once; it stays made until its owner lets it go.
                if (closing_) closing_();
                ::ShowWindow(window_, SW_HIDE);
                open_ = false;
                ::PostMessageW(window_, WM_NULL, 0, 0);
                return 0;
            default:
                return std::nullopt;
        }
    }
    LRESULT Notified(const NMHDR& header, LPARAM l) {
        // Notifications from any control other than the tree return 0 untouched.
        if (tree_ == nullptr || header.hwndFrom != treeWindow_) return 0;
        if (header.code == TVN_SELCHANGEDW && currentChanged_) currentChanged_();
        if (header.code == NM_RCLICK && contextMenu_) {
            contextMenu_();
            // Returning nonzero stops the tree's default right-click handling.
            return 1;
        }
        if (header.code == TVN_GETINFOTIPW) {
            auto& tip = *reinterpret_cast<NMTVGETINFOTIPW*>(l);
            const std::wstring why = Widen(TipOfEntry(*tree_, tip.hItem));
            if (!why.empty() && tip.cchTextMax > 0) {
                // The tip is cut to fit the buffer with its terminator; for example, cchTextMax 80
                // allows 79 characters.
                const std::size_t length = std::min(why.size(), static_cast<std::size_t>(tip.cchTextMax - 1));
                std::copy_n(why.c_str(), length, tip.pszText);
                tip.pszText[length] = L'\0';
            }
        }
        return 0;
    }

    HWND window_ = nullptr;
    HMENU menuBar_ = nullptr;
    HWND statusBar_ = nullptr;
    int clientWidth_;
    int clientHeight_;
    int nextId_ = kFirstCommand;
    bool open_ = false;
    // shared_ptr<void> keeps the deleter of each control's real type.
    std::vector<std::shared_ptr<void>> controls_;
    std::vector<std::shared_ptr<DriveBox>> driveBoxes_;
    // Deques: what was handed out stays where it is while more is added.
    std::deque<TextStore> textStores_;
    std::deque<MeasuringControl> measuring_;
    std::deque<Win32Menu> menus_;
    // timers_ and timerTicks_ share keys: the timer id sent with WM_TIMER.
    std::map<UINT_PTR, std::unique_ptr<Win32Timer>> timers_;
    std::map<UINT_PTR, std::function<void()>> timerTicks_;
    std::map<int, std::function<void()>> commands_;
    std::vector<ACCEL> shortcuts_;
    HACCEL accelerators_ = nullptr;
    // The right edges of the status parts, in the order they were added.
    std::vector<int> statusParts_;
    std::vector<HWND> transparent_;
    TreeBox* tree_ = nullptr;
    HWND treeWindow_ = nullptr;
    std::function<void()> currentChanged_;
    std::function<void()> contextMenu_;
    std::function<void()> closing_;
    std::function<void()> shown_;
};

// Text after a tab is shown right-aligned in a menu, beside the caption.
void Win32Menu::AddCommand(const Message& caption, std::string_view shortcut, std::function<void()> chosen) {
    const int id = form_.AddCommand(std::move(chosen), shortcut);
    std::wstring text = Wide(caption);
    if (!shortcut.empty()) text += L"\t" + Widen(shortcut);
    ::AppendMenuW(menu_, MF_STRING, static_cast<UINT_PTR>(id), text.c_str());
}

void Win32Menu::PopUp() {
    POINT at{};
    ::GetCursorPos(&at);
    // TPM_RETURNCMD makes TrackPopupMenu return the chosen id instead of posting WM_COMMAND, so
    // the command runs right here. 0 means the menu was dismissed.
    const auto chosen = static_cast<int>(::TrackPopupMenu(menu_, TPM_RETURNCMD | TPM_RIGHTBUTTON, at.x, at.y, 0,
                                                          form_.Handle(), nullptr));
    if (chosen != 0) form_.RunCommand(chosen);
}

}  // namespace

LRESULT CALLBACK FormProcedure(HWND window, UINT message, WPARAM w, LPARAM l) {
    return Win32MainForm::Procedure(window, message, w, l);
}

// Returns null for a null owner or one that is not a Win32MainForm; message boxes then have no
// owner window.
HWND FormWindow(Window* owner) {
    auto* form = dynamic_cast<Win32MainForm*>(owner);
    return form == nullptr ? nullptr : form->Handle();
}

// Lets message loops other than RunUntilClosed honour the forms' shortcuts.
void DispatchToForms(MSG& message) { Win32MainForm::Dispatch(message); }

}  // namespace win32_window

std::unique_ptr<MainForm> MakeMainForm(const Message& title, int clientWidth, int clientHeight) {
    return std::make_unique<win32_window::Win32MainForm>(title, clientWidth, clientHeight);
}

}  // namespace velkor

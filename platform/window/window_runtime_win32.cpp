// The window runtime on Win32: its binding to the thread (common controls, window classes,
// the language) and what its parts share. Texts are UTF-16 at every Windows call.
#include <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <string_view>
#include <vector>

#include "platform/text/catalogue_text.h"
#include "platform/text/catalogues.h"
#include "platform/text/windows_text.h"
#include "platform/window/window_runtime.h"
#include "platform/window/window_runtime_win32.h"

namespace velkor {
namespace win32_window {

HINSTANCE ModuleInstance() {
    HMODULE module = nullptr;
    ::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                         reinterpret_cast<LPCWSTR>(&ModuleInstance), &module);
    return module;
}

std::wstring Wide(const Message& message) { return Widen(message.Utf8()); }

std::string TextOf(HWND window) {
    std::wstring text(static_cast<std::size_t>(::GetWindowTextLengthW(window)) + 1, L'\0');
    text.resize(static_cast<std::size_t>(::GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
    return Narrow(text);
}

HWND MakeControl(const wchar_t* windowClass, DWORD style, DWORD extendedStyle, HWND parent, int id, Place place,
                 const wchar_t* text) {
    return ::CreateWindowExW(extendedStyle, windowClass, text, WS_CHILD | WS_VISIBLE | style, place.left, place.top,
                             place.width, place.height, parent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                             ModuleInstance(), nullptr);
}

HFONT SongFont() {
    static const HFONT font = ::CreateFontW(-14, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, GB2312_CHARSET,
                                            OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                                            DEFAULT_PITCH | FF_DONTCARE, L"宋体");
    return font;
}

void UseFont(HWND control, HFONT font) { ::SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE); }

}  // namespace win32_window

namespace {

using win32_window::ModuleInstance;

std::atomic<const std::map<std::string, std::string>*> gCatalogue{nullptr};

// The system's own icon and cursor by number: the names windows.h gives them are narrow
// strings unless the whole build is wide. 32512 is IDI_APPLICATION and IDC_ARROW.
bool RegisterClasses() {
    WNDCLASSEXW form{};
    form.cbSize = sizeof form;
    form.lpfnWndProc = &win32_window::FormProcedure;
    form.hInstance = ModuleInstance();
    form.hCursor = ::LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));
    form.hIcon = ::LoadIconW(nullptr, MAKEINTRESOURCEW(32512));
    form.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    form.lpszClassName = win32_window::kFormClass;
    WNDCLASSEXW picture = form;
    picture.lpfnWndProc = &win32_window::PictureBoxProcedure;
    picture.hIcon = nullptr;
    picture.lpszClassName = win32_window::kPictureClass;
    return ::RegisterClassExW(&form) != 0 && ::RegisterClassExW(&picture) != 0;
}

// The user's languages: the environment's first, then the one Windows is set to.
std::vector<std::string> LanguagePreferences() {
    std::vector<std::string> preferences = UserLanguagePreferences();
    wchar_t locale[LOCALE_NAME_MAX_LENGTH] = {};
    if (::GetUserDefaultLocaleName(locale, LOCALE_NAME_MAX_LENGTH) > 0) {
        std::string name = Narrow(locale);
        std::replace(name.begin(), name.end(), '-', '_');
        preferences.push_back(name);
    }
    return preferences;
}

}  // namespace

Message Words::tr(const char* source) {
    const std::map<std::string, std::string>* catalogue = gCatalogue.load();
    if (catalogue != nullptr) {
        const auto found = catalogue->find(source);
        if (found != catalogue->end()) return Message(found->second);
    }
    return Message(source);
}

bool BindWindowRuntime() {
    static const bool bound = [] {
        INITCOMMONCONTROLSEX controls{sizeof controls, ICC_TREEVIEW_CLASSES | ICC_PROGRESS_CLASS | ICC_BAR_CLASSES |
                                                           ICC_STANDARD_CLASSES};
        ::InitCommonControlsEx(&controls);
        // The folder chooser's own dialog needs the thread in a single-threaded apartment.
        ::OleInitialize(nullptr);
        UseLanguage(ChooseLanguage(LanguagePreferences()));
        return RegisterClasses();
    }();
    return bound;
}

bool UseLanguage(const std::string& language) {
    if (language == "zh_CN") {
        gCatalogue = nullptr;
        return true;
    }
    // Read once and kept for the life of the process.
    static const auto* english = new std::map<std::string, std::string>(ReadCatalogueText(
        std::string_view(reinterpret_cast<const char*>(kEnglishCatalogue), kEnglishCatalogueSize)));
    gCatalogue = english;
    return !english->empty();
}

void EventPump::PumpNow() {
    MSG message{};
    while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (message.message == WM_QUIT) {
            ::PostQuitMessage(static_cast<int>(message.wParam));
            break;
        }
        win32_window::DispatchToForms(message);
    }
    last_ = std::chrono::steady_clock::now();
}

}  // namespace velkor

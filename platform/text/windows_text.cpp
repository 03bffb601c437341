/*
 * Converts between UTF-8 and UTF-16 with the Win32 conversion calls, and turns system error codes
 * into UTF-8 text. Each conversion calls the API twice: first with no buffer to learn the length,
 * then into a buffer of exactly that length.
 */
#include <windows.h>

#include "platform/text/windows_text.h"

namespace velkor {

std::wstring Widen(std::string_view text) {
    // Empty input returns at once, so the length queries always see at least one character.
    if (text.empty()) return {};
    const int size = static_cast<int>(text.size());
    const int units = MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(units), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), size, wide.data(), units);
    return wide;
}

std::string Narrow(std::wstring_view text) {
    if (text.empty()) return {};
    const int size = static_cast<int>(text.size());
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
    std::string narrow(static_cast<std::size_t>(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), size, narrow.data(), bytes, nullptr, nullptr);
    return narrow;
}

std::string SystemErrorText(unsigned long code) {
    wchar_t* words = nullptr;
    // FORMAT_MESSAGE_ALLOCATE_BUFFER makes the call allocate words itself. That is why the
    // pointer's address is passed, cast, and why LocalFree releases it afterwards.
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
        reinterpret_cast<wchar_t*>(&words), 0, nullptr);
    // On failure the text is only the number, for example "Windows error 5".
    if (length == 0 || words == nullptr) return "Windows error " + std::to_string(code);
    std::wstring text(words, length);
    LocalFree(words);
    while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ')) text.pop_back();
    return Narrow(text);
}

}  // namespace velkor

/*
 * Converts between UTF-8 and the UTF-16 of Windows calls by measuring first and then filling a
 * string of that size; empty input or a failed measurement gives an empty string.
 */
#include "platform/win32/windows_port.h"

#include <cwchar>

#include "platform/win32/win32_backend.h"

namespace lumivane::platform::win32 {

std::wstring widen(const std::string& text) {
    if (text.empty()) return {};
    // The explicit length keeps a terminator out of the count: "é" is two bytes and gives n = 1.
    const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    if (n <= 0) return {};
    std::wstring out(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
    return out;
}

std::string narrow(const wchar_t* text, std::size_t length) {
    if (length == 0) return {};
    const int n =
        WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), nullptr, 0, nullptr, nullptr);
    if (n <= 0) return {};
    std::string out(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), out.data(), n, nullptr, nullptr);
    return out;
}

std::string narrow(const std::wstring& text) { return narrow(text.data(), text.size()); }

}  // namespace lumivane::platform::win32

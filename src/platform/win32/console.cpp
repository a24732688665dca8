// The command line from the UTF-16 command line, and output for a windowed program: to the
// standard handles where the caller redirected them (a script, a pipe), else to the console of
// the process that started it (a command prompt), attached on first use.

#include "platform/win32/windows_port.h"
#include <shellapi.h>

#include "platform/console.h"
#include "platform/win32/win32_backend.h"

namespace lumivane::platform {

std::vector<std::string> command_line_arguments(int, char**) {
    std::vector<std::string> args;
    int count = 0;
    wchar_t** words = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!words) return args;
    for (int i = 1; i < count; ++i) args.push_back(win32::narrow(std::wstring(words[i])));
    LocalFree(words);
    return args;
}

namespace {

HANDLE output_handle(DWORD which) {
    HANDLE handle = GetStdHandle(which);
    if (handle && handle != INVALID_HANDLE_VALUE) return handle;
    // No handle of our own: the parent's console, if it has one (attached once for both).
    static const bool attached = AttachConsole(ATTACH_PARENT_PROCESS) != 0;
    if (!attached) return nullptr;
    handle = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                         nullptr, OPEN_EXISTING, 0, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return nullptr;
    SetStdHandle(which, handle);
    return handle;
}

void write_to(DWORD which, std::string_view text) {
    HANDLE handle = output_handle(which);
    if (!handle || text.empty()) return;
    DWORD mode = 0;
    if (GetConsoleMode(handle, &mode)) {
        // A console shows UTF-16 whatever its code page.
        const std::wstring wide = win32::widen(std::string(text));
        DWORD written = 0;
        WriteConsoleW(handle, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
        return;
    }
    // A file or a pipe: the UTF-8 bytes.
    while (!text.empty()) {
        DWORD written = 0;
        if (!WriteFile(handle, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) ||
            written == 0)
            return;
        text.remove_prefix(written);
    }
}

}  // namespace

void write_stdout(std::string_view text) { write_to(STD_OUTPUT_HANDLE, text); }
void write_stderr(std::string_view text) { write_to(STD_ERROR_HANDLE, text); }

}  // namespace lumivane::platform

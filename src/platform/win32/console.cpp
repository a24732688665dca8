// The command line from the UTF-16 command line, and output for a windowed program: to the
// standard handles where the caller redirected them (a script, a pipe, the console twin), else to
// the console of the process that started it (a command prompt), attached on first use.

#include "platform/win32/windows_port.h"
#include <shellapi.h>

#include "platform/console.h"
#include "platform/win32/console_output.h"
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

namespace win32 {

std::string encode_for_code_page(std::string_view utf8, unsigned code_page) {
    if (code_page == CODE_PAGE_UTF8 || utf8.empty()) return std::string(utf8);
    const std::wstring wide = widen(std::string(utf8));
    const int size = WideCharToMultiByte(code_page, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0,
                                         nullptr, nullptr);
    // A code page the system does not have: the bytes as they are.
    if (size <= 0) return std::string(utf8);
    std::string out(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(code_page, 0, wide.data(), static_cast<int>(wide.size()), out.data(), size, nullptr,
                        nullptr);
    return out;
}

std::wstring command_done_event_name(unsigned long process_id) {
    return L"Local\\Lumivane_CommandDone_" + std::to_wstring(process_id);
}

}  // namespace win32

namespace {

// Whether this process attached the console of the process that started it.
bool attached_parent_console = false;

// Whether a console twin started this process and reads its output: it made this process's
// event before the process ran. The twin takes UTF-8, whatever console this process may share.
bool twin_reads_output() {
    static const bool twin = [] {
        HANDLE event =
            OpenEventW(SYNCHRONIZE, FALSE, win32::command_done_event_name(GetCurrentProcessId()).c_str());
        if (event) CloseHandle(event);
        return event != nullptr;
    }();
    return twin;
}

HANDLE output_handle(DWORD which) {
    HANDLE handle = GetStdHandle(which);
    if (handle && handle != INVALID_HANDLE_VALUE) return handle;
    // No handle of our own: the parent's console, if it has one (attached once for both).
    static const bool attached = AttachConsole(ATTACH_PARENT_PROCESS) != 0;
    if (!attached) return nullptr;
    attached_parent_console = true;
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
    // A file or a pipe: in the code page its reader expects.
    const unsigned code_page =
        twin_reads_output() ? win32::CODE_PAGE_UTF8 : win32::redirected_code_page(GetConsoleOutputCP());
    const std::string bytes = win32::encode_for_code_page(text, code_page);
    std::string_view left = bytes;
    while (!left.empty()) {
        DWORD written = 0;
        if (!WriteFile(handle, left.data(), static_cast<DWORD>(left.size()), &written, nullptr) ||
            written == 0)
            return;
        left.remove_prefix(written);
    }
}

}  // namespace

void write_stdout(std::string_view text) { write_to(STD_OUTPUT_HANDLE, text); }
void write_stderr(std::string_view text) { write_to(STD_ERROR_HANDLE, text); }

void end_command_output() {
    // The console twin that started this process, if one did, goes on now.
    if (HANDLE done = OpenEventW(EVENT_MODIFY_STATE, FALSE,
                                 win32::command_done_event_name(GetCurrentProcessId()).c_str())) {
        SetEvent(done);
        CloseHandle(done);
    }
    // A prompt's console closed later must not end the running instance with it.
    if (attached_parent_console) FreeConsole();
}

}  // namespace lumivane::platform

// lumivane.com, the console twin of the windowed lumivane.exe beside it. A command prompt and
// PowerShell pick it for `lumivane ...` (.COM comes before .EXE) and, since it is a console
// program, wait for it: it starts lumivane.exe with the same arguments, its output going to pipes
// of ours, waits until that start has done what was asked (it ended, or it runs on as the
// instance and says so through the event named after its process), prints what it wrote on our
// own standard output and error, and ends with its status.

#include "platform/win32/windows_port.h"

#include <algorithm>
#include <string>
#include <vector>

#include "app/console_twin/command_tail.h"
#include "platform/console.h"
#include "platform/win32/console_output.h"
#include "platform/win32/win32_backend.h"

namespace {

namespace platform = lumivane::platform;

// The windowed program: beside this one.
std::wstring program_beside_us() {
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0) return L"lumivane.exe";
        if (length < buffer.size()) {
            std::wstring path(buffer.data(), length);
            const std::size_t slash = path.find_last_of(L"\\/");
            return (slash == std::wstring::npos ? std::wstring() : path.substr(0, slash + 1)) +
                   L"lumivane.exe";
        }
        buffer.resize(buffer.size() * 2);
    }
}

// What waits in the pipe, appended to `into`, without blocking; false once the pipe is broken
// (every writer gone) and empty.
bool drain(HANDLE pipe, std::string& into) {
    for (;;) {
        DWORD available = 0;
        if (!PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr)) return false;
        if (available == 0) return true;
        char chunk[4096];
        DWORD got = 0;
        if (!ReadFile(pipe, chunk, std::min<DWORD>(available, sizeof chunk), &got, nullptr)) return false;
        into.append(chunk, got);
    }
}

int fail_to_start(const std::wstring& program, DWORD error) {
    platform::write_stderr("lumivane: 无法启动 " + platform::win32::narrow(program) + "：" +
                           platform::win32::system_message(error) + "\n");
    return 1;
}

}  // namespace

int main() {
    const std::wstring program = program_beside_us();
    std::wstring line = L"\"" + program + L"\"";
    const std::wstring_view rest = lumivane::arguments_after_program(GetCommandLineW());
    if (!rest.empty()) line += L" " + std::wstring(rest);

    // Its standard output and error: pipes, whose write ends alone it inherits.
    SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
    HANDLE out_read = nullptr, out_write = nullptr, err_read = nullptr, err_write = nullptr;
    if (!CreatePipe(&out_read, &out_write, &inheritable, 0) ||
        !CreatePipe(&err_read, &err_write, &inheritable, 0))
        return fail_to_start(program, GetLastError());
    SetHandleInformation(out_read, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(err_read, HANDLE_FLAG_INHERIT, 0);
    HANDLE inherited[2] = {out_write, err_write};
    SIZE_T list_size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &list_size);
    std::vector<char> list_memory(list_size);
    auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(list_memory.data());
    if (!InitializeProcThreadAttributeList(attributes, 1, 0, &list_size) ||
        !UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited,
                                   sizeof inherited, nullptr, nullptr))
        return fail_to_start(program, GetLastError());
    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdOutput = out_write;
    startup.StartupInfo.hStdError = err_write;
    startup.lpAttributeList = attributes;
    PROCESS_INFORMATION child{};
    // Held until its event exists, so that it cannot say it is done before we listen.
    const BOOL started = CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE,
                                        EXTENDED_STARTUPINFO_PRESENT | CREATE_SUSPENDED, nullptr, nullptr,
                                        &startup.StartupInfo, &child);
    const DWORD start_error = GetLastError();
    DeleteProcThreadAttributeList(attributes);
    CloseHandle(out_write);
    CloseHandle(err_write);
    if (!started) return fail_to_start(program, start_error);
    HANDLE done = CreateEventW(nullptr, TRUE, FALSE,
                               platform::win32::command_done_event_name(child.dwProcessId).c_str());
    ResumeThread(child.hThread);
    CloseHandle(child.hThread);

    std::string out, err;
    HANDLE waits[2] = {child.hProcess, done};
    DWORD status = 1;
    for (;;) {
        drain(out_read, out);
        drain(err_read, err);
        const DWORD which = WaitForMultipleObjects(done ? 2 : 1, waits, FALSE, 20);
        if (which == WAIT_OBJECT_0) {
            // Ended: what it wrote last, until its ends of the pipes are gone (a moment at most).
            const ULONGLONG until = GetTickCount64() + 1000;
            bool out_open = true, err_open = true;
            while ((out_open || err_open) && GetTickCount64() < until) {
                out_open = out_open && drain(out_read, out);
                err_open = err_open && drain(err_read, err);
                if (out_open || err_open) Sleep(10);
            }
            if (!GetExitCodeProcess(child.hProcess, &status)) status = 1;
            break;
        }
        if (which == WAIT_OBJECT_0 + 1) {
            // It runs on as the instance, its command done: what it wrote before is all there is.
            drain(out_read, out);
            drain(err_read, err);
            status = 0;
            break;
        }
        if (which == WAIT_FAILED) break;
    }
    platform::write_stdout(out);
    platform::write_stderr(err);
    return static_cast<int>(status);
}

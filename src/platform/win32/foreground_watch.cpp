// The foreground window, from the system's window events: an out-of-context hook (the events
// come to this process as messages on the hooking thread; nothing is loaded into any other
// process, so no game ever holds a module of ours) on a thread of its own with its message loop.
// EVENT_SYSTEM_FOREGROUND tells the window in front (and a focus change, where the foreground's
// event is not sent); the end of the last program window reported
// (destroyed, hidden, minimised) and its moves are asked of that program's process alone, so that
// other programs' object events never wake the thread. Nothing is polled.

#include "platform/win32/windows_port.h"
#include <tlhelp32.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cwchar>
#include <set>
#include <thread>
#include <vector>

#include "platform/win32/win32_backend.h"

namespace lumivane::platform::win32 {

namespace {

WindowHandle to_handle(HWND hwnd) {
    return static_cast<WindowHandle>(reinterpret_cast<std::uintptr_t>(hwnd));
}

std::string class_of(HWND hwnd) {
    std::array<wchar_t, 256> name{};
    const int n = GetClassNameW(hwnd, name.data(), static_cast<int>(name.size()));
    return n > 0 ? narrow(name.data(), static_cast<std::size_t>(n)) : std::string();
}

std::string title_of(HWND hwnd) {
    const int length = GetWindowTextLengthW(hwnd);
    if (length <= 0) return {};
    std::vector<wchar_t> buffer(static_cast<std::size_t>(length) + 1);
    const int n = GetWindowTextW(hwnd, buffer.data(), length + 1);
    return n > 0 ? narrow(buffer.data(), static_cast<std::size_t>(n)) : std::string();
}

// The program's full path; empty where the process refuses even the limited query (protected
// processes, some anti-cheat services, an elevated game seen from a normal run).
std::string image_path(DWORD pid) {
    const HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    if (!process) return {};
    std::vector<wchar_t> buffer(32768);
    DWORD size = static_cast<DWORD>(buffer.size());
    std::string path;
    if (QueryFullProcessImageNameW(process, 0, buffer.data(), &size))
        path = narrow(buffer.data(), static_cast<std::size_t>(size));
    CloseHandle(process);
    return path;
}

// The process's file name from a snapshot of the process list, which needs no handle to it.
std::string snapshot_name(DWORD pid) {
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return {};
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    std::string name;
    for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
        if (entry.th32ProcessID == pid) {
            name = narrow(entry.szExeFile, std::wcslen(entry.szExeFile));
            break;
        }
    }
    CloseHandle(snapshot);
    return name;
}

// The monitor that holds most of the window; empty when it lies on none.
std::string monitor_of(HWND hwnd) {
    const HMONITOR monitor = MonitorFromWindow(hwnd, MONITOR_DEFAULTTONULL);
    if (!monitor) return {};
    MONITORINFOEXW info{};
    info.cbSize = sizeof info;
    if (!GetMonitorInfoW(monitor, &info)) return {};
    return narrow(std::wstring(info.szDevice));
}

ForegroundWindow describe(HWND hwnd) {
    ForegroundWindow out;
    out.window = to_handle(hwnd);
    DWORD pid = 0;
    if (hwnd) GetWindowThreadProcessId(hwnd, &pid);
    out.pid = pid;
    out.kind = foreground_kind(hwnd != nullptr, class_of(hwnd), pid, GetCurrentProcessId());
    if (out.kind == ForegroundWindow::Kind::Nobody) return out;
    if (pid != 0) {
        out.executable = image_path(pid);
        if (out.executable.empty()) out.process_name = snapshot_name(pid);
    }
    out.title = title_of(hwnd);
    out.monitor = monitor_of(hwnd);
    return out;
}

bool whole_window(LONG object, LONG child) { return object == OBJID_WINDOW && child == CHILDID_SELF; }

class WinEventWatch;
// The hooks call back on the watch's thread, with no pointer of ours: each thread has one watch.
thread_local WinEventWatch* current_watch = nullptr;

class WinEventWatch final : public ForegroundWatch {
public:
    explicit WinEventWatch(ForegroundHandlers handlers) : handlers_(std::move(handlers)) {
        ready_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        thread_ = std::thread([this] { run(); });
        if (ready_) WaitForSingleObject(ready_, 5000);
    }

    ~WinEventWatch() override {
        if (const DWORD id = thread_id_.load()) PostThreadMessageW(id, WM_QUIT, 0, 0);
        if (thread_.joinable()) thread_.join();
        if (ready_) CloseHandle(ready_);
    }

private:
    static void CALLBACK on_event(HWINEVENTHOOK, DWORD event, HWND hwnd, LONG object, LONG child, DWORD,
                                  DWORD) {
        if (WinEventWatch* self = current_watch) self->event(event, hwnd, object, child);
    }

    void event(DWORD event, HWND hwnd, LONG object, LONG child) {
        switch (event) {
            case EVENT_SYSTEM_FOREGROUND:
                report(hwnd);
                break;
            case EVENT_OBJECT_FOCUS:
                // Not every system sends the foreground's own event (wine does not); a focus
                // that moved is checked against the window in front, told once when it changed.
                report(GetForegroundWindow());
                break;
            case EVENT_SYSTEM_MINIMIZESTART:
                ended(hwnd);
                break;
            case EVENT_OBJECT_DESTROY:
            case EVENT_OBJECT_HIDE:
                if (whole_window(object, child)) ended(hwnd);
                break;
            case EVENT_OBJECT_LOCATIONCHANGE:
            case EVENT_SYSTEM_MOVESIZEEND:
                if (whole_window(object, child)) moved(hwnd);
                break;
            default:
                break;
        }
    }

    void report(HWND hwnd) {
        if (hwnd == last_ && reported_once_) return;
        reported_once_ = true;
        last_ = hwnd;
        ForegroundWindow described = describe(hwnd);
        last_monitor_ = described.monitor;
        if (described.kind == ForegroundWindow::Kind::Program) follow_process(described.pid, hwnd);
        if (handlers_.changed) handlers_.changed(described);
    }

    // The process of the last program window in front is the one whose windows' ends count: it
    // stays so while this process's own windows, the shell or nobody has the foreground.
    void follow_process(DWORD pid, HWND hwnd) {
        if (pid != followed_pid_) {
            for (HWINEVENTHOOK hook : process_hooks_) UnhookWinEvent(hook);
            process_hooks_.clear();
            watched_.clear();
            followed_pid_ = pid;
            for (const auto& [first, last] :
                 {std::pair<DWORD, DWORD>{EVENT_OBJECT_DESTROY, EVENT_OBJECT_HIDE},
                  std::pair<DWORD, DWORD>{EVENT_OBJECT_LOCATIONCHANGE, EVENT_OBJECT_LOCATIONCHANGE}})
                if (HWINEVENTHOOK hook =
                        SetWinEventHook(first, last, nullptr, on_event, pid, 0, WINEVENT_OUTOFCONTEXT))
                    process_hooks_.push_back(hook);
        }
        watched_.insert(hwnd);
    }

    void ended(HWND hwnd) {
        if (watched_.erase(hwnd) == 0) return;
        if (handlers_.closed) handlers_.closed(to_handle(hwnd));
    }

    // The window in front moved: told again when another monitor holds most of it now (a game
    // put on the other monitor by its settings, or dragged there).
    void moved(HWND hwnd) {
        if (hwnd != last_ || !hwnd) return;
        const std::string monitor = monitor_of(hwnd);
        if (monitor == last_monitor_) return;
        ForegroundWindow described = describe(hwnd);
        last_monitor_ = described.monitor;
        if (handlers_.changed) handlers_.changed(described);
    }

    void run() {
        current_watch = this;
        MSG msg;
        // The thread's queue exists before anyone may post it the end.
        PeekMessageW(&msg, nullptr, WM_USER, WM_USER, PM_NOREMOVE);
        thread_id_ = GetCurrentThreadId();
        const DWORD flags = WINEVENT_OUTOFCONTEXT;
        std::vector<HWINEVENTHOOK> hooks;
        bool hooked = false;  // the foreground's own hook: without it nothing can be followed
        for (DWORD e : {EVENT_SYSTEM_FOREGROUND, EVENT_SYSTEM_MINIMIZESTART, EVENT_SYSTEM_MOVESIZEEND,
                        EVENT_OBJECT_FOCUS})
            if (HWINEVENTHOOK hook = SetWinEventHook(e, e, nullptr, on_event, 0, 0, flags)) {
                hooks.push_back(hook);
                hooked = hooked || e == EVENT_SYSTEM_FOREGROUND;
            }
        if (ready_) SetEvent(ready_);
        if (!hooked) {
            if (handlers_.unfollowable) handlers_.unfollowable();
        } else {
            // What has the foreground at start counts as a first change.
            report(GetForegroundWindow());
            while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
                TranslateMessage(&msg);
                DispatchMessageW(&msg);
            }
        }
        for (HWINEVENTHOOK hook : process_hooks_) UnhookWinEvent(hook);
        for (HWINEVENTHOOK hook : hooks) UnhookWinEvent(hook);
        current_watch = nullptr;
    }

    ForegroundHandlers handlers_;
    HANDLE ready_ = nullptr;
    std::atomic<DWORD> thread_id_{0};
    std::thread thread_;
    // The watch's thread only.
    HWND last_ = nullptr;
    bool reported_once_ = false;
    std::string last_monitor_;
    DWORD followed_pid_ = 0;
    std::vector<HWINEVENTHOOK> process_hooks_;
    std::set<HWND> watched_;
};

struct ListState {
    std::vector<ForegroundWindow>* out;
};

BOOL CALLBACK list_window(HWND hwnd, LPARAM context) {
    auto& state = *reinterpret_cast<ListState*>(context);
    if (!IsWindowVisible(hwnd) || GetWindow(hwnd, GW_OWNER) != nullptr) return TRUE;
    if (GetWindowTextLengthW(hwnd) <= 0) return TRUE;
    ForegroundWindow described = describe(hwnd);
    if (described.kind == ForegroundWindow::Kind::Program && !described.title.empty())
        state.out->push_back(std::move(described));
    return TRUE;
}

}  // namespace

ForegroundWindow::Kind foreground_kind(bool has_window, const std::string& window_class, std::uint32_t pid,
                                       std::uint32_t own_pid) {
    using Kind = ForegroundWindow::Kind;
    if (!has_window) return Kind::Nobody;
    if (pid != 0 && pid == own_pid) return Kind::Own;
    // The task bars, the desktop (and the window behind its icons), the task switcher and the
    // notification area's overflow: the shell's, whoever runs it.
    static const char* const shell_classes[] = {
        "Shell_TrayWnd",     "Shell_SecondaryTrayWnd",   "Progman",
        "WorkerW",           "MultitaskingViewFrame",    "XamlExplorerHostIslandWindow",
        "ForegroundStaging", "NotifyIconOverflowWindow", "TopLevelWindowForOverflowXamlIsland",
    };
    for (const char* shell : shell_classes)
        if (window_class == shell) return Kind::Shell;
    return Kind::Program;
}

std::unique_ptr<ForegroundWatch> watch_foreground_events(ForegroundHandlers handlers) {
    return std::make_unique<WinEventWatch>(std::move(handlers));
}

std::vector<ForegroundWindow> program_windows() {
    std::vector<ForegroundWindow> out;
    ListState state{&out};
    EnumWindows(list_window, reinterpret_cast<LPARAM>(&state));
    return out;
}

}  // namespace lumivane::platform::win32

// Two ways the end comes on Windows. A console's control events (Ctrl+C, Ctrl+Break, the console
// closed, and log-off or shutdown for a process without windows) run a handler on a thread the
// system creates; once the handler returns from a close, log-off or shutdown event the system
// ends the process. A process with windows learns of log-off and shutdown only through
// WM_QUERYENDSESSION / WM_ENDSESSION sent to its top-level windows, and the session may end as
// soon as WM_ENDSESSION returns. A message-only window is not sent those, so the watch keeps a
// hidden top-level window with a message loop on a thread of its own.
// In both cases on_request runs before the notice returns, so the quit can be finished first.

#include "platform/win32/windows_port.h"

#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <utility>

#include "platform/quit_requests.h"

namespace lumivane::platform {

namespace {

constexpr wchar_t WINDOW_CLASS[] = L"LumivaneQuitRequestWatch";

// The watch the console handler reports to (SetConsoleCtrlHandler takes no context), and how
// many handler calls are inside on_request right now.
std::mutex g_mutex;
std::condition_variable g_idle;
QuitRequestWatch::Impl* g_watch = nullptr;
int g_busy = 0;

}  // namespace

struct QuitRequestWatch::Impl {
    std::function<void()> on_request;
    std::thread thread;
    HWND window = nullptr;  // written by the window thread before `ready`
    bool ready = false;
    std::mutex start_mutex;
    std::condition_variable started;

    // Calls on_request unless the watch is going away; the destructor waits for calls under way.
    static void deliver() {
        std::function<void()>* fn = nullptr;
        {
            std::lock_guard lock(g_mutex);
            if (!g_watch) return;
            fn = &g_watch->on_request;
            ++g_busy;
        }
        try {
            (*fn)();
        } catch (...) {
            // Nothing may unwind into the system's thread or window procedure.
        }
        {
            std::lock_guard lock(g_mutex);
            --g_busy;
        }
        g_idle.notify_all();
    }

    static BOOL WINAPI console_handler(DWORD type) {
        switch (type) {
            case CTRL_C_EVENT:
            case CTRL_BREAK_EVENT:
            case CTRL_CLOSE_EVENT:
            case CTRL_LOGOFF_EVENT:
            case CTRL_SHUTDOWN_EVENT:
                deliver();
                return TRUE;  // handled: no other handler, and not the default one that ends the process
            default:
                return FALSE;
        }
    }

    static LRESULT CALLBACK window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
        switch (message) {
            case WM_QUERYENDSESSION:
                // Never stand in the way of the user's log-off or shutdown; the work waits for
                // WM_ENDSESSION, which says whether the session really ends.
                return TRUE;
            case WM_ENDSESSION:
                if (wparam) deliver();
                return 0;
            case WM_CLOSE:
                DestroyWindow(hwnd);
                return 0;
            case WM_DESTROY:
                PostQuitMessage(0);
                return 0;
            default:
                return DefWindowProcW(hwnd, message, wparam, lparam);
        }
    }

    void run_window_thread() {
        const HINSTANCE instance = GetModuleHandleW(nullptr);
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = window_proc;
        wc.hInstance = instance;
        wc.lpszClassName = WINDOW_CLASS;
        // A class left registered by an earlier watch is as good as a new one.
        const bool registered = RegisterClassExW(&wc) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
        // Top-level (no parent, not HWND_MESSAGE) so that the session messages reach it; never
        // shown, and a tool window so that nothing of it appears in the taskbar or Alt+Tab.
        const HWND hwnd = registered ? CreateWindowExW(WS_EX_TOOLWINDOW, WINDOW_CLASS, L"", WS_POPUP, 0, 0, 0,
                                                       0, nullptr, nullptr, instance, nullptr)
                                     : nullptr;
        {
            std::lock_guard lock(start_mutex);
            window = hwnd;
            ready = true;
        }
        started.notify_all();
        if (!hwnd) return;
        MSG msg;
        while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
};

QuitRequestWatch::QuitRequestWatch(std::function<void()> on_request) : impl_(std::make_unique<Impl>()) {
    impl_->on_request = std::move(on_request);
    impl_->thread = std::thread([impl = impl_.get()] { impl->run_window_thread(); });
    {
        std::unique_lock lock(impl_->start_mutex);
        impl_->started.wait(lock, [this] { return impl_->ready; });
    }
    if (!impl_->window) {
        impl_->thread.join();
        throw std::runtime_error("cannot create the window that watches for the end of the session");
    }
    {
        std::lock_guard lock(g_mutex);
        g_watch = impl_.get();
    }
    // Fails without harm in a process that has no console: then there are no console events.
    SetConsoleCtrlHandler(Impl::console_handler, TRUE);
}

QuitRequestWatch::~QuitRequestWatch() {
    SetConsoleCtrlHandler(Impl::console_handler, FALSE);
    {
        std::unique_lock lock(g_mutex);
        g_watch = nullptr;
        g_idle.wait(lock, [] { return g_busy == 0; });
    }
    // DestroyWindow works only on the window's own thread: ask it to close itself.
    PostMessageW(impl_->window, WM_CLOSE, 0, 0);
    impl_->thread.join();
}

}  // namespace lumivane::platform

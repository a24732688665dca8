// The display events of Windows arrive as window messages: WM_DISPLAYCHANGE and WM_DEVICECHANGE
// are sent to top-level windows only (not to message-only ones), resume comes as
// WM_POWERBROADCAST and an unlock as WM_WTSSESSION_CHANGE once asked for. A hidden top-level
// window on a thread of its own takes them, so that a busy UI thread never delays the answer
// Windows waits for.

#include "platform/win32/windows_port.h"

#include <atomic>
#include <thread>

#include "platform/win32/win32_backend.h"

namespace lumivane::platform::win32 {

namespace {

// Not every header set declares these; the values are the documented ones.
constexpr UINT MSG_WTSSESSION_CHANGE = 0x02B1;
constexpr WPARAM SESSION_CONSOLE_CONNECT = 0x1;
constexpr WPARAM SESSION_REMOTE_CONNECT = 0x3;
constexpr WPARAM SESSION_UNLOCK = 0x8;
constexpr WPARAM DEVICE_NODES_CHANGED = 0x0007;  // DBT_DEVNODES_CHANGED
constexpr WPARAM POWER_RESUME_AUTOMATIC = 0x12;  // PBT_APMRESUMEAUTOMATIC
constexpr WPARAM POWER_RESUME_SUSPEND = 0x7;     // PBT_APMRESUMESUSPEND
constexpr DWORD NOTIFY_THIS_SESSION = 0;
// The session service may not be up yet at log-on: registering is tried again on this timer.
constexpr UINT_PTR SESSION_RETRY_TIMER = 1;
constexpr UINT SESSION_RETRY_MS = 1000;
constexpr int SESSION_RETRIES = 120;

constexpr wchar_t CLASS_NAME[] = L"LumivaneDisplayWatch";

class MessageWatch final : public DisplayWatch {
public:
    explicit MessageWatch(std::function<void(DisplayEvent)> on_event) : on_event_(std::move(on_event)) {
        ready_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        thread_ = std::thread([this] { run(); });
        // Closed only after the thread ended: it may set the event after this wait gave up.
        if (ready_) WaitForSingleObject(ready_, 5000);
    }

    ~MessageWatch() override {
        if (const HWND w = window_.load()) PostMessageW(w, WM_CLOSE, 0, 0);
        if (thread_.joinable()) thread_.join();
        if (ready_) CloseHandle(ready_);
    }

private:
    static LRESULT CALLBACK proc(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
        auto* self = reinterpret_cast<MessageWatch*>(GetWindowLongPtrW(w, GWLP_USERDATA));
        if (msg == WM_NCCREATE) {
            const auto* cs = reinterpret_cast<const CREATESTRUCTW*>(lp);
            SetWindowLongPtrW(w, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(cs->lpCreateParams));
        }
        if (self) {
            switch (msg) {
                case WM_DISPLAYCHANGE:
                    self->on_event_(DisplayEvent::Configuration);
                    break;
                case WM_DEVICECHANGE:
                    if (wp == DEVICE_NODES_CHANGED) self->on_event_(DisplayEvent::Configuration);
                    break;
                case WM_POWERBROADCAST:
                    if (wp == POWER_RESUME_AUTOMATIC || wp == POWER_RESUME_SUSPEND)
                        self->on_event_(DisplayEvent::Resumed);
                    return TRUE;
                case MSG_WTSSESSION_CHANGE:
                    if (wp == SESSION_UNLOCK || wp == SESSION_CONSOLE_CONNECT || wp == SESSION_REMOTE_CONNECT)
                        self->on_event_(DisplayEvent::Unlocked);
                    break;
                case WM_TIMER:
                    if (wp == SESSION_RETRY_TIMER) {
                        if (self->register_session_notification(w) || !self->session_not_ready_ ||
                            --self->session_retries_ <= 0)
                            KillTimer(w, SESSION_RETRY_TIMER);
                        return 0;
                    }
                    break;
                case WM_CLOSE:
                    DestroyWindow(w);
                    return 0;
                case WM_DESTROY:
                    // Asked of a window that registered: before it is destroyed.
                    KillTimer(w, SESSION_RETRY_TIMER);
                    self->unregister_session_notification(w);
                    PostQuitMessage(0);
                    return 0;
                default:
                    break;
            }
        }
        return DefWindowProcW(w, msg, wp, lp);
    }

    void run() {
        const HINSTANCE instance = GetModuleHandleW(nullptr);
        WNDCLASSW wc{};
        wc.lpfnWndProc = proc;
        wc.hInstance = instance;
        wc.lpszClassName = CLASS_NAME;
        RegisterClassW(&wc);  // a second watch finds it registered: fine
        // Top-level (broadcasts skip message-only windows), never shown, not in the task bar.
        const HWND w = CreateWindowExW(WS_EX_TOOLWINDOW, CLASS_NAME, L"", WS_POPUP, 0, 0, 0, 0, nullptr,
                                       nullptr, instance, this);
        window_ = w;
        if (w && !register_session_notification(w) && session_not_ready_)
            SetTimer(w, SESSION_RETRY_TIMER, SESSION_RETRY_MS, nullptr);
        if (ready_) SetEvent(ready_);
        if (!w) return;
        MSG msg;
        while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        window_ = nullptr;
    }

    // Session notifications come from wtsapi32, loaded when there: a system without it still has
    // every other event. False when not registered; session_not_ready_ then says whether the
    // service was not running yet, which passes.
    bool register_session_notification(HWND w) {
        session_not_ready_ = false;
        if (!wts_) wts_ = LoadLibraryW(L"wtsapi32.dll");
        if (!wts_) return false;
        using Register = BOOL(WINAPI*)(HWND, DWORD);
        auto f = reinterpret_cast<Register>(
            reinterpret_cast<void*>(GetProcAddress(wts_, "WTSRegisterSessionNotification")));
        if (!f) return false;
        if (f(w, NOTIFY_THIS_SESSION)) {
            session_registered_ = true;
            return true;
        }
        session_not_ready_ = GetLastError() == RPC_S_INVALID_BINDING;
        return false;
    }

    void unregister_session_notification(HWND w) {
        if (!session_registered_ || !wts_) return;
        using Unregister = BOOL(WINAPI*)(HWND);
        if (auto f = reinterpret_cast<Unregister>(
                reinterpret_cast<void*>(GetProcAddress(wts_, "WTSUnRegisterSessionNotification"))))
            f(w);
        session_registered_ = false;
    }

    std::function<void(DisplayEvent)> on_event_;
    // The watch's thread only.
    HMODULE wts_ = nullptr;  // kept loaded: the registration lives as long as the window
    bool session_registered_ = false;
    bool session_not_ready_ = false;
    int session_retries_ = SESSION_RETRIES;
    HANDLE ready_ = nullptr;
    std::atomic<HWND> window_{nullptr};
    std::thread thread_;
};

}  // namespace

std::unique_ptr<DisplayWatch> watch_display_messages(std::function<void(DisplayEvent)> on_event) {
    auto watch = std::make_unique<MessageWatch>(std::move(on_event));
    return watch;
}

}  // namespace lumivane::platform::win32

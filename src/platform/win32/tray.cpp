// The tray icon on Windows: a notification-area icon (Shell_NotifyIconW) owned by a hidden window
// of the tray thread, which receives the icon's clicks and the shell's "TaskbarCreated". The shell
// draws the tooltip; the menu is a system popup menu, so the toolkit's hooks are never called.

#include "platform/win32/windows_port.h"
#include <windowsx.h>
#include <shellapi.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cmath>
#include <functional>
#include <mutex>
#include <vector>

#include "platform/tray_image.h"
#include "platform/win32/win32_backend.h"

namespace lumivane::platform::win32 {
namespace {

constexpr UINT WM_TRAY_STOP = WM_APP + 2;
// The shell refuses icons for a while at log-on and after Explorer restarts (it is still
// starting, or the machine is busy, and the call gives up after a fixed time): the icon is offered
// again on this timer, with the pauses of readd_delay_ms, until it is taken.
constexpr UINT_PTR READD_TIMER = 1;
// How long docked() waits for the first offer of the icon to be answered.
constexpr auto FIRST_ADD_WAIT = std::chrono::seconds(3);

// The small-icon size at the DPI of the monitor the taskbar is on (the system DPI is that of the
// primary monitor at sign-in, which a per-monitor aware program must not take for the taskbar's).
int small_icon_size() {
    using GetDpiForMonitorFn = HRESULT(WINAPI*)(HMONITOR, int, UINT*, UINT*);
    using MetricsForDpiFn = int(WINAPI*)(int, UINT);
    HMODULE shcore = LoadLibraryW(L"shcore.dll");
    const auto dpi_for_monitor = shcore ? reinterpret_cast<GetDpiForMonitorFn>(reinterpret_cast<void*>(
                                              GetProcAddress(shcore, "GetDpiForMonitor")))
                                        : nullptr;
    const auto metrics_for_dpi = reinterpret_cast<MetricsForDpiFn>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetSystemMetricsForDpi")));
    HWND taskbar = FindWindowW(L"Shell_TrayWnd", nullptr);
    UINT dpi_x = 0, dpi_y = 0;
    int size = 0;
    if (taskbar && dpi_for_monitor && metrics_for_dpi &&
        SUCCEEDED(dpi_for_monitor(MonitorFromWindow(taskbar, MONITOR_DEFAULTTOPRIMARY), 0 /* effective */,
                                  &dpi_x, &dpi_y)) &&
        dpi_x > 0) {
        size = metrics_for_dpi(SM_CXSMICON, dpi_x);
    }
    if (shcore) FreeLibrary(shcore);
    return size > 0 ? size : GetSystemMetrics(SM_CXSMICON);
}

// A 32-bit icon of size x size from the picture: straight (not premultiplied) alpha in the colour
// bitmap, as icons keep it, and an all-zero mask, so that the alpha alone decides.
HICON make_icon(const TrayImage& image, int size) {
    const auto picture = scale_premultiplied(image, size);
    if (picture.empty()) return nullptr;
    BITMAPV5HEADER header{};
    header.bV5Size = sizeof header;
    header.bV5Width = size;
    header.bV5Height = -size;  // rows top to bottom
    header.bV5Planes = 1;
    header.bV5BitCount = 32;
    header.bV5Compression = BI_BITFIELDS;
    header.bV5RedMask = 0x00FF0000;
    header.bV5GreenMask = 0x0000FF00;
    header.bV5BlueMask = 0x000000FF;
    header.bV5AlphaMask = 0xFF000000;
    void* bits = nullptr;
    HBITMAP color =
        CreateDIBSection(nullptr, reinterpret_cast<BITMAPINFO*>(&header), DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!color) return nullptr;
    auto* out = static_cast<std::uint8_t*>(bits);
    for (std::size_t i = 0; i < picture.size(); ++i) {
        const auto& p = picture[i];
        const double a = p[3];
        auto straight = [a](double premultiplied) {
            return static_cast<std::uint8_t>(
                std::clamp(std::lround(a > 0 ? premultiplied * 255.0 / a : 0.0), 0L, 255L));
        };
        out[i * 4 + 0] = straight(p[2]);
        out[i * 4 + 1] = straight(p[1]);
        out[i * 4 + 2] = straight(p[0]);
        out[i * 4 + 3] = static_cast<std::uint8_t>(std::clamp(std::lround(a), 0L, 255L));
    }
    // Monochrome rows are padded to 16 bits.
    const std::vector<std::uint8_t> zeros(static_cast<std::size_t>((size + 15) / 16 * 2) * size, 0);
    HBITMAP mask = CreateBitmap(size, size, 1, 1, zeros.data());
    ICONINFO info{};
    info.fIcon = TRUE;
    info.hbmMask = mask;
    info.hbmColor = color;
    HICON icon = mask ? CreateIconIndirect(&info) : nullptr;
    if (mask) DeleteObject(mask);
    DeleteObject(color);
    return icon;
}

// The tooltip field holds 128 UTF-16 units with the NUL; a longer text is cut, never inside a
// surrogate pair.
void copy_tooltip(const std::wstring& text, wchar_t (&field)[128]) {
    std::size_t n = std::min(text.size(), std::size(field) - 1);
    if (n > 0 && n < text.size() && IS_HIGH_SURROGATE(text[n - 1])) --n;
    std::copy_n(text.begin(), n, field);
    field[n] = L'\0';
}

class Win32TrayIcon final : public TrayIcon {
public:
    explicit Win32TrayIcon(TrayIconSetup setup)
        : setup_(std::move(setup)), taskbar_created_(RegisterWindowMessageW(L"TaskbarCreated")) {}
    ~Win32TrayIcon() override { stop(); }
    Win32TrayIcon(const Win32TrayIcon&) = delete;
    Win32TrayIcon& operator=(const Win32TrayIcon&) = delete;

    void run() override {
        // However this ends, docked() waits no more.
        struct Answered {
            Win32TrayIcon* icon;
            ~Answered() { icon->first_offer_answered(); }
        } answered{this};
        HINSTANCE instance = GetModuleHandleW(nullptr);
        if (!register_window_class(instance)) return;
        // A top-level window, never shown and without a title (the title search passes it by): a
        // message-only window would not hear the shell's broadcast when Explorer restarts.
        HWND window = CreateWindowExW(0, TRAY_WINDOW_CLASS, L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                                      instance, this);
        if (!window) return;
        {
            std::lock_guard lock(mutex_);
            if (stop_requested_) {
                DestroyWindow(window);
                return;
            }
            window_ = window;
        }
        // A copy run as administrator would not hear a restarted Explorer otherwise.
        ChangeWindowMessageFilterEx(window, taskbar_created_, MSGFLT_ALLOW, nullptr);
        if (add_icon(window)) {
            if (setup_.tray_presence) setup_.tray_presence(true);
        } else {
            offer_again_later(window);
        }
        first_offer_answered();

        MSG msg;
        while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }

        remove_icon(window);
        {
            std::lock_guard lock(mutex_);
            window_ = nullptr;
        }
        DestroyWindow(window);
        if (icon_) DestroyIcon(icon_);
        icon_ = nullptr;
    }

    void stop() override {
        std::lock_guard lock(mutex_);
        stop_requested_ = true;
        if (window_) PostMessageW(window_, WM_TRAY_STOP, 0, 0);
        first_answer_.notify_all();
    }

    // Right after the start the shell may not have answered the first offer yet: a start in the
    // tray waits for that answer a moment rather than go to the task bar for nothing.
    bool docked() const override {
        std::unique_lock lock(mutex_);
        first_answer_.wait_for(lock, FIRST_ADD_WAIT, [this] { return first_answered_ || stop_requested_; });
        return docked_;
    }

private:
    static bool register_window_class(HINSTANCE instance) {
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = &Win32TrayIcon::window_proc;
        wc.hInstance = instance;
        wc.lpszClassName = TRAY_WINDOW_CLASS;
        return RegisterClassExW(&wc) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
    }

    static LRESULT CALLBACK window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
        if (message == WM_NCCREATE) {
            const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lparam);
            SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
        }
        auto* self = reinterpret_cast<Win32TrayIcon*>(GetWindowLongPtrW(window, GWLP_USERDATA));
        if (self) return self->handle(window, message, wparam, lparam);
        return DefWindowProcW(window, message, wparam, lparam);
    }

    LRESULT handle(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
        if (message == taskbar_created_ && message != 0) {
            // Explorer started again (or the taskbar's DPI changed): the icon is gone from it.
            KillTimer(window, READD_TIMER);
            failed_offers_ = 0;
            if (add_icon(window)) {
                if (setup_.tray_presence) setup_.tray_presence(true);
            } else {
                // The window must not stay hidden in an icon that is not there: it is told, and
                // told again once a later attempt succeeds.
                if (setup_.tray_presence) setup_.tray_presence(false);
                offer_again_later(window);
            }
            return 0;
        }
        switch (message) {
            case WM_TIMER:
                if (wparam != READD_TIMER) return DefWindowProcW(window, message, wparam, lparam);
                KillTimer(window, READD_TIMER);
                if (add_icon(window)) {
                    failed_offers_ = 0;
                    if (setup_.tray_presence) setup_.tray_presence(true);
                } else {
                    offer_again_later(window);
                }
                return 0;
            case TRAY_CALLBACK_MESSAGE:
                switch (tray_click(version4_, LOWORD(lparam))) {
                    case TrayClick::Default:
                        run_default();
                        break;
                    case TrayClick::Menu: {
                        POINT at{};
                        if (version4_) {
                            at = {GET_X_LPARAM(wparam), GET_Y_LPARAM(wparam)};
                        } else {
                            GetCursorPos(&at);
                        }
                        show_menu(window, at);
                        break;
                    }
                    case TrayClick::None:
                        break;
                }
                return 0;
            case WM_TRAY_STOP:
                EndMenu();
                PostQuitMessage(0);
                return 0;
            default:
                return DefWindowProcW(window, message, wparam, lparam);
        }
    }

    NOTIFYICONDATAW icon_data(HWND window) const {
        NOTIFYICONDATAW data{};
        data.cbSize = sizeof data;
        data.hWnd = window;
        data.uID = TRAY_ICON_ID;
        return data;
    }

    // Adds the icon, or brings it up to date where the shell still has it; the picture is made
    // at the small-icon size in force now.
    bool add_icon(HWND window) {
        if (icon_) DestroyIcon(icon_);
        icon_ = make_icon(setup_.image, small_icon_size());
        NOTIFYICONDATAW data = icon_data(window);
        data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP | NIF_SHOWTIP;
        data.uCallbackMessage = TRAY_CALLBACK_MESSAGE;
        data.hIcon = icon_;
        copy_tooltip(widen(setup_.tooltip), data.szTip);
        const bool added = Shell_NotifyIconW(NIM_ADD, &data) || Shell_NotifyIconW(NIM_MODIFY, &data);
        if (added) {
            // Version 4: a click and the menu key arrive as NIN_SELECT / WM_CONTEXTMENU, with the
            // place to open the menu at; older shells keep sending the mouse messages.
            data.uVersion = NOTIFYICON_VERSION_4;
            version4_ = Shell_NotifyIconW(NIM_SETVERSION, &data) != FALSE;
        }
        docked_ = added;
        return added;
    }

    void offer_again_later(HWND window) {
        SetTimer(window, READD_TIMER, readd_delay_ms(++failed_offers_), nullptr);
    }

    void first_offer_answered() {
        std::lock_guard lock(mutex_);
        first_answered_ = true;
        first_answer_.notify_all();
    }

    void remove_icon(HWND window) {
        NOTIFYICONDATAW data = icon_data(window);
        if (docked_) Shell_NotifyIconW(NIM_DELETE, &data);
        docked_ = false;
    }

    void run_default() {
        for (const auto& item : setup_.menu)
            if (item.is_default && item.action) item.action();
    }

    // Appends the items to `menu`, each command's action at its id (its place in `actions`, plus
    // one); submenus are made the same way and destroyed with their menu.
    static void fill_menu(HMENU menu, const std::vector<TrayMenuItem>& items,
                          std::vector<std::function<void()>>& actions) {
        for (const auto& item : items) {
            const std::wstring text = widen(item.text);
            if (!item.submenu.empty()) {
                HMENU sub = CreatePopupMenu();
                if (!sub) continue;
                fill_menu(sub, item.submenu, actions);
                AppendMenuW(menu, MF_POPUP | MF_STRING, reinterpret_cast<UINT_PTR>(sub), text.c_str());
                continue;
            }
            if (!item.action) {
                AppendMenuW(menu, MF_STRING | MF_GRAYED, 0, text.c_str());
                continue;
            }
            actions.push_back(item.action);
            const UINT id = static_cast<UINT>(actions.size());
            UINT flags = MF_STRING;
            if (item.checked && *item.checked) flags |= MF_CHECKED;
            AppendMenuW(menu, flags, id, text.c_str());
            if (item.is_default) SetMenuDefaultItem(menu, id, FALSE);
        }
    }

    void show_menu(HWND window, POINT at) {
        // The menu as the program has it now (its profiles change); the first one otherwise.
        std::vector<TrayMenuItem> items;
        if (setup_.menu_now) items = setup_.menu_now();
        if (items.empty()) items = setup_.menu;
        HMENU menu = CreatePopupMenu();
        if (!menu) return;
        std::vector<std::function<void()>> actions;
        fill_menu(menu, items, actions);
        // Without the foreground the menu would not close when the user clicks elsewhere, and
        // without a message after it the next click on the icon would find it half closed.
        SetForegroundWindow(window);
        const UINT align = GetSystemMetrics(SM_MENUDROPALIGNMENT) ? TPM_RIGHTALIGN : TPM_LEFTALIGN;
        const int chosen = static_cast<int>(TrackPopupMenu(
            menu, TPM_RETURNCMD | TPM_NONOTIFY | TPM_RIGHTBUTTON | align, at.x, at.y, 0, window, nullptr));
        PostMessageW(window, WM_NULL, 0, 0);
        DestroyMenu(menu);
        {
            std::lock_guard lock(mutex_);
            if (stop_requested_) return;
        }
        if (chosen > 0 && static_cast<std::size_t>(chosen) <= actions.size()) {
            const auto& action = actions[static_cast<std::size_t>(chosen) - 1];
            if (action) action();
        }
    }

    TrayIconSetup setup_;
    const UINT taskbar_created_;
    mutable std::mutex mutex_;
    mutable std::condition_variable first_answer_;
    HWND window_ = nullptr;  // under mutex_: stop() posts to it
    bool stop_requested_ = false;
    bool first_answered_ = false;  // under mutex_
    std::atomic<bool> docked_{false};
    // Tray thread only.
    HICON icon_ = nullptr;
    bool version4_ = false;
    int failed_offers_ = 0;
};

}  // namespace

unsigned readd_delay_ms(int failed_offers) {
    // 1, 2, 4, 8 and 16 s, then every 30 s for as long as the program runs.
    if (failed_offers < 1) failed_offers = 1;
    if (failed_offers > 5) return 30000;
    return 1000u << (failed_offers - 1);
}

TrayClick tray_click(bool version4, unsigned event) {
    if (version4) {
        switch (event) {
            case NIN_SELECT:
            case NIN_KEYSELECT:
                return TrayClick::Default;
            case WM_CONTEXTMENU:
                return TrayClick::Menu;
            default:
                return TrayClick::None;
        }
    }
    switch (event) {
        case WM_LBUTTONUP:
            return TrayClick::Default;
        case WM_RBUTTONUP:
            return TrayClick::Menu;
        default:
            return TrayClick::None;
    }
}

void* make_icon_handle(const TrayImage& image, int size) { return make_icon(image, size); }

// Explorer's taskbar is a top-level window; wine's stands in for it, at times as a message-only
// window. Wine joins a process to its desktop at the first call that needs it, and a search made
// before that finds nothing.
bool tray_host_present() {
    GetDesktopWindow();
    return FindWindowW(L"Shell_TrayWnd", nullptr) ||
           FindWindowExW(HWND_MESSAGE, nullptr, L"Shell_TrayWnd", nullptr);
}

std::unique_ptr<TrayIcon> make_tray_icon(TrayIconSetup setup) {
    return std::make_unique<Win32TrayIcon>(std::move(setup));
}

}  // namespace lumivane::platform::win32

// The title search by which a second instance finds the first one's window, and bringing that
// window forward.

#include "platform/win32/windows_port.h"

#include <vector>

#include "platform/win32/win32_backend.h"

namespace lumivane::platform::win32 {
namespace {

HWND to_hwnd(WindowHandle handle) { return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(handle)); }
WindowHandle to_handle(HWND hwnd) {
    return static_cast<WindowHandle>(reinterpret_cast<std::uintptr_t>(hwnd));
}

std::string window_title(HWND hwnd) {
    const int length = GetWindowTextLengthW(hwnd);
    if (length <= 0) return {};
    std::vector<wchar_t> buffer(static_cast<std::size_t>(length) + 1);
    // The title may change between the two calls, so the count returned here decides the length,
    // not the earlier one. It leaves out the terminator, for which the buffer has one extra place.
    const int n = GetWindowTextW(hwnd, buffer.data(), length + 1);
    return n > 0 ? narrow(buffer.data(), static_cast<std::size_t>(n)) : std::string();
}

// Travels through EnumWindows as its LPARAM. It can live on the caller's stack because the walk is
// over when EnumWindows returns.
struct WalkState {
    const std::function<bool(const TopLevelWindow&)>* visit;
    std::exception_ptr error;
};

BOOL CALLBACK visit_window(HWND hwnd, LPARAM context) {
    auto& state = *reinterpret_cast<WalkState*>(context);
    // Nothing may unwind through the system's walk: the error is carried out and thrown after it.
    try {
        const TopLevelWindow w{to_handle(hwnd), IsWindowVisible(hwnd) != 0, window_title(hwnd)};
        // FALSE ends the walk, so a visitor returns false once it has found its window.
        return (*state.visit)(w) ? TRUE : FALSE;
    } catch (...) {
        state.error = std::current_exception();
        return FALSE;
    }
}

}  // namespace

std::optional<WindowHandle> find_window(const std::string& exact_title) {
    const std::wstring title = widen(exact_title);
    // A null class name matches windows of every class, leaving the title to decide.
    HWND hwnd = FindWindowW(nullptr, title.c_str());
    if (!hwnd) return std::nullopt;
    return to_handle(hwnd);
}

void enum_windows(const std::function<bool(const TopLevelWindow&)>& visit) {
    WalkState state{&visit, nullptr};
    EnumWindows(visit_window, reinterpret_cast<LPARAM>(&state));
    // The result of EnumWindows is not consulted, as it is also FALSE when the visitor merely
    // stopped early.
    if (state.error) std::rethrow_exception(state.error);
}

void restore_window(WindowHandle window) {
    HWND hwnd = to_hwnd(window);
    ShowWindow(hwnd, SW_RESTORE);
    SetForegroundWindow(hwnd);
    BringWindowToTop(hwnd);
}

}  // namespace lumivane::platform::win32

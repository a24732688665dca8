// The frameless main window under wine: Tk makes an override-redirect window a tool window, which
// has no task-bar button and no Alt+Tab entry ("Extended Window Styles"); the frame makes it an
// application window, shown in both while it is shown and in neither once withdrawn.

#include "platform/win32/windows_port.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "tk/frame.h"
#include "tk/tk.h"

using namespace lumivane;

namespace {

std::filesystem::path library_dir() {
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    // The packaged folder beside the test programs' folder holds the script libraries.
    return std::filesystem::path(path).parent_path().parent_path() / "Lumivane" / "lib";
}

HWND wrapper(tk::Interp& tk) {
    return reinterpret_cast<HWND>(
        static_cast<std::uintptr_t>(std::stoull(tk.call("wm", "frame", ".").str(), nullptr, 0)));
}

// What the task bar and Alt+Tab take a window for: a visible top-level window that is no tool
// window, and either an application window or one without owner.
bool in_task_bar(HWND w) {
    const LONG_PTR ex = GetWindowLongPtrW(w, GWL_EXSTYLE);
    return IsWindowVisible(w) && !(ex & WS_EX_TOOLWINDOW) &&
           ((ex & WS_EX_APPWINDOW) || !GetWindow(w, GW_OWNER));
}

}  // namespace

TEST(WinFrame, TheFramelessWindowHasATaskBarButtonWhileShownAndNoneWhileWithdrawn) {
    tk::InterpOptions options;
    options.library_dir = library_dir();
    tk::Interp tk(options);
    tk.call("wm", "withdraw", ".");
    tk.call("wm", "geometry", ".", "300x200+40+40");
    // Made frameless before the first map, as the program's window is, and again after a frame.
    for (const char* when : {"before the first map", "after a frame"}) {
        SCOPED_TRACE(when);
        tk::set_main_window_decorated(tk, false);
        EXPECT_FALSE(tk::main_window_decorated(tk));
        tk.call("wm", "deiconify", ".");
        tk.update();
        const HWND w = wrapper(tk);
        EXPECT_TRUE(IsWindowVisible(w));
        EXPECT_EQ(GetWindowLongPtrW(w, GWL_STYLE) & WS_CAPTION, 0) << "the window got a caption";
        EXPECT_TRUE(in_task_bar(w)) << std::hex << GetWindowLongPtrW(w, GWL_EXSTYLE);
        tk.call("wm", "withdraw", ".");
        tk.update();
        EXPECT_FALSE(in_task_bar(wrapper(tk)));
        tk::set_main_window_decorated(tk, true);
        tk.call("wm", "deiconify", ".");
        tk.update();
        EXPECT_TRUE(tk::main_window_decorated(tk));
        EXPECT_TRUE(in_task_bar(wrapper(tk)));
        tk.call("wm", "withdraw", ".");
        tk.update();
    }
    // Changed while shown, the window is withdrawn for the change and shown again.
    tk.call("wm", "deiconify", ".");
    tk.update();
    tk::set_main_window_decorated(tk, false);
    tk.update();
    EXPECT_EQ(tk.call("wm", "state", ".").str(), "normal");
    EXPECT_TRUE(in_task_bar(wrapper(tk)));
}

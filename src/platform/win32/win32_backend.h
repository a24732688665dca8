#pragma once

// The pieces of the Windows backend behind Win32Platform, one file each. Only win32/ includes
// <windows.h>; these declarations keep it out of everything else.

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/advanced_color.h"
#include "platform/platform.h"

namespace lumivane::platform::win32 {

// text.cpp: UTF-8 (the program's text) to and from UTF-16 (the system's). Invalid input becomes
// U+FFFD rather than failing: these texts are names and titles, shown or compared, never parsed.
std::wstring widen(const std::string& text);
std::string narrow(const wchar_t* text, std::size_t length);
std::string narrow(const std::wstring& text);

// displays.cpp
bool enum_display_device(std::uint32_t index, DisplayDevice& out);
// The name a display's monitor is listed by: its own (EDID) name where it gives one, else the
// description of the monitor device.
std::string monitor_display_name(const std::string& friendly_name, const std::string& device_string);
std::unique_ptr<GammaDevice> open_gamma_device(const std::string& device_name);

// hotkeys.cpp: a registrar for the calling thread's message queue.
std::unique_ptr<HotkeyRegistrar> make_hotkey_registrar();
// Removes the keyboard hook of this thread's registrar the way the system does when the hook
// misses its time limit: the registrar is not told. For tests of its watchdog; false when this
// thread has no hook.
bool drop_keyboard_hook_silently();

// display_watch.cpp: display, power and session messages on a hidden window of its own thread.
std::unique_ptr<DisplayWatch> watch_display_messages(std::function<void(DisplayEvent)> on_event);

// foreground_watch.cpp: the out-of-context window-event hook on a thread of its own, and the
// programs' visible, unowned, titled top-level windows. foreground_kind: what a window in front
// is, from whether there is one, its class and its process (the shell's classes, ours, others).
std::unique_ptr<ForegroundWatch> watch_foreground_events(ForegroundHandlers handlers);
std::vector<ForegroundWindow> program_windows();
ForegroundWindow::Kind foreground_kind(bool has_window, const std::string& window_class, std::uint32_t pid,
                                       std::uint32_t own_pid);

// instance_lock.cpp
LockAttempt acquire_instance_lock(const std::string& name);
LockAttempt lock_config_folder(const std::filesystem::path& folder);
// FormatMessageW's words for a system error code, with the code.
std::string system_message(unsigned long error);

// toplevel_windows.cpp
std::optional<WindowHandle> find_window(const std::string& exact_title);
void enum_windows(const std::function<bool(const TopLevelWindow&)>& visit);
void restore_window(WindowHandle window);

// gamma_limit.cpp: the ICM key's GdiIcmGammaRange, and the elevated run that writes it.
GammaLimit gamma_limit_state();
// Runs `program` (the program itself) elevated with LIFT_GAMMA_LIMIT_OPTION and waits for it.
GammaLimitLift lift_gamma_limit(const std::filesystem::path& program);

// dpi.cpp
void set_dpi_aware();

// advanced_color.cpp: the display's colour pipeline, from the display configuration; the
// queries it asks, for tests under a real system.
ColorPipeline color_pipeline(const std::string& device_name);
std::unique_ptr<ColorQueries> make_color_queries();
// autostart.cpp: whether Task Manager's mark of the Run entry (StartupApproved\Run, a binary
// value: present, its size, its first byte) says the entry is turned off.
bool startup_approved_turned_off(bool present, unsigned long size, unsigned char first_byte);

// tray.cpp: the notification-area icon. The shell knows it by its hidden window, of this class,
// and this number; its clicks come to that window as this message.
inline constexpr wchar_t TRAY_WINDOW_CLASS[] = L"LumivaneTrayWindow";
inline constexpr unsigned TRAY_ICON_ID = 1;
inline constexpr unsigned TRAY_CALLBACK_MESSAGE = 0x8000 + 1;  // WM_APP + 1
// Whether a taskbar with a notification area runs (Explorer, or what stands in for it).
bool tray_host_present();
// The icon, not yet added: run() adds it on its thread (offering it again until the shell takes
// it) and removes it as it returns.
std::unique_ptr<TrayIcon> make_tray_icon(TrayIconSetup setup);
// The pause before the next offer of the icon after this many refused in a row: growing, then
// steady, never giving up.
unsigned readd_delay_ms(int failed_offers);
// What an event of the icon (the low word of the callback's lParam) asks for: with version 4 the
// shell sends NIN_SELECT / NIN_KEYSELECT and WM_CONTEXTMENU, older shells the mouse messages.
enum class TrayClick { None, Default, Menu };
TrayClick tray_click(bool version4, unsigned event);
// The picture as a size x size icon (an HICON, for DestroyIcon); null when none can be made.
void* make_icon_handle(const TrayImage& image, int size);

}  // namespace lumivane::platform::win32

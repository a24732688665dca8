#pragma once

// The pieces of the Linux backend behind X11Platform, one file each.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/posix/instance_lock.h"
#include "platform/x11/xcb_util.h"

namespace lumivane::platform::x11 {

// hotkeys.cpp: a registrar with its own connection; create it on the thread that polls it.
// raw_key_events: also follow XInput 2.1 raw key events, so that a press reaches us while another
// client holds an active keyboard grab (off only in tests, to see the grabs alone).
std::unique_ptr<HotkeyRegistrar> make_hotkey_registrar(const char* display = nullptr,
                                                       bool raw_key_events = true);

// x11_platform.cpp: the backend on connections made by open_connection, called again whenever
// the last one broke, with its single-instance lock in the first private folder of `roots`
// (make_native_platform: $DISPLAY and posix::InstanceRoots::of_this_user()).
std::unique_ptr<Platform> make_x11_platform(
    std::function<std::shared_ptr<Connection>()> open_connection,
    posix::InstanceRoots roots = posix::InstanceRoots::of_this_user());

// toplevel_search.cpp: top-level client windows of every screen, topmost first, withdrawn ones included.
void walk_top_level_windows(const std::shared_ptr<Connection>& conn,
                            const std::function<bool(const TopLevelWindow&)>& visit);
void restore_window(const std::shared_ptr<Connection>& conn, WindowHandle window);

// desktop.cpp: the default screen's monitors and the pointer.
DesktopLayout desktop_layout(const std::shared_ptr<Connection>& conn);

// tray.cpp: an XEmbed icon in the freedesktop system tray of the default screen, on a connection
// of its own; nullptr when no tray manager runs or the server cannot be reached.
std::unique_ptr<TrayIcon> make_tray_icon(TrayIconSetup setup, const char* display = nullptr);

// display_watch.cpp: RandR's notifications on `conn`, which the watch keeps to itself; nullptr
// without RandR.
std::unique_ptr<DisplayWatch> watch_randr(std::shared_ptr<Connection> conn,
                                          std::function<void(DisplayEvent)> on_event);

// foreground_watch.cpp: _NET_ACTIVE_WINDOW on every root of `conn`, which the watch keeps to
// itself; nullptr without a connection. program_windows: the viewable windows of
// _NET_CLIENT_LIST that belong to other programs, described as the watch describes them.
std::unique_ptr<ForegroundWatch> watch_active_window(std::shared_ptr<Connection> conn,
                                                     ForegroundHandlers handlers);
std::vector<ForegroundWindow> program_windows(const std::shared_ptr<Connection>& conn);

// fonts.cpp: stand-ins for the program's font families, before the toolkit loads a font.
void prefer_local_fonts();

}  // namespace lumivane::platform::x11

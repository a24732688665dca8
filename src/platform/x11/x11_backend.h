#pragma once

// The pieces of the Linux backend behind X11Platform, one file each.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/x11/xcb_util.h"

namespace lumivane::platform::x11 {

// hotkeys.cpp: a registrar with its own connection; create it on the thread that polls it.
// raw_key_events: also follow XInput 2.1 raw key events, so that a press reaches us while another
// client holds an active keyboard grab (off only in tests, to see the grabs alone).
std::unique_ptr<HotkeyRegistrar> make_hotkey_registrar(const char* display = nullptr,
                                                       bool raw_key_events = true);

// instance_lock.cpp
// Where the lock folder may be: the process's own places, or stand-ins in a test.
struct InstanceRoots {
    std::optional<std::filesystem::path> runtime_dir;  // /run/user/<uid>
    std::filesystem::path tmp_dir = "/tmp";
    std::optional<std::filesystem::path> home_dir;  // the password entry's
    // Found from the user id alone, never from the environment ($XDG_RUNTIME_DIR, $HOME), which
    // can differ between two starts of one user (a terminal, a launcher, su, a sandbox).
    static InstanceRoots of_this_user();
};
// The folder of the lock file and its socket, the first that is a private folder of ours (0700,
// our own, not a link): the runtime folder; else <tmp>/lumivane-<uid>; else
// <home>/.cache/lumivane (both created if missing). Empty when none is.
std::optional<std::filesystem::path> instance_folder(
    const InstanceRoots& roots = InstanceRoots::of_this_user());
// HeldElsewhere when another instance holds the lock; Unavailable when no private folder can be
// had at all, or the lock file cannot be made there.
LockAttempt acquire_instance_lock(const std::string& name,
                                  const InstanceRoots& roots = InstanceRoots::of_this_user());
// flock on the folder itself (nothing is created in it).
LockAttempt lock_folder(const std::filesystem::path& folder);
bool request_activation(const std::string& name, const InstanceRoots& roots = InstanceRoots::of_this_user());

// x11_platform.cpp: the backend on connections made by open_connection, called again whenever
// the last one broke, with its single-instance lock in the first private folder of `roots`
// (make_native_platform: $DISPLAY and InstanceRoots::of_this_user()).
std::unique_ptr<Platform> make_x11_platform(std::function<std::shared_ptr<Connection>()> open_connection,
                                            InstanceRoots roots = InstanceRoots::of_this_user());

// toplevel_search.cpp: top-level client windows of every screen, topmost first, withdrawn ones included.
void walk_top_level_windows(const std::shared_ptr<Connection>& conn,
                            const std::function<bool(const TopLevelWindow&)>& visit);
void restore_window(const std::shared_ptr<Connection>& conn, WindowHandle window);

// desktop.cpp: the default screen's monitors and the pointer.
DesktopLayout desktop_layout(const std::shared_ptr<Connection>& conn);

// tray.cpp: an XEmbed icon in the freedesktop system tray of the default screen, on a connection
// of its own; nullptr when no tray manager runs or the server cannot be reached.
std::unique_ptr<TrayIcon> make_tray_icon(TrayIconSetup setup, const char* display = nullptr);

// fonts.cpp: stand-ins for the program's font families, before the toolkit loads a font.
void prefer_local_fonts();

// spawn.cpp: starts argv[0] (looked up in PATH) with these arguments, no shell, not waited for
// by the caller; the child is reaped in the background. False when it could not be started.
bool spawn_detached(const std::vector<std::string>& argv);

}  // namespace lumivane::platform::x11

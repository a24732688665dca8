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

// x11_platform.cpp: the backend on connections made by open_connection, called again whenever
// the last one broke (make_native_platform opens $DISPLAY).
std::unique_ptr<Platform> make_x11_platform(std::function<std::shared_ptr<Connection>()> open_connection);

// hotkeys.cpp: a registrar with its own connection; create it on the thread that polls it.
// raw_key_events: also follow XInput 2.1 raw key events, so that a press reaches us while another
// client holds an active keyboard grab (off only in tests, to see the grabs alone).
std::unique_ptr<HotkeyRegistrar> make_hotkey_registrar(const char* display = nullptr, bool raw_key_events = true);

// instance_lock.cpp
// Where the lock folder may be: the process's own places, or stand-ins in a test.
struct InstanceRoots {
    std::optional<std::filesystem::path> runtime_dir;  // $XDG_RUNTIME_DIR
    std::filesystem::path tmp_dir = "/tmp";
    std::optional<std::filesystem::path> home_dir;  // $HOME, else the password entry's
    static InstanceRoots from_environment();
};
// The folder of the lock file and its socket, the first that is a private folder of ours (0700,
// our own, not a link): the runtime folder; else <tmp>/lumivane-<uid>; else
// <home>/.cache/lumivane (both created if missing). Empty when none is.
std::optional<std::filesystem::path> instance_folder(const InstanceRoots& roots = InstanceRoots::from_environment());
// nullptr when another instance holds the lock, and (as with a mutex that cannot be created)
// when no private folder can be had at all.
std::unique_ptr<InstanceLock> acquire_instance_lock(
    const std::string& name, const InstanceRoots& roots = InstanceRoots::from_environment());
bool request_activation(const std::string& name, const InstanceRoots& roots = InstanceRoots::from_environment());

// toplevel_search.cpp: top-level client windows of every screen, topmost first, withdrawn ones included.
void walk_top_level_windows(const std::shared_ptr<Connection>& conn,
                            const std::function<bool(const TopLevelWindow&)>& visit);
void restore_window(const std::shared_ptr<Connection>& conn, WindowHandle window);

// spawn.cpp: starts argv[0] (looked up in PATH) with these arguments, no shell, not waited for
// by the caller; the child is reaped in the background. False when it could not be started.
bool spawn_detached(const std::vector<std::string>& argv);

}  // namespace lumivane::platform::x11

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
std::unique_ptr<HotkeyRegistrar> make_hotkey_registrar(const char* display = nullptr);

// instance_lock.cpp
// The folder of the lock file and its socket: $XDG_RUNTIME_DIR when it is a private folder of
// ours, else /tmp/lumivane-<uid> (created 0700 and checked). Empty when neither is safe.
std::optional<std::filesystem::path> instance_folder();
std::unique_ptr<InstanceLock> acquire_instance_lock(const std::string& name);
bool request_activation(const std::string& name);

// windows.cpp: top-level client windows of every screen, topmost first, withdrawn ones included.
void walk_top_level_windows(const std::shared_ptr<Connection>& conn,
                            const std::function<bool(const TopLevelWindow&)>& visit);
void restore_window(const std::shared_ptr<Connection>& conn, WindowHandle window);

// spawn.cpp: starts argv[0] (looked up in PATH) with these arguments, no shell, not waited for
// by the caller; the child is reaped in the background. False when it could not be started.
bool spawn_detached(const std::vector<std::string>& argv);

}  // namespace lumivane::platform::x11

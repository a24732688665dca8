#pragma once

// The program's tray icon: `try_add_tray_icon` makes it (the platform's icon, its thread, and the
// menu and tooltip that the toolkit draws where the system does not), and the main window holds
// it as a TrayIcon. It reaches the window only through TrayHost.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/tray/tray_host.h"
#include "platform/platform.h"

namespace lumivane {

class TrayIcon {
public:
    virtual ~TrayIcon() = default;
    // Ends the icon's loop; callable from the UI thread while the tray thread runs.
    virtual void stop() = 0;
    // True while a tray shows the icon. While none does (the tray ended), the window is not
    // hidden in it: the user could not get it back.
    virtual bool available() const = 0;
};

// The running tray icon with its menu, or none when the system has no tray. Actions only post
// their work to the UI thread.
std::unique_ptr<TrayIcon> try_add_tray_icon(TrayHost& app);

// The tray menu as it is now (UI thread): "显示" (the default item); "方案", a submenu of every
// profile, which applies it to the selected monitor as a hotkey does, the one in force checked;
// "全部重置"; "开机启动", checked while the session starts the program; "退出".
std::vector<platform::TrayMenuItem> tray_menu(TrayHost& app);
// The profile the selected monitor holds: the one applied to it last if its values are still
// the monitor's, else the first profile whose values the monitor holds; none otherwise.
std::optional<std::string> profile_in_force(TrayHost& app);
// "开机启动": the session's entry made, or removed when it is there (the program started
// --autostart: in the tray, with the last profile). The outcome on the status line; none, or
// why it failed.
std::optional<std::string> toggle_autostart(TrayHost& app);

}  // namespace lumivane

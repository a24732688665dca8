#pragma once

// The program's tray icon: `try_add_tray_icon` makes it (the platform's icon, its thread, and the
// menu and tooltip that the toolkit draws where the system does not), and the main window holds
// it as a TrayIcon.

#include <memory>

namespace lumivane {

class Lumivane;

class TrayIcon {
public:
    virtual ~TrayIcon() = default;
    // Ends the icon's loop; callable from the UI thread while the tray thread runs.
    virtual void stop() = 0;
    // True while a tray shows the icon. While none does (the tray ended), the window is not
    // hidden in it: the user could not get it back.
    virtual bool available() const = 0;
};

// The running tray icon with its menu "显示" (the default item) / "退出", or none when the system
// has no tray. Actions only post show_window / _quit_app to the UI thread.
std::unique_ptr<TrayIcon> try_add_tray_icon(Lumivane& app);

}  // namespace lumivane

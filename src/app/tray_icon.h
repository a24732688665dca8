#pragma once

// What the main window needs of a running tray icon: a way to stop it. The icon itself, its
// thread and its menu live with the tray code.

namespace lumivane {

class TrayIcon {
public:
    virtual ~TrayIcon() = default;
    // Ends the icon's loop; callable from the UI thread while the tray thread runs.
    virtual void stop() = 0;
};

}  // namespace lumivane

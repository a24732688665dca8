#pragma once

// What the tray icon and its menu ask of the window they belong to: the state its menu shows and
// the operations its items run, all on the UI thread.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/status_level.h"

namespace lumivane {

class Displays;
class ProfileStore;
namespace platform {
class Platform;
}
namespace tk {
class Interp;
}

class TrayHost {
public:
    virtual tk::Interp& tk() = 0;
    virtual platform::Platform& platform() = 0;
    virtual std::filesystem::path _get_icon_path() const = 0;
    virtual Displays& displays() = 0;
    virtual ProfileStore& profiles() = 0;
    virtual std::string _get_current_device_name() = 0;
    virtual void _set_status(const std::string& text, StatusLevel level = StatusLevel::Info) = 0;
    // As a hotkey applies a profile, to the displays named; none, or why it is not in force.
    virtual std::optional<std::string> _apply_profile_to(const std::string& name,
                                                         const std::vector<std::string>& devices) = 0;
    virtual void show_window() = 0;
    virtual void _reset_all() = 0;
    virtual void _quit_app() = 0;
    // The tray went away (present false) or a new one docked the icon.
    virtual void _on_tray_presence(bool present) = 0;

protected:
    ~TrayHost() = default;
};

}  // namespace lumivane

#pragma once

// What a command from the command line asks of the running window (UI thread): the profiles and
// displays it names, and the operations it runs.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace lumivane {

class Displays;
class ProfileStore;
namespace tk {
class Interp;
}

class CommandHost {
public:
    virtual tk::Interp& tk() = 0;
    virtual Displays& displays() = 0;
    virtual ProfileStore& profiles() = 0;
    virtual std::string _get_current_device_name() = 0;
    // Selects the display at this place of the list in the drop-down (the sliders then show it).
    virtual void _select_monitor_at(std::size_t position) = 0;
    // True once the quit routine has begun.
    virtual bool quitting() const = 0;
    // As a hotkey applies a profile, to the displays named; none, or why it is not in force.
    virtual std::optional<std::string> _apply_profile_to(const std::string& name,
                                                         const std::vector<std::string>& devices) = 0;
    // A step of the stored action `action` (its slider, range and indicator word) by `delta`
    // on each display named, as the key steps the selected one; the sliders follow.
    virtual void _step_on(const std::string& action, double delta,
                          const std::vector<std::string>& devices) = 0;
    // What the key bound to this stored action does when pressed once.
    virtual void _run_action(const std::string& action) = 0;
    virtual void _reset_current() = 0;
    virtual void _reset_all() = 0;
    // A second start asks for the window: shown, raised and focused.
    virtual void _activate_window() = 0;
    // Out of sight: into the tray when there is one, else minimised.
    virtual void _hide_from_command() = 0;
    virtual void _quit_app() = 0;

protected:
    ~CommandHost() = default;
};

}  // namespace lumivane

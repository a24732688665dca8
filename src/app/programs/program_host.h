#pragma once

// What following the foreground program asks of the window it runs in. Everything is called on
// the UI thread, and nothing here may show a box or take the focus: a game has the screen.

#include <optional>
#include <string>

#include "app/programs/follow_rules.h"
#include "app/programs/program_match.h"
#include "app/status_level.h"

namespace lumivane {

class ProgramHost {
public:
    // The stored bindings, in binding order.
    virtual ProgramMap program_bindings() = 0;
    virtual bool profile_exists(const std::string& profile) = 0;
    // The device's settings when ours stand on it now (written, and not reset since).
    virtual std::optional<MonitorSettings> settings_standing(const std::string& device) = 0;
    // The profile applied to the one display, as a hotkey applies it; none when it is in force,
    // otherwise why not. `success` is what the status line says once the file holds the change.
    virtual std::optional<std::string> apply_program_profile(const std::string& profile,
                                                             const std::string& device,
                                                             const std::string& success) = 0;
    // The display given back what it had on entering (see MonitorSnapshot).
    virtual void restore_snapshot(const std::string& device, const MonitorSnapshot& snapshot) = 0;
    // How the user knows the display (the monitor drop-down's words).
    virtual std::string monitor_label(const std::string& device) = 0;
    // A switch made for a program: said on the status line.
    virtual void announce(const std::string& text, StatusLevel level) = 0;
    // And shown on the display it changed (the indicator, over the game): `text` in a few words.
    virtual void show_switch(const std::string& device, const std::string& text) = 0;

protected:
    ~ProgramHost() = default;
};

}  // namespace lumivane

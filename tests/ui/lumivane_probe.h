/*
 * Forwards each question a UI test asks about the main window to the frame, status line or panel
 * that holds the answer. The probe keeps nothing but a reference to the window, so every call
 * reads the state of that moment. The parts are dereferenced without a null check, so they must
 * exist by the time a test asks. The window must outlive the probe.
 */
#pragma once

// What the UI tests look at inside the main window beyond its public operations: the parts of
// the frame, the panels' own widgets and state. Read-only where it can be.

#include <string>

#include "app/lumivane.h"
#include "app/panels/hotkey_dialog.h"
#include "app/panels/profile_name_dialog.h"

namespace lumivane::testing {

class LumivaneProbe {
public:
    explicit LumivaneProbe(Lumivane& app) : app_(app) {}

    const tk::Widget& titlebar() const { return app_.frame_->titlebar(); }
    const tk::Widget& caption() const { return app_.frame_->caption(); }
    const tk::Widget& body() const { return app_.frame_->body(); }
    const tk::Widget& statusbar() const { return app_.status_line_->bar(); }
    const tk::Widget& version_label() const { return app_.status_line_->version_label(); }
    const StatusLine& status_line() const { return *app_.status_line_; }
    bool first_show() const { return app_.frame_->first_show(); }
    bool minimized_via_taskbar() const { return app_.frame_->minimized_via_taskbar(); }
    // Handed on by reference, unlike the bools around it: copy it to compare the geometry before
    // and after a step.
    const std::optional<std::string>& normal_geometry() const { return app_.frame_->normal_geometry(); }
    bool quitting() const { return app_._quitting; }

    const tk::Widget& guide_link() const { return app_.monitor_panel_->guide_link(); }
    const tk::Widget& host_link() const { return app_.monitor_panel_->host_link(); }

    const tk::Widget& profile_button(ProfilePanel::Button which) const {
        return app_.profile_panel_->button(which);
    }
    // The pointer is passed on unchecked and is not const, so a test can operate the dialog
    // through it.
    ProfileNameDialog* profile_dialog() const { return app_.profile_panel_->open_dialog(); }

    HotkeyDialog* hotkey_dialog() const { return app_.hotkey_panel_->open_dialog(); }
    const tk::Widget& clear_hotkeys_button() const { return app_.hotkey_panel_->clear_button(); }
    const tk::Widget& action_combo() const { return app_.hotkey_panel_->action_combo(); }
    const tk::Widget& action_button() const { return app_.hotkey_panel_->action_button(); }
    // Acts on the window instead of reading it, hence not const.
    void place_window() { app_.frame_->place(); }
    // The const covers only the probe's own reference, so the frame comes back modifiable.
    WindowFrame& frame() const { return *app_.frame_; }

private:
    Lumivane& app_;
};

// Returned by value and cheap to make per call: in probe(app).body() the temporary probe dies at
// the end of the statement, while the widget belongs to the window.
inline LumivaneProbe probe(Lumivane& app) { return LumivaneProbe(app); }

}  // namespace lumivane::testing

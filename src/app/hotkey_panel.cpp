// Hotkey bindings: the bindings card, binding and clearing, and what a hotkey press does.

#include "app/lumivane.h"

namespace lumivane {

// The bindings card arrives with the hotkey bindings panel.
void Lumivane::_build_hotkey_card(const tk::Widget&) {}

// The bindings list arrives with the hotkey bindings panel; until then there is none to redraw.
void Lumivane::_refresh_hotkey_list() {}

void Lumivane::_register_hotkeys() {
    if (hotkey_manager) hotkey_manager->set_hotkeys(hotkey_map_of(config_data));
}

void Lumivane::_on_hotkey_triggered(const std::string& profile_name) {
    _poster.post([this, profile_name] { _apply_profile_from_hotkey(profile_name); });
}

void Lumivane::_apply_profile_from_hotkey(const std::string& profile_name) {
    // A press posted before its profile was deleted finds nothing, and does nothing.
    auto profiles = config_data.find("profiles");
    if (profiles == config_data.end() || !profiles->is_object() || !profiles->contains(profile_name)) return;
    _apply_profile(profile_name);
    // The program may have quit while a warning of the load was open.
    if (profile_var && _tk->main_window_exists()) profile_var->set(profile_name);
}

}  // namespace lumivane

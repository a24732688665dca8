#include "app/hotkey_panel.h"

namespace lumivane {

HotkeyPanel::HotkeyPanel(tk::Interp& tk, PanelHost& host, ProfileStore& store, ProfilePanel& profiles,
                         HotkeyManager* manager)
    : poster_(tk.poster()), host_(host), store_(store), profiles_(profiles), manager_(manager) {}

// The bindings card arrives with the hotkey bindings panel.
void HotkeyPanel::build_card(const tk::Widget&) {}

// The bindings list arrives with the hotkey bindings panel; until then there is none to redraw.
void HotkeyPanel::refresh_list() {}

// The capture dialog and the bind flow arrive with the hotkey bindings panel.
void HotkeyPanel::bind_hotkey() {}

void HotkeyPanel::register_hotkeys() {
    if (manager_) manager_->set_hotkeys(store_.hotkeys());
}

void HotkeyPanel::on_hotkey_triggered(const std::string& profile_name) {
    poster_.post([this, profile_name] { apply_profile_from_hotkey(profile_name); });
}

void HotkeyPanel::apply_profile_from_hotkey(const std::string& profile_name) {
    // A press posted before its profile was deleted finds nothing, and does nothing.
    if (!store_.contains(profile_name)) return;
    profiles_.apply_profile(profile_name);
    // The program may have quit while a warning of the load was open.
    if (profiles_.built() && host_.window_alive()) profiles_.profile_var().set(profile_name);
}

}  // namespace lumivane

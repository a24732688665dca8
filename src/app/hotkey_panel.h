#pragma once

// Hotkey bindings: the bindings card, binding and clearing, handing the bindings to the hotkey
// service, and what a hotkey press does. The card and the bind and clear flows arrive with the
// bindings panel; until then the card is empty and "绑定快捷键" does nothing.

#include <string>

#include "app/panel_host.h"
#include "app/profile_panel.h"
#include "config/profile_store.h"
#include "hotkeys/hotkey_manager.h"
#include "tk/tk.h"

namespace lumivane {

class HotkeyPanel {
public:
    // `manager` may be null (no hotkey service): nothing is handed over then.
    HotkeyPanel(tk::Interp& tk, PanelHost& host, ProfileStore& store, ProfilePanel& profiles,
                HotkeyManager* manager);
    HotkeyPanel(const HotkeyPanel&) = delete;
    HotkeyPanel& operator=(const HotkeyPanel&) = delete;

    void build_card(const tk::Widget& parent);
    // Hands the stored bindings to the service (which takes a copy).
    void register_hotkeys();
    void refresh_list();
    void bind_hotkey();

    // Hotkey service thread: only posts apply_profile_from_hotkey to the UI thread.
    void on_hotkey_triggered(const std::string& profile_name);
    void apply_profile_from_hotkey(const std::string& profile_name);

private:
    tk::Poster poster_;
    PanelHost& host_;
    ProfileStore& store_;
    ProfilePanel& profiles_;
    HotkeyManager* manager_;
};

}  // namespace lumivane

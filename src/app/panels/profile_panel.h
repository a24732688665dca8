#pragma once

// Profiles: the profile card, and saving, loading, applying and deleting named profiles. Every
// change is written to config.json at once. Names are data: whatever the user typed is stored,
// listed and shown as typed, and only ever reaches Tcl as a whole word or list element.

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/panel_host.h"
#include "config/profile_store.h"
#include "gamma/displays.h"
#include "tk/tk.h"

namespace lumivane {

class ProfileNameDialog;

class ProfilePanel {
public:
    // What the card's buttons reach beyond the profiles and the displays.
    struct Hooks {
        std::function<void()> bind_hotkey;            // "绑定快捷键"
        std::function<void()> bindings_changed;       // a delete removed bindings: hand over, redraw
        std::function<std::string()> current_device;  // the monitor selected in the window
        std::function<void()> show_current;           // its stored settings onto the sliders
        std::function<void()> bind_program;           // "绑定程序"
    };
    // The buttons of the card, in their order.
    enum class Button { Save, Load, Remove, BindHotkey, BindProgram };

    ProfilePanel(tk::Interp& tk, PanelHost& host, ProfileStore& store, Displays& displays, Hooks hooks);
    ProfilePanel(const ProfilePanel&) = delete;
    ProfilePanel& operator=(const ProfilePanel&) = delete;

    void build_card(const tk::Widget& parent);

    void save_profile();
    void load_profile();
    void delete_profile();
    // The drop-down's entries: the stored profile names, in order.
    void fill_combo();
    // Applies a stored profile to the selected monitor, or says why it cannot (in a box, or with
    // Notice::StatusOnly on the status line).
    void apply_profile(const std::string& name, Notice notice = Notice::Box);
    // A hotkey press for a stored profile: applied with notices on the status line only, and
    // then shown as the selected profile.
    void apply_profile_from_hotkey(const std::string& name);
    // A stored profile applied to the displays named, as a hotkey applies it (notices on the
    // status line only, then shown as the selected profile). None when it was applied and is in
    // force everywhere; otherwise why not, in one line. A record that cannot be applied to one
    // of them changes nothing at all.
    // `success`: what the status line says once it is in force (empty: that the profile loaded).
    std::optional<std::string> apply_profile_to(const std::string& name,
                                                const std::vector<std::string>& devices,
                                                const std::string& success = "");

    const tk::Widget& profile_combo() const { return profile_combo_; }
    tk::StringVar& profile_var() { return *profile_var_; }
    bool built() const { return profile_var_ != nullptr; }
    const tk::Widget& button(Button which) const { return buttons_.at(static_cast<std::size_t>(which)); }
    // The name dialog while "保存方案" waits for it; null otherwise.
    ProfileNameDialog* open_dialog() const { return dialog_; }

private:
    // Applies the profile to the displays; see apply_profile_to.
    std::optional<std::string> apply_to(const std::string& name, const std::vector<std::string>& devices,
                                        Notice notice, const std::string& success = "");
    // The drop-down's text, trimmed: the name the buttons act on.
    std::string selected_name();

public:
    // The stored profile the selection names: its exact text if stored, else the trimmed text.
    std::string selected_stored_name();

private:
    tk::Interp& tk_;
    PanelHost& host_;
    ProfileStore& store_;
    Displays& displays_;
    Hooks hooks_;

    tk::Widget profile_combo_;
    std::unique_ptr<tk::StringVar> profile_var_;
    std::array<tk::Widget, 5> buttons_;
    ProfileNameDialog* dialog_ = nullptr;
};

}  // namespace lumivane

#pragma once

// Hotkey bindings: the card "已绑定的快捷键", binding the selected profile to a key combination
// (through the capture dialog), clearing all bindings, handing the bindings to the hotkey service,
// and what a hotkey press does. Every change is written to config.json and then handed to the
// service whole; what the service could not register is listed with a mark that says why.
// While the capture dialog is open the service holds no registration, so a bound combination
// reaches the dialog and applies nothing.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "app/actions/action_table.h"
#include "app/panel_host.h"
#include "config/profile_store.h"
#include "hotkeys/hotkey_manager.h"
#include "tk/message_box.h"
#include "tk/tk.h"

namespace lumivane {

class HotkeyDialog;

class HotkeyPanel {
public:
    // How long after a bind the service's outcome is read back.
    static constexpr int FAILURE_CHECK_MS = 300;
    // Width the shown combination is padded to in a list line.
    static constexpr std::size_t DISPLAY_WIDTH = 12;

    // What the bindings reach beyond the store and the service.
    struct Hooks {
        std::function<std::string()> selected_profile;  // the profile drop-down's text
        // A press for a stored profile: applies it without a box (see ProfilePanel).
        std::function<void(const std::string&)> apply_from_hotkey;
    };

    // `manager` may be null (no hotkey service): nothing is handed over then. `dialog_boxes`
    // shows the capture dialog's warning; null: Tk's own box, owned by the dialog.
    HotkeyPanel(tk::Interp& tk, PanelHost& host, ProfileStore& store, Hooks hooks, HotkeyManager* manager,
                tk::MessageBoxes* dialog_boxes = nullptr);
    HotkeyPanel(const HotkeyPanel&) = delete;
    HotkeyPanel& operator=(const HotkeyPanel&) = delete;

    void build_card(const tk::Widget& parent);
    // Hands the stored bindings to the service (which takes a copy).
    void register_hotkeys();
    // Redraws the list against the service's failed set of this moment.
    void refresh_list();
    void bind_hotkey();
    // The action chosen in the card's drop-down, bound to a combination through the capture
    // dialog (a combination of a profile's is taken from it after a question).
    void bind_action();
    void clear_hotkeys();
    // After a bind: redraws the list, and says so when the service could not register the string.
    void notify_if_failed(const std::string& hotkey, const std::string& display);
    // After the capture dialog, when the bindings have been registered again: redraws the list,
    // and says (a warning and the status line) which stored bindings failed that are not in
    // `known`.
    void notify_new_failures(const std::set<std::string>& known);
    // At start, once the service has registered the stored bindings: redraws the list and says
    // once, on the status line, which of them are not in force.
    void report_start_failures();
    // How often the start check looks again while the service has not registered anything yet.
    static constexpr int START_CHECK_TRIES = 20;

    // Hotkey service thread: only posts apply_profile_from_hotkey to the UI thread.
    void on_hotkey_triggered(const std::string& profile_name);
    void apply_profile_from_hotkey(const std::string& profile_name);

    const tk::Widget& hotkey_listbox() const { return hotkey_listbox_; }
    // The list's rows: LIST_ROWS, less as many as free `excess` pixels, at least LIST_MIN_ROWS.
    static constexpr int LIST_ROWS = 6;
    static constexpr int LIST_MIN_ROWS = 3;
    void fit_list(int excess);
    const tk::Widget& clear_button() const { return clear_button_; }
    const tk::Widget& action_combo() const { return action_combo_; }
    const tk::Widget& action_button() const { return action_button_; }
    tk::StringVar& action_var() { return *action_var_; }
    // The capture dialog while "绑定快捷键" waits for it; null otherwise.
    HotkeyDialog* open_dialog() const { return dialog_; }

private:
    // The capture dialog (titled for `shown`, every registration let go meanwhile), the question
    // where the combination means something else, `bind` of the captured string, the save and
    // the checks after it: what a profile's binding and an action's have in common.
    void bind_captured(const Holder& wanted, const std::string& shown,
                       const std::function<void(const std::string& hotkey)>& bind);
    using Failures = std::map<std::string, platform::HotkeyResult>;
    Failures failures() const;
    void refresh_list(const Failures& refused);
    // The bindings of `now` that are stored, with `known` left out.
    Failures stored_failures(const Failures& now, const std::set<std::string>& known) const;
    void check_at_start(int tries_left);

    tk::Interp& tk_;
    tk::Poster poster_;
    PanelHost& host_;
    ProfileStore& store_;
    Hooks hooks_;
    HotkeyManager* manager_;
    tk::MessageBoxes* dialog_boxes_;

    tk::Widget hotkey_listbox_;
    tk::Widget clear_button_;
    tk::Widget action_combo_;
    tk::Widget action_button_;
    std::unique_ptr<tk::StringVar> action_var_;
    HotkeyDialog* dialog_ = nullptr;
};

// One line of the bindings list: two blanks, the shown combination padded to 12 characters (a
// longer one is not cut), an arrow, the profile's name.
std::string hotkey_list_line(const std::string& display, const std::string& profile_name);
// What an action's line shows in place of a profile's name.
std::string action_list_name(const std::string& action);
// The action bindings the program knows, for the service; those it does not know are named in
// `unknown` (each once, in document order).
HotkeyMap known_action_hotkeys(const HotkeyMap& stored, std::vector<std::string>* unknown = nullptr);

}  // namespace lumivane

#include "app/panels/profile_panel.h"

#include <utility>
#include <vector>

#include "app/panels/profile_name_dialog.h"
#include "app/reason_texts.h"
#include "widgets/cards.h"
#include "widgets/scale.h"
#include "widgets/theme.h"

namespace lumivane {

namespace {

std::string quoted(const std::string& name) { return "'" + name + "'"; }

// Puts a pointer back to what it was when the scope ends, however it ends.
struct RestorePointer {
    ProfileNameDialog*& slot;
    ProfileNameDialog* previous;
    ~RestorePointer() { slot = previous; }
};

}  // namespace

ProfilePanel::ProfilePanel(tk::Interp& tk, PanelHost& host, ProfileStore& store, Displays& displays,
                           Hooks hooks)
    : tk_(tk), host_(host), store_(store), displays_(displays), hooks_(std::move(hooks)) {}

// ---------------------------------------------------------------------------- building

void ProfilePanel::build_card(const tk::Widget& parent) {
    tk::Interp& tk = tk_;
    const Px px(tk);
    auto card = make_card(parent);
    card.pack("-fill", "x", "-pady", px(0, 8));
    card_title(card, "📁", "配置方案", palette_color("warning")).pack("-fill", "x");

    auto body = tk.widget(card, "frame", "body", "-background", palette_color("card"));
    body.pack("-fill", "x", "-padx", px(10), "-pady", px(0, 10));

    auto top = tk.widget(body, "frame", "top", "-background", palette_color("card"));
    top.pack("-fill", "x", "-pady", px(0, 8));
    tk.widget(top, "label", "label", "-text", "方案：", "-font", font(FONT_UI, 9, "bold"), "-background",
              palette_color("card"), "-foreground", palette_color("warning"))
        .pack("-side", "left", "-padx", px(0, 4));
    // Empty at start, whatever the document's last_profile says.
    profile_var_ = std::make_unique<tk::StringVar>(tk, "");
    profile_combo_ = tk.widget(top, "ttk::combobox", "profiles", "-textvariable", profile_var_->name(),
                               "-state", "readonly");
    profile_combo_.pack("-side", "left", "-fill", "x", "-expand", 1);
    fill_combo();

    // Five equal buttons 8 px apart with none at the outer ends. A grid of equal (uniform)
    // columns rather than the packer: the theme's minimum button width of 11 average characters
    // can ask for more than the row holds with some fonts (Linux at 96 DPI), and the packer would
    // then cut the last button; equal columns shrink alike.
    auto row = tk.widget(body, "frame", "buttons", "-background", palette_color("card"));
    row.pack("-fill", "x");
    struct ButtonDef {
        Button which;
        std::string_view text;
        std::string_view style;
        std::function<void()> command;
    };
    const ButtonDef defs[] = {
        {Button::Save, "保存方案", "Outline.primary.TButton", [this] { save_profile(); }},
        {Button::Load, "加载方案", "Outline.primary.TButton", [this] { load_profile(); }},
        {Button::Remove, "删除方案", "Outline.warning.TButton", [this] { delete_profile(); }},
        {Button::BindHotkey, "绑定快捷键", "Outline.primary.TButton", [this] { hooks_.bind_hotkey(); }},
        {Button::BindProgram, "绑定程序", "Outline.primary.TButton",
         [this] {
             if (hooks_.bind_program) hooks_.bind_program();
         }},
    };
    int column = 0;
    for (const auto& b : defs) {
        if (column > 0) tk.call("grid", "columnconfigure", row.path(), column++, "-minsize", px(8));
        auto command = tk.command([fn = b.command](const tk::Args&) { fn(); }, "profile");
        auto button =
            tk.widget(row, "ttk::button", "button", "-text", b.text, "-style", b.style, "-command", command);
        button.grid("-row", 0, "-column", column, "-sticky", "ew");
        tk.call("grid", "columnconfigure", row.path(), column++, "-weight", 1, "-uniform", "buttons");
        buttons_.at(static_cast<std::size_t>(b.which)) = button;
    }
}

void ProfilePanel::fill_combo() {
    // One list element per name, so braces, quotes and blanks in a name stay inside it.
    profile_combo_.configure("-values", tk::Obj(store_.names()));
}

std::string ProfilePanel::selected_name() { return trim_profile_name(profile_var_->get()); }

std::string ProfilePanel::selected_stored_name() {
    // A hand-edited file can hold names that the name dialog would never make (blanks at the
    // ends, control characters): the text exactly as listed first, then as the user means it.
    const std::string exact = profile_var_->get();
    if (store_.contains(exact)) return exact;
    return trim_profile_name(exact);
}

// ---------------------------------------------------------------------------- commands

void ProfilePanel::save_profile() {
    std::optional<std::string> result;
    {
        ProfileNameDialog dialog(tk_, tk::Widget(tk_, "."), selected_name());
        // Until this dialog goes, also by an exception; a press of "保存方案" meanwhile opens a
        // dialog of its own and puts this one back when that closes.
        const RestorePointer restore{dialog_, std::exchange(dialog_, &dialog)};
        // A nested event loop: the main window and posted hotkey work stay live meanwhile.
        if (dialog.exists()) tk_.wait_window(dialog.path());
        result = dialog.result;
    }
    if (!result || !host_.window_alive()) return;
    const std::string& name = *result;

    // The monitor selected now, after the dialog: a hotkey may have changed things meanwhile.
    store_.save(name, displays_.settings(hooks_.current_device()));

    host_.write_config([this, name] { host_.report("方案 " + quoted(name) + " 已保存", StatusLevel::Ok); });
    fill_combo();
    profile_var_->set(name);
}

void ProfilePanel::load_profile() {
    const std::string name = selected_stored_name();
    if (name.empty() || !store_.contains(name)) {
        host_.warn("请选择有效的方案再点击加载哦！");
        return;
    }
    apply_profile(name);
}

void ProfilePanel::apply_profile(const std::string& name, Notice notice) {
    apply_to(name, {hooks_.current_device()}, notice);
}

std::optional<std::string> ProfilePanel::apply_to(const std::string& name,
                                                  const std::vector<std::string>& devices, Notice notice,
                                                  const std::string& success) {
    const auto warn = [&](const std::string& message) {
        if (notice == Notice::Box) {
            host_.warn(message);
        } else {
            host_.report(message, StatusLevel::Warn);
        }
        return message;
    };
    // Every display's settings first: a record that fails for one applies to none.
    std::vector<MonitorSettings> settings;
    for (const auto& device : devices) {
        const ProfileLookup found = store_.find(name, device);
        switch (found.result) {
            case ProfileLookup::Result::Missing:
                return "没有名为 " + quoted(name) + " 的方案";
            case ProfileLookup::Result::Unrecognised:
                return warn("方案 " + quoted(name) + " 的格式不识别，删除后重新保存一次。");
            case ProfileLookup::Result::Empty:
                return warn("方案 " + quoted(name) + " 为空或已损坏。");
            case ProfileLookup::Result::Settings:
                break;
        }
        settings.push_back(found.settings);
    }
    // The settings are the displays' now either way; a ramp not in force is told instead of the
    // success (the first such display).
    std::optional<std::pair<std::string, platform::RampResult>> refused;
    for (std::size_t i = 0; i < devices.size(); ++i) {
        const std::optional<platform::RampResult> outcome = displays_.apply(devices[i], settings[i]);
        if (outcome && *outcome != platform::RampResult::Applied && !refused)
            refused.emplace(devices[i], *outcome);
    }
    store_.note_applied(name, devices);
    const int strength = refused ? displays_.strength_percent(refused->first) : 100;
    // Written although nothing of the profiles changed.
    host_.write_config(notice, [this, name, refused, strength, success] {
        if (refused) {
            host_.report(ramp_outcome_text(refused->first, refused->second, strength),
                         ramp_outcome_level(refused->second));
        } else {
            host_.report(success.empty() ? "方案 " + quoted(name) + " 已加载" : success, StatusLevel::Ok);
        }
    });
    hooks_.show_current();
    // Loaded with the button: the user is at the window, where the question may follow.
    if (refused && refused->second == platform::RampResult::Limited && notice == Notice::Box)
        host_.limited_by_system(strength);
    if (refused) return ramp_outcome_text(refused->first, refused->second, strength);
    return std::nullopt;
}

std::optional<std::string> ProfilePanel::apply_profile_to(const std::string& name,
                                                          const std::vector<std::string>& devices,
                                                          const std::string& success) {
    // As a hotkey: the game keeps the screen, no box, no window raised, mapped or focused.
    auto why = apply_to(name, devices, Notice::StatusOnly, success);
    if (store_.contains(name) && built() && host_.window_alive()) profile_var_->set(name);
    return why;
}

void ProfilePanel::apply_profile_from_hotkey(const std::string& name) {
    // The game keeps the screen: no box, no window raised, mapped or focused; what goes wrong
    // is told on the status line.
    apply_profile(name, Notice::StatusOnly);
    // The program may have quit while a warning of the load was open.
    if (built() && host_.window_alive()) profile_var_->set(name);
}

void ProfilePanel::delete_profile() {
    const std::string name = selected_stored_name();
    if (name.empty() || !store_.contains(name)) {
        host_.warn("请选择有效的方案！");
        return;
    }
    if (!host_.ask("确定删除方案 " + quoted(name) + "？")) return;
    // Every binding of the profile goes with it, however many there are.
    store_.remove(name);

    host_.write_config([this, name] { host_.report("方案 " + quoted(name) + " 已删除", StatusLevel::Warn); });
    fill_combo();
    profile_var_->set("");
    hooks_.bindings_changed();
    // The displays' ramps and settings are not touched.
}

}  // namespace lumivane

// Profiles: the profile card, saving, loading, applying and deleting named profiles. Every change
// is written to config.json at once. Names are data: whatever the user typed is stored, listed and
// shown as typed, and only ever reaches Tcl as a whole word or list element.

#include <utility>
#include <vector>

#include "app/lumivane.h"
#include "app/profile_name_dialog.h"
#include "widgets/cards.h"

namespace lumivane {

namespace {

std::string_view c(std::string_view key) { return PALETTE.at(key); }

std::string quoted(const std::string& name) { return "'" + name + "'"; }

// The document's "profiles" member, or null when it has none (or it is not a map).
const ConfigDocument* profiles_of(const ConfigDocument& doc) {
    if (!doc.is_object()) return nullptr;
    auto it = doc.find("profiles");
    if (it == doc.end() || !it->is_object()) return nullptr;
    return &*it;
}

bool has_profile(const ConfigDocument& doc, const std::string& name) {
    const ConfigDocument* profiles = profiles_of(doc);
    return profiles && !name.empty() && profiles->contains(name);
}

// The settings of a recognised record, or why there are none.
enum class RecordShape { settings, unrecognised, empty };

// Puts a pointer back to what it was when the scope ends, however it ends.
struct RestorePointer {
    ProfileNameDialog*& slot;
    ProfileNameDialog* previous;
    ~RestorePointer() { slot = previous; }
};

}  // namespace

// ---------------------------------------------------------------------------- building

void Lumivane::_build_profile_card(const tk::Widget& parent) {
    tk::Interp& tk = *_tk;
    auto card = make_card(parent);
    card.pack("-fill", "x", "-pady", tk::Obj::list({0, 8}));
    card_title(card, "📁", "配置方案", c("warning")).pack("-fill", "x");

    auto body = tk.widget(card, "frame", "body", "-background", c("card"));
    body.pack("-fill", "x", "-padx", 10, "-pady", tk::Obj::list({0, 10}));

    auto top = tk.widget(body, "frame", "top", "-background", c("card"));
    top.pack("-fill", "x", "-pady", tk::Obj::list({0, 8}));
    tk.widget(top, "label", "label", "-text", "方案：", "-font", font(FONT_UI, 9, "bold"), "-background", c("card"),
              "-foreground", c("warning"))
        .pack("-side", "left", "-padx", tk::Obj::list({0, 4}));
    // Empty at start, whatever the document's last_profile says.
    profile_var = std::make_unique<tk::StringVar>(tk, "");
    profile_combo =
        tk.widget(top, "ttk::combobox", "profiles", "-textvariable", profile_var->name(), "-state", "readonly");
    profile_combo.pack("-side", "left", "-fill", "x", "-expand", 1);
    _fill_profile_combo();

    // Four equal buttons 8 px apart with none at the outer ends. A grid of equal (uniform)
    // columns rather than the packer: the theme's minimum button width of 11 average characters
    // can ask for more than the row holds with some fonts (Linux at 96 DPI), and the packer would
    // then cut the last button; equal columns shrink alike.
    auto row = tk.widget(body, "frame", "buttons", "-background", c("card"));
    row.pack("-fill", "x");
    struct Button {
        std::string_view text;
        std::string_view style;
        std::function<void()> command;
    };
    const Button buttons[] = {
        {"保存方案", "Outline.primary.TButton", [this] { _save_profile(); }},
        {"加载方案", "Outline.primary.TButton", [this] { _load_profile(); }},
        {"删除方案", "Outline.warning.TButton", [this] { _delete_profile(); }},
        // The hotkey bindings panel gives this button its command; until then it does nothing.
        {"绑定快捷键", "Outline.primary.TButton", [] {}},
    };
    int column = 0;
    for (const auto& b : buttons) {
        if (column > 0) tk.call("grid", "columnconfigure", row.path(), column++, "-minsize", 8);
        auto command = tk.command([fn = b.command](const tk::Args&) { fn(); }, "profile");
        auto button = tk.widget(row, "ttk::button", "button", "-text", b.text, "-style", b.style, "-command", command);
        button.grid("-row", 0, "-column", column, "-sticky", "ew");
        tk.call("grid", "columnconfigure", row.path(), column++, "-weight", 1, "-uniform", "buttons");
        if (b.text == "绑定快捷键") _bind_hotkey_button = button;
    }
}

void Lumivane::_fill_profile_combo() {
    std::vector<std::string> names;
    if (const ConfigDocument* profiles = profiles_of(config_data)) {
        for (const auto& [name, record] : profiles->items()) names.push_back(name);
    }
    // One list element per name, so braces, quotes and blanks in a name stay inside it.
    profile_combo.configure("-values", tk::Obj(names));
}

std::string Lumivane::_selected_profile_name() { return trim_profile_name(profile_var->get()); }

bool Lumivane::_write_config() {
    const SaveResult saved = save_config(config_data, _config_path);
    if (saved) return true;
    _show_warning("配置文件保存失败：" + saved.error);
    // The program may have quit while the box was open.
    if (_tk->main_window_exists()) _set_status("配置文件保存失败", "error");
    return false;
}

// ---------------------------------------------------------------------------- commands

void Lumivane::_save_profile() {
    std::optional<std::string> result;
    {
        ProfileNameDialog dialog(*this, _selected_profile_name());
        // Until this dialog goes, also by an exception; a press of "保存方案" meanwhile opens a
        // dialog of its own and puts this one back when that closes.
        const RestorePointer restore{_profile_dialog, std::exchange(_profile_dialog, &dialog)};
        // A nested event loop: the main window and posted hotkey work stay live meanwhile.
        if (dialog.exists()) _tk->wait_window(dialog.path());
        result = dialog.result;
    }
    if (!result || !_tk->main_window_exists()) return;
    const std::string& name = *result;

    // The monitor selected now, after the dialog: a hotkey may have changed things meanwhile.
    const std::string device = _get_current_device_name();
    const MonitorSettings* stored = monitor_settings.find(device);
    const MonitorSettings settings = stored ? *stored : MonitorSettings{};

    ConfigDocument record = ConfigDocument::object();
    for (const auto& [key, member] : SETTING_KEYS) record[std::string(key)] = settings.*member;
    // A new member goes last; an existing name keeps its place (and its hotkeys).
    config_data["profiles"][name] = std::move(record);

    const bool written = _write_config();
    if (!_tk->main_window_exists()) return;  // quit while a warning was open
    _fill_profile_combo();
    profile_var->set(name);
    if (written) _set_status("方案 " + quoted(name) + " 已保存", "ok");
}

void Lumivane::_load_profile() {
    const std::string name = _selected_profile_name();
    if (!has_profile(config_data, name)) {
        _show_warning("请选择有效的方案再点击加载哦！");
        return;
    }
    _apply_profile(name);
}

void Lumivane::_apply_profile(const std::string& name) {
    const ConfigDocument* profiles = profiles_of(config_data);
    if (!profiles || !profiles->contains(name)) return;
    const ConfigDocument& record = profiles->at(name);
    const std::string device = _get_current_device_name();

    // Decide the record's form, in this order: current, legacy, unrecognised, empty or broken.
    RecordShape shape = RecordShape::empty;
    const ConfigDocument* found = nullptr;
    if (record.is_object() && record.contains("brightness") && record.contains("contrast")) {
        shape = RecordShape::settings;
        found = &record;
    } else if (record.is_object() && !record.empty() && record.begin()->is_object() &&
               record.begin()->contains("brightness")) {
        shape = RecordShape::settings;
        // The selected monitor's entry, else the first one.
        found = record.contains(device) ? &record.at(device) : &*record.begin();
    } else if (record.is_object() && !record.empty()) {
        shape = RecordShape::unrecognised;
    }

    // Values that are not numbers, and a monitor's legacy entry that is not a map, are not
    // settings either: nothing is changed for them.
    MonitorSettings settings;
    if (shape == RecordShape::settings && !found->is_object()) shape = RecordShape::unrecognised;
    if (shape == RecordShape::settings) {
        for (const auto& [key, member] : SETTING_KEYS) {
            auto it = found->find(std::string(key));
            if (it == found->end()) continue;  // a missing value counts as 1.0
            if (!it->is_number()) {
                shape = RecordShape::unrecognised;
                break;
            }
            settings.*member = it->get<double>();
        }
    }
    if (shape == RecordShape::unrecognised) {
        _show_warning("方案 " + quoted(name) + " 的格式不识别，删除后重新保存一次。");
        return;
    }
    if (shape == RecordShape::empty) {
        _show_warning("方案 " + quoted(name) + " 为空或已损坏。");
        return;
    }

    monitor_settings.insert_or_assign(device, settings);
    // A refused ramp is not reported: the load still counts as done.
    if (MonitorGammaController* controller = controllers.find(device)) controller->set_gamma(settings);
    // Written although nothing in the document changed.
    const bool written = _write_config();
    if (!_tk->main_window_exists()) return;  // quit while a warning was open
    _on_monitor_changed();
    if (written) _set_status("方案 " + quoted(name) + " 已加载", "ok");
}

void Lumivane::_delete_profile() {
    const std::string name = _selected_profile_name();
    if (!has_profile(config_data, name)) {
        _show_warning("请选择有效的方案！");
        return;
    }
    if (!_ask_yes_no("确定删除方案 " + quoted(name) + "？")) return;

    config_data["profiles"].erase(name);
    // Every binding of the profile goes, however many there are.
    auto hotkeys = config_data.find("hotkeys");
    if (hotkeys != config_data.end() && hotkeys->is_object()) {
        std::vector<std::string> bound;
        for (const auto& [key, value] : hotkeys->items())
            if (value.is_string() && value.get<std::string>() == name) bound.push_back(key);
        for (const auto& key : bound) hotkeys->erase(key);
    }

    const bool written = _write_config();
    if (!_tk->main_window_exists()) return;  // quit while a warning was open
    _fill_profile_combo();
    profile_var->set("");
    _register_hotkeys();
    _refresh_hotkey_list();
    // The displays' ramps and settings are not touched.
    if (written) _set_status("方案 " + quoted(name) + " 已删除", "warn");
}

}  // namespace lumivane

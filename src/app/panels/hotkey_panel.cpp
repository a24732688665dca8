#include "app/panels/hotkey_panel.h"

#include "app/programs/program_dialog.h"

#include <algorithm>
#include <utility>

#include "app/actions/action_table.h"
#include "app/panels/hotkey_dialog.h"
#include "app/reason_texts.h"
#include "hotkeys/hotkey_strings.h"
#include "widgets/cards.h"
#include "widgets/scale.h"
#include "widgets/theme.h"

namespace lumivane {

namespace {

std::string quoted(const std::string& name) { return "'" + name + "'"; }

// Characters, not bytes: a hand-edited string may hold any text.
std::size_t utf8_length(const std::string& text) {
    std::size_t n = 0;
    for (unsigned char c : text)
        if ((c & 0xc0) != 0x80) ++n;
    return n;
}

// Puts a pointer back to what it was when the scope ends, however it ends.
struct RestorePointer {
    HotkeyDialog*& slot;
    HotkeyDialog* previous;
    ~RestorePointer() { slot = previous; }
};

constexpr std::string_view EMPTY_LINE = "  (无快捷键绑定)";

}  // namespace

std::string hotkey_list_line(const std::string& display, const std::string& profile_name) {
    std::string line = "  " + display;
    const std::size_t length = utf8_length(display);
    if (length < HotkeyPanel::DISPLAY_WIDTH) line.append(HotkeyPanel::DISPLAY_WIDTH - length, ' ');
    return line + " →    " + profile_name;
}

std::string action_list_name(const std::string& action) {
    const ActionInfo* info = find_action(action);
    return "动作：" + (info ? std::string(info->label) : action);
}

HotkeyMap known_action_hotkeys(const HotkeyMap& stored, std::vector<std::string>* unknown) {
    HotkeyMap known;
    for (const auto& [hotkey, action] : stored) {
        if (find_action(action)) {
            known.emplace_back(hotkey, action);
        } else if (unknown && std::find(unknown->begin(), unknown->end(), action) == unknown->end()) {
            unknown->push_back(action);
        }
    }
    return known;
}

HotkeyPanel::HotkeyPanel(tk::Interp& tk, PanelHost& host, ProfileStore& store, Hooks hooks,
                         HotkeyManager* manager, tk::MessageBoxes* dialog_boxes)
    : tk_(tk),
      poster_(tk.poster()),
      host_(host),
      store_(store),
      hooks_(std::move(hooks)),
      manager_(manager),
      dialog_boxes_(dialog_boxes) {}

// ---------------------------------------------------------------------------- the card

void HotkeyPanel::build_card(const tk::Widget& parent) {
    tk::Interp& tk = tk_;
    const Px px(tk);
    auto card = make_card(parent);
    card.pack("-fill", "x", "-pady", px(0, 6));
    auto title = card_title(card, "⌨", "已绑定的快捷键", palette_color("primary"));
    title.pack("-fill", "x");

    // In the title's row, right of it: the drop-down of actions and the button that binds the
    // chosen one. No row of their own, so the card is no taller than before, and the list keeps
    // the card's width less "清空": an action's line is longer than a profile's.
    auto side = tk.widget(title, "frame", "actions", "-background", palette_color("card"));
    side.pack("-side", "right", "-padx", px(0, 10));
    const std::string previous = action_var_ ? action_var_->get() : std::string(ACTIONS.front().label);
    action_var_ = std::make_unique<tk::StringVar>(tk, previous);
    std::vector<tk::Obj> labels;
    for (const ActionInfo& a : ACTIONS) labels.emplace_back(std::string(a.label));
    action_button_ =
        tk.widget(side, "ttk::button", "bind", "-text", "⚡ 绑定动作", "-style", "Outline.accent.TButton",
                  "-command", tk.command([this](const tk::Args&) { bind_action(); }, "hotkeys"));
    action_button_.pack("-side", "right", "-padx", px(8, 0));
    action_combo_ = tk.widget(side, "ttk::combobox", "action", "-textvariable", action_var_->name(),
                              "-values", tk::Obj::list(labels), "-state", "readonly", "-width", 12);
    action_combo_.pack("-side", "right");

    auto body = tk.widget(card, "frame", "body", "-background", palette_color("card"));
    body.pack("-fill", "x", "-padx", px(10), "-pady", px(0, 10));

    // Only shows: selecting a line does nothing.
    hotkey_listbox_ =
        tk.widget(body, "listbox", "list", "-height", LIST_ROWS, "-font", font(FONT_MONO, 9), "-background",
                  palette_color("input"), "-foreground", palette_color("text"), "-selectbackground",
                  palette_color("primary_dim"), "-selectforeground", palette_color("text_bright"),
                  "-borderwidth", 0, "-highlightthickness", px(1), "-highlightbackground",
                  palette_color("border"), "-highlightcolor", palette_color("primary"), "-relief", "flat");
    hotkey_listbox_.pack("-side", "left", "-fill", "both", "-expand", 1, "-ipady", px(4));
    refresh_list();

    clear_button_ =
        tk.widget(body, "ttk::button", "clear", "-text", "🗙 清空", "-style", "Outline.danger.TButton",
                  "-command", tk.command([this](const tk::Args&) { clear_hotkeys(); }, "hotkeys"));
    clear_button_.pack("-side", "right", "-padx", px(8, 0), "-fill", "y");
}

void HotkeyPanel::fit_list(int excess) {
    if (!hotkey_listbox_.valid() || !hotkey_listbox_.exists()) return;
    // A list's line is its font's line space, one pixel and the selection's border twice.
    const int line = static_cast<int>(tk_.call("font", "metrics", hotkey_listbox_.cget("-font"), "-displayof",
                                               hotkey_listbox_.path(), "-linespace")
                                          .to_int()) +
                     1 +
                     2 * static_cast<int>(tk_.call("winfo", "pixels", hotkey_listbox_.path(),
                                                   hotkey_listbox_.cget("-selectborderwidth"))
                                              .to_int());
    const int fewer = excess > 0 ? (excess + line - 1) / line : 0;
    hotkey_listbox_.configure("-height", std::max(LIST_ROWS - fewer, LIST_MIN_ROWS));
}

HotkeyPanel::Failures HotkeyPanel::failures() const {
    return manager_ ? manager_->failure_reasons() : Failures{};
}

void HotkeyPanel::refresh_list() { refresh_list(failures()); }

void HotkeyPanel::refresh_list(const Failures& refused) {
    if (!hotkey_listbox_.valid()) return;
    hotkey_listbox_.call("delete", 0, "end");
    bool any = false;
    for (const auto& [hotkey, profile] : store_.hotkeys()) {
        std::string line = hotkey_list_line(hotkey_display(hotkey), profile);
        // Listed all the same, so that a binding that does nothing when pressed says why. A
        // string that names no combination never registers: marked also before the service
        // has had its first look.
        const bool parses = parse_hotkey_string(hotkey).has_value();
        const auto refusal = refused.find(hotkey);
        if (!parses || refusal != refused.end())
            line += "  " +
                    hotkey_list_mark(
                        refusal != refused.end() ? refusal->second : platform::HotkeyResult::Other, parses);
        hotkey_listbox_.call("insert", "end", line);
        any = true;
    }
    for (const auto& [hotkey, action] : store_.action_hotkeys()) {
        std::string line = hotkey_list_line(hotkey_display(hotkey), action_list_name(action));
        const bool parses = parse_hotkey_string(hotkey).has_value();
        const auto refusal = refused.find(hotkey);
        if (!find_action(action)) {
            line += "  (未知动作)";
        } else if (!parses || refusal != refused.end()) {
            line += "  " +
                    hotkey_list_mark(
                        refusal != refused.end() ? refusal->second : platform::HotkeyResult::Other, parses);
        }
        hotkey_listbox_.call("insert", "end", line);
        any = true;
    }
    any = add_program_lines(hotkey_listbox_, store_) || any;
    if (!any) hotkey_listbox_.call("insert", "end", EMPTY_LINE);
}

HotkeyPanel::Failures HotkeyPanel::stored_failures(const Failures& now,
                                                   const std::set<std::string>& known) const {
    Failures out;
    HotkeyMap all = store_.hotkeys();
    for (auto& entry : known_action_hotkeys(store_.action_hotkeys())) all.push_back(std::move(entry));
    for (const auto& [hotkey, profile] : all) {
        if (known.contains(hotkey)) continue;
        if (const auto it = now.find(hotkey); it != now.end()) out.emplace(hotkey, it->second);
    }
    return out;
}

void HotkeyPanel::register_hotkeys() {
    if (!manager_) return;
    manager_->set_hotkeys(store_.hotkeys());
    manager_->set_action_hotkeys(known_action_hotkeys(store_.action_hotkeys()));
}

// ---------------------------------------------------------------------------- commands

void HotkeyPanel::clear_hotkeys() {
    if (!store_.has_hotkeys()) return;
    if (!host_.ask("确定清空全部快捷键绑定？")) return;
    if (!host_.window_alive()) return;
    store_.clear_hotkeys();
    host_.write_config([this] { host_.report("已清空全部快捷键绑定", StatusLevel::Warn); });
    register_hotkeys();
    refresh_list();
}

void HotkeyPanel::bind_hotkey() {
    const std::string name = trim_profile_name(hooks_.selected_profile());
    if (name.empty() || !store_.contains(name)) {
        host_.warn("请先选择或保存一个方案！");
        return;
    }
    bind_captured({Holder::Kind::Profile, name}, name,
                  [this, name](const std::string& hotkey) { store_.bind_hotkey(hotkey, name); });
}

void HotkeyPanel::bind_action() {
    const std::string label = action_var_ ? action_var_->get() : std::string();
    const auto chosen =
        std::find_if(ACTIONS.begin(), ACTIONS.end(), [&](const ActionInfo& a) { return a.label == label; });
    if (chosen == ACTIONS.end()) {
        host_.warn("请先选择一个动作！");
        return;
    }
    const std::string action(chosen->name);
    bind_captured({Holder::Kind::Action, action}, label,
                  [this, action](const std::string& hotkey) { store_.bind_action(hotkey, action); });
}

void HotkeyPanel::bind_captured(const Holder& wanted, const std::string& shown,
                                const std::function<void(const std::string& hotkey)>& bind) {
    // What had failed before is known to the user already; what fails once the bindings come
    // back after the dialog (another program took a combination meanwhile) is said then.
    std::set<std::string> known;
    for (const auto& [hotkey, reason] : failures()) known.insert(hotkey);
    const auto check_after_dialog = [this, known] {
        tk_.after(FAILURE_CHECK_MS, [this, known] {
            if (host_.window_alive()) notify_new_failures(known);
        });
    };

    std::optional<std::string> result;
    {
        // Every registration let go for as long as the dialog is open, and back however it ends.
        const HotkeyPause pause(manager_);
        HotkeyDialog dialog(tk_, tk::Widget(tk_, "."), shown, dialog_boxes_);
        const RestorePointer restore{dialog_, std::exchange(dialog_, &dialog)};
        // A nested event loop: posted work keeps running meanwhile.
        if (dialog.exists()) tk_.wait_window(dialog.path());
        result = dialog.result;
    }
    if (!host_.window_alive()) return;
    if (!result) {
        check_after_dialog();
        return;
    }
    const std::string& hotkey = *result;
    const std::string display = hotkey_display(hotkey);

    // The dialog only ever gives valid strings; this is a guard.
    if (!parse_hotkey_string(hotkey)) {
        check_after_dialog();
        host_.warn(unrecognised_hotkey_text(display));
        return;
    }
    // One combination, one meaning: taking it from a profile or an action is asked first.
    const Holder holder = holder_of(hotkey, store_.hotkeys(), store_.action_hotkeys());
    if (takes_from_other(holder, wanted)) {
        const std::string owner =
            holder.kind == Holder::Kind::Profile ? holder.name : std::string(action_list_name(holder.name));
        if (!host_.ask("快捷键 " + display + " 已绑定到 " + quoted(owner) + "，是否改绑到 " + quoted(shown) +
                       "？")) {
            if (host_.window_alive()) check_after_dialog();
            return;
        }
        if (!host_.window_alive()) return;
    }
    bind(hotkey);
    host_.write_config([this, display, shown] {
        host_.report("快捷键 " + display + " 已绑定到 " + quoted(shown), StatusLevel::Ok);
    });
    // The list goes against the failed set from before the hand-over: the service wakes at once
    // and may publish the new set before the list is drawn.
    const Failures previous = failures();
    register_hotkeys();
    refresh_list(previous);
    // Timers die with the interpreter, which outlives this panel; the window may be gone though.
    tk_.after(FAILURE_CHECK_MS, [this, hotkey, display, known] {
        if (!host_.window_alive()) return;
        notify_if_failed(hotkey, display);
        if (!host_.window_alive()) return;
        std::set<std::string> told = known;
        told.insert(hotkey);
        notify_new_failures(told);
    });
}

void HotkeyPanel::notify_if_failed(const std::string& hotkey, const std::string& display) {
    refresh_list();
    if (!manager_) return;
    // Published with the failed set: the reason of this moment's failure.
    const auto reasons = manager_->failure_reasons();
    const auto reason = reasons.find(hotkey);
    if (reason == reasons.end()) return;
    const HotkeyRefusalText text = hotkey_refusal_text(display, reason->second);
    host_.warn(text.warning);
    if (host_.window_alive()) host_.report(text.status, StatusLevel::Error);
}

void HotkeyPanel::notify_new_failures(const std::set<std::string>& known) {
    const Failures now = failures();
    refresh_list(now);
    const Failures fresh = stored_failures(now, known);
    if (fresh.empty()) return;
    std::string warning, status;
    for (const auto& [hotkey, reason] : fresh) {
        const std::string display = hotkey_display(hotkey);
        const HotkeyRefusalText text = hotkey_refusal_text(display, reason);
        if (!warning.empty()) warning += "\n";
        warning += parse_hotkey_string(hotkey) ? text.warning : unrecognised_hotkey_text(display);
        if (!status.empty()) status += "；";
        status += parse_hotkey_string(hotkey) ? text.status : unrecognised_hotkey_text(display);
    }
    host_.warn(warning);
    if (host_.window_alive()) host_.report(status, StatusLevel::Error);
}

void HotkeyPanel::report_start_failures() {
    if (!manager_) return;
    tk_.after(FAILURE_CHECK_MS, [this] {
        if (host_.window_alive()) check_at_start(START_CHECK_TRIES);
    });
}

void HotkeyPanel::check_at_start(int tries_left) {
    // The service may not have had its first pass yet on a slow start: look again a little later.
    if (manager_->maps_applied() == 0 && tries_left > 1) {
        tk_.after(FAILURE_CHECK_MS, [this, tries_left] {
            if (host_.window_alive()) check_at_start(tries_left - 1);
        });
        return;
    }
    const Failures now = failures();
    refresh_list(now);
    // Strings that name no combination fail without the service: said as well.
    std::string status;
    for (const auto& [hotkey, profile] : store_.hotkeys()) {
        const std::string display = hotkey_display(hotkey);
        std::string text;
        if (!parse_hotkey_string(hotkey)) {
            text = unrecognised_hotkey_text(display);
        } else if (const auto it = now.find(hotkey); it != now.end()) {
            text = hotkey_refusal_text(display, it->second).status;
        } else {
            continue;
        }
        if (!status.empty()) status += "；";
        status += text;
    }
    std::vector<std::string> unknown;
    for (const auto& [hotkey, action] : known_action_hotkeys(store_.action_hotkeys(), &unknown)) {
        const auto it = now.find(hotkey);
        if (it == now.end()) continue;
        if (!status.empty()) status += "；";
        status += parse_hotkey_string(hotkey) ? hotkey_refusal_text(hotkey_display(hotkey), it->second).status
                                              : unrecognised_hotkey_text(hotkey_display(hotkey));
    }
    // The status line only: a box at start would stand over whatever the user started us for.
    if (!status.empty()) host_.report(status, StatusLevel::Error);
    // Kept in the file, never run: said once.
    if (!unknown.empty()) {
        std::string names;
        for (const auto& name : unknown) names += (names.empty() ? "" : "、") + name;
        host_.report("未知的动作已忽略：" + names, StatusLevel::Warn);
    }
}

// ---------------------------------------------------------------------------- a press

void HotkeyPanel::on_hotkey_triggered(const std::string& profile_name) {
    poster_.post([this, profile_name] { apply_profile_from_hotkey(profile_name); });
}

void HotkeyPanel::apply_profile_from_hotkey(const std::string& profile_name) {
    // A press posted before its profile was deleted finds nothing, and does nothing.
    if (!store_.contains(profile_name)) return;
    // One that came just before the capture dialog had the registrations let go: the user is
    // choosing a combination, not switching profiles.
    if (dialog_) return;
    hooks_.apply_from_hotkey(profile_name);
}

}  // namespace lumivane

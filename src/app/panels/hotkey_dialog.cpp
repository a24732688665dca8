#include "app/panels/hotkey_dialog.h"

#include <algorithm>
#include <tuple>
#include <utility>

#include "app/texts.h"
#include "app/window/placement.h"
#include "app/window/window_frame.h"
#include "hotkeys/hotkey_strings.h"
#include "keys/event_key.h"
#include "widgets/scale.h"
#include "widgets/theme.h"

namespace lumivane {

namespace {

int as_int(const tk::Obj& o) { return static_cast<int>(o.to_int()); }

// The token of a modifier flag ("ctrl", ...).
std::string modifier_token(ModifierMask flag) {
    for (const auto& [token, mask] : MODIFIER_MAP) {
        if (mask == flag) return std::string(token);
    }
    return {};
}

}  // namespace

KeyReading KeyReading::of_this_system() {
    return {event_modifier, event_virtual_key, shift_undoes_numlock()};
}

HotkeyDialog::HotkeyDialog(tk::Interp& interp, const tk::Widget& parent, const std::string& profile_name,
                           tk::MessageBoxes* boxes)
    : tk_(interp),
      boxes_(boxes),
      commands_(interp),
      window_(interp.widget(parent, "toplevel", "hotkey", "-background", palette_color("bg"))) {
    tk::Interp& tk = tk_;
    const Px px(tk);
    const std::string& w = window_.path();
    if (!boxes_) {
        own_boxes_ = std::make_unique<tk::TkMessageBoxes>(tk, w);
        boxes_ = own_boxes_.get();
    }
    auto command = [&](std::function<void()> fn) {
        return commands_.add(tk.command([fn = std::move(fn)](const tk::Args&) { fn(); }, "hotkeydlg"));
    };

    tk.call("wm", "title", w, "为 '" + profile_name + "' 绑定快捷键");
    tk.call("wm", "transient", w, parent.path());
    tk.call("wm", "resizable", w, 0, 0);

    auto content = tk.widget(window_.widget(), "ttk::frame", "content", "-padding", px(24));
    content.pack("-fill", "both", "-expand", 1);
    tk.widget(content, "label", "heading", "-text", "按下你想要的快捷键组合", "-font",
              font(FONT_UI, 11, "bold"), "-foreground", palette_color("text_bright"), "-background",
              palette_color("bg"))
        .pack("-anchor", "w");
    tk.widget(content, "label", "sub", "-text", "可单独一个键，或与 Ctrl / Alt / Shift / Win 组合", "-font",
              font(FONT_UI, 9), "-foreground", palette_color("text_dim"), "-background", palette_color("bg"))
        .pack("-anchor", "w", "-pady", px(2, 12));

    capture_box_ = tk.widget(content, "frame", "capture", "-background", palette_color("card"),
                             "-highlightthickness", px(1), "-highlightbackground", palette_color("border"),
                             "-highlightcolor", palette_color("primary"));
    capture_box_.pack("-fill", "x", "-ipady", px(14));
    capture_var = std::make_unique<tk::StringVar>(tk, CAPTURE_PLACEHOLDER);
    capture_label =
        tk.widget(capture_box_, "label", "text", "-textvariable", capture_var->name(), "-font",
                  font(FONT_MONO, 16, "bold"), "-background", palette_color("card"), "-foreground",
                  palette_color("primary"), "-anchor", "center", "-justify", "center");
    capture_label.pack("-fill", "x", "-padx", px(20));

    hint_var = std::make_unique<tk::StringVar>(tk, "不要设置单独的26个字母，避免和游戏按键冲突无效");
    tk.widget(content, "label", "hint", "-textvariable", hint_var->name(), "-font", font(FONT_UI, 9),
              "-foreground", palette_color("text_dim"), "-background", palette_color("bg"))
        .pack("-anchor", "w", "-pady", px(10, 0));

    // Packed above the buttons only while the capture is Shift with a keypad digit.
    keypad_warning_ = tk.widget(content, "label", "keypadwarning", "-text", KEYPAD_SHIFT_WARNING, "-font",
                                font(FONT_UI, 9), "-foreground", palette_color("warning"), "-background",
                                palette_color("bg"), "-justify", "left", "-anchor", "w");

    auto row = tk.widget(content, "ttk::frame", "buttons");
    button_row_ = row;
    row.pack("-fill", "x", "-pady", px(16, 0));
    ok_btn = tk.widget(row, "ttk::button", "ok", "-text", "确定", "-style", "Outline.accent.TButton",
                       "-state", "disabled", "-command", command([this] { _on_ok(); }));
    ok_btn.pack("-side", "left", "-padx", px(0, 6));
    reset_btn_ = tk.widget(row, "ttk::button", "reset", "-text", "重选", "-style", "Outline.primary.TButton",
                           "-command", command([this] { _reset_capture(); }));
    reset_btn_.pack("-side", "left", "-padx", px(6));
    cancel_btn_ = tk.widget(row, "ttk::button", "cancel", "-text", "取消", "-style", "Outline.danger.TButton",
                            "-command", command([this] { _on_cancel(); }));
    cancel_btn_.pack("-side", "right");

    // On the toplevel's own tag, which every widget inside carries: each key ends there, so Tab,
    // Return, Escape and space are captured like any key and never move the focus or press a
    // button.
    commands_.add(tk.bind_breaking(w, "<KeyPress>", "%k %N", [this](const tk::Args& a) {
        _on_key_press(static_cast<unsigned int>(std::stoul(a.at(0))), std::stoul(a.at(1)));
        return true;
    }));
    commands_.add(tk.bind_breaking(w, "<KeyRelease>", "%k %N", [this](const tk::Args& a) {
        _on_key_release(static_cast<unsigned int>(std::stoul(a.at(0))), std::stoul(a.at(1)));
        return true;
    }));
    tk.call("wm", "protocol", w, "WM_DELETE_WINDOW", command([this] { _on_cancel(); }));

    // Laid out first, so that it has its size; then centred over the parent (position only),
    // within the work area of the monitor it opens on.
    tk.update_idletasks();
    const int dw = as_int(tk.call("winfo", "reqwidth", w));
    const int dh = as_int(tk.call("winfo", "reqheight", w));
    int x = as_int(tk.call("winfo", "rootx", parent.path())) +
            centred_offset(as_int(tk.call("winfo", "width", parent.path())), dw);
    int y = as_int(tk.call("winfo", "rooty", parent.path())) +
            centred_offset(as_int(tk.call("winfo", "height", parent.path())), dh);
    if (const auto area = WindowFrame::dialog_area(tk, x, y, dw, dh))
        std::tie(x, y) = moved_inside(*area, x, y, dw, dh);
    tk.call("wm", "geometry", w, position_geometry(x, y));

    tk.call("grab", "set", w);
    tk.call("focus", "-force", w);
}

std::optional<std::string> HotkeyDialog::_keycode_to_token(int code) { return key_token_for_code(code); }

ModifierMask HotkeyDialog::modifier_of(unsigned int keycode, unsigned long keysym) {
    return key_reading.modifier(keycode, keysym, tk::keycode_unshifted_keysym(tk_, keycode));
}

void HotkeyDialog::_on_key_press(unsigned int keycode, unsigned long keysym) {
    if (const ModifierMask modifier = modifier_of(keycode, keysym)) {
        const std::string token = modifier_token(modifier);
        if (std::find(_held_modifiers.begin(), _held_modifiers.end(), token) == _held_modifiers.end())
            _held_modifiers.push_back(token);
        if (!_captured) _update_preview(_held_modifiers, std::nullopt);
        return;
    }
    const int code = key_reading.virtual_key(keycode, keysym, tk::keycode_unshifted_keysym(tk_, keycode));
    const auto key = _keycode_to_token(code);
    if (!key) return;
    std::vector<std::string> modifiers;
    ModifierMask mask = 0;
    for (auto m : MODIFIER_ORDER) {
        if (std::find(_held_modifiers.begin(), _held_modifiers.end(), m) != _held_modifiers.end()) {
            modifiers.emplace_back(m);
            mask |= MODIFIER_MAP.find(m).value_or(0);
        }
    }
    _captured = std::make_pair(modifiers, *key);
    _update_preview(modifiers, key);
    show_keypad_warning(key_reading.warn_shift_keypad && shift_with_numlock_keypad_key(mask, code));
    ok_btn.configure("-state", "normal");
}

void HotkeyDialog::_on_key_release(unsigned int keycode, unsigned long keysym) {
    const ModifierMask modifier = modifier_of(keycode, keysym);
    if (!modifier || _captured) return;
    const auto it = std::find(_held_modifiers.begin(), _held_modifiers.end(), modifier_token(modifier));
    if (it == _held_modifiers.end()) return;
    _held_modifiers.erase(it);
    _update_preview(_held_modifiers, std::nullopt);
}

bool HotkeyDialog::keypad_warning_shown() const {
    return tk_.call("winfo", "manager", keypad_warning_.path()).str() == "pack";
}

void HotkeyDialog::show_keypad_warning(bool shown) {
    if (shown == keypad_warning_shown()) return;
    if (!shown) {
        tk_.call("pack", "forget", keypad_warning_.path());
        return;
    }
    // As wide as the capture box, in as many lines as it takes.
    const int width = std::max(as_int(tk_.call("winfo", "width", capture_box_.path())),
                               as_int(tk_.call("winfo", "reqwidth", capture_box_.path())));
    keypad_warning_.configure("-wraplength", width);
    keypad_warning_.pack("-anchor", "w", "-fill", "x", "-pady", Px(tk_)(8, 0), "-before", button_row_.path());
}

void HotkeyDialog::_update_preview(const std::vector<std::string>& modifiers,
                                   const std::optional<std::string>& key) {
    std::string text;
    auto add = [&text](std::string_view piece) {
        if (!text.empty()) text += " + ";
        text += piece;
    };
    for (const auto& m : modifiers) add(MODIFIER_DISPLAY.find(m).value_or(m));
    if (key) add(key_display_name(*key));
    capture_var->set(text.empty() ? CAPTURE_PLACEHOLDER : std::string_view(text));
    capture_label.configure("-foreground", palette_color(key ? "accent" : "primary"));
}

void HotkeyDialog::_reset_capture() {
    _held_modifiers.clear();
    _captured.reset();
    capture_var->set(CAPTURE_PLACEHOLDER);
    capture_label.configure("-foreground", palette_color("primary"));
    ok_btn.configure("-state", "disabled");
    show_keypad_warning(false);
    tk_.call("focus", "-force", window_.path());
}

void HotkeyDialog::_on_ok() {
    if (!_captured) {
        // Owned by the dialog; the dialog stays open.
        boxes_->show_warning(std::string(NOTICE_TITLE), "请先按下一个按键！");
        return;
    }
    std::string text;
    for (const auto& m : _captured->first) text += m + "+";
    text += _captured->second;
    result = text;
    tk_.call("destroy", window_.path());
}

void HotkeyDialog::_on_cancel() {
    if (window_.exists()) tk_.call("destroy", window_.path());
}

}  // namespace lumivane

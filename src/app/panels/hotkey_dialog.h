#pragma once

// The small modal window in which the user presses the key combination to bind to a profile. It
// follows the key presses and releases, shows the combination as it forms, and on "确定" keeps it
// as a hotkey string in `result`. It checks nothing and stores nothing: the caller waits until it
// is destroyed and reads `result`.
//
// Unlike the profile-name dialog it is transient for the main window and takes a local grab, so
// the main window gets no input while it is open (posted work still runs). Its caller lets the
// hotkey service go of every registration meanwhile, so a bound combination reaches it too.

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "keys/key_codes.h"
#include "tk/message_box.h"
#include "tk/tk.h"

namespace lumivane {

inline constexpr std::string_view CAPTURE_PLACEHOLDER = "等待按下按键…";
// Shown under the hint where the system turns Shift with a keypad digit into a navigation key.
inline constexpr std::string_view KEYPAD_SHIFT_WARNING =
    "注意：开启 NumLock 时，Windows 会把 Shift + 小键盘数字键当作方向键，这个快捷键将无法触发。";

// How the dialog reads a key event: which modifier its key is and its virtual-key code (from Tk's
// %k, %N and the key's first-level keysym, as keys/event_key.h takes them), and whether Shift
// with a keypad digit deserves the warning. The build's window system by default; a test reads
// another system's key codes through it.
struct KeyReading {
    ModifierMask (*modifier)(unsigned int keycode, unsigned long keysym, unsigned long unshifted);
    int (*virtual_key)(unsigned int keycode, unsigned long keysym, unsigned long unshifted);
    bool warn_shift_keypad = false;

    static KeyReading of_this_system();
};

class HotkeyDialog {
public:
    // Builds the dialog over `parent`, centred on it, grabbed and with the focus. `boxes` shows
    // the dialog's one warning; null: a Tk message box owned by the dialog. Should a step fail,
    // the window and the commands made so far go with the exception.
    HotkeyDialog(tk::Interp& tk, const tk::Widget& parent, const std::string& profile_name,
                 tk::MessageBoxes* boxes = nullptr);
    ~HotkeyDialog() = default;
    HotkeyDialog(const HotkeyDialog&) = delete;
    HotkeyDialog& operator=(const HotkeyDialog&) = delete;

    const std::string& path() const { return window_.path(); }
    bool exists() const { return window_.exists(); }

    // A key went down: `keycode` its code (%k), `keysym` its symbol's number (%N). A modifier
    // key (known by the key, whatever symbol Shift makes it give) is held; any other key with a
    // token is captured.
    void _on_key_press(unsigned int keycode, unsigned long keysym);
    // A key went up: while nothing is captured, a modifier key's token is no longer held.
    void _on_key_release(unsigned int keycode, unsigned long keysym);
    // "重选": back to waiting, nothing held.
    void _reset_capture();
    // "确定": the capture becomes the result and the dialog goes; without one, a warning.
    void _on_ok();
    // "取消" and the close request: the dialog goes without a result.
    void _on_cancel();

    // The key token of a virtual-key code: its VK_NAME token, else "vk<code>"; none for 0 and
    // codes above 255.
    static std::optional<std::string> _keycode_to_token(int code);

    KeyReading key_reading = KeyReading::of_this_system();
    std::optional<std::string> result;         // the hotkey string, once confirmed
    std::vector<std::string> _held_modifiers;  // in press order, each once
    // Modifiers in the canonical order, and the key token.
    std::optional<std::pair<std::vector<std::string>, std::string>> _captured;
    std::unique_ptr<tk::StringVar> capture_var;
    std::unique_ptr<tk::StringVar> hint_var;
    tk::Widget capture_label;
    tk::Widget ok_btn;

    const tk::Widget& capture_box() const { return capture_box_; }
    const tk::Widget& reset_btn() const { return reset_btn_; }
    const tk::Widget& cancel_btn() const { return cancel_btn_; }
    // The warning of a hotkey that Shift and a keypad digit make; packed only while it applies.
    const tk::Widget& keypad_warning() const { return keypad_warning_; }
    bool keypad_warning_shown() const;

private:
    void _update_preview(const std::vector<std::string>& modifiers, const std::optional<std::string>& key);
    // Shows or hides the keypad warning.
    void show_keypad_warning(bool shown);
    // The key's modifier and virtual-key code, as key_reading reads them.
    ModifierMask modifier_of(unsigned int keycode, unsigned long keysym);

    tk::Interp& tk_;
    tk::MessageBoxes* boxes_;
    tk::Widget capture_box_;
    tk::Widget reset_btn_;
    tk::Widget cancel_btn_;
    tk::Widget keypad_warning_;
    tk::Widget button_row_;
    // Built before anything points at this object, destroyed in the reverse order: the window
    // (and with it the grab) first, then the commands its bindings named, then the own boxes.
    std::unique_ptr<tk::MessageBoxes> own_boxes_;
    tk::OwnedCommands commands_;
    tk::OwnedWindow window_;
};

}  // namespace lumivane

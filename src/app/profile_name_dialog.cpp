#include "app/profile_name_dialog.h"

#include <algorithm>
#include <array>

#include "app/lumivane.h"
#include "widgets/theme.h"

namespace lumivane {

namespace {

std::string_view c(std::string_view key) { return PALETTE.at(key); }

int as_int(const tk::Obj& o) { return static_cast<int>(o.to_int()); }

// Python's floor division, as the placement arithmetic is written.
int floor_half(int v) { return v >= 0 ? v / 2 : -((-v + 1) / 2); }

// Length of the white-space character at the start of s (0 when there is none): ASCII blanks and
// controls that count as space, and the Unicode space separators (UTF-8).
std::size_t space_at_start(std::string_view s) {
    if (s.empty()) return 0;
    const auto b = static_cast<unsigned char>(s[0]);
    if (b == ' ' || (b >= 0x09 && b <= 0x0d) || (b >= 0x1c && b <= 0x1f)) return 1;
    static constexpr std::array<std::string_view, 19> WIDE = {
        "\xc2\x85",     "\xc2\xa0",     "\xe1\x9a\x80", "\xe2\x80\x80", "\xe2\x80\x81",
        "\xe2\x80\x82", "\xe2\x80\x83", "\xe2\x80\x84", "\xe2\x80\x85", "\xe2\x80\x86",
        "\xe2\x80\x87", "\xe2\x80\x88", "\xe2\x80\x89", "\xe2\x80\x8a", "\xe2\x80\xa8",
        "\xe2\x80\xa9", "\xe2\x80\xaf", "\xe2\x81\x9f", "\xe3\x80\x80"};
    for (auto w : WIDE) {
        if (s.substr(0, w.size()) == w) return w.size();
    }
    return 0;
}

std::size_t space_at_end(std::string_view s) {
    // A white-space character is at most 3 bytes long here.
    for (std::size_t n = 1; n <= 3 && n <= s.size(); ++n) {
        if (space_at_start(s.substr(s.size() - n)) == n) return n;
    }
    return 0;
}

}  // namespace

std::string trim_profile_name(std::string_view text) {
    while (std::size_t n = space_at_start(text)) text.remove_prefix(n);
    while (std::size_t n = space_at_end(text)) text.remove_suffix(n);
    return std::string(text);
}

ProfileNameDialog::ProfileNameDialog(Lumivane& parent, const std::string& current_name)
    : _tk(parent.tk()),
      _commands(parent.tk()),
      // 1. A toplevel of the main window, hidden until it has its size and place.
      _window(parent.tk().widget(parent.root, "toplevel", "profilename", "-background", c("bg"))) {
    tk::Interp& tk = _tk;
    auto command = [&](std::function<void()> fn) {
        return _commands.add(tk.command([fn = std::move(fn)](const tk::Args&) { fn(); }, "namedlg"));
    };

    tk.call("wm", "withdraw", _window.path());
    tk.call("wm", "title", _window.path(), "保存方案");
    tk.call("wm", "resizable", _window.path(), 0, 0);

    // 2. The content.
    auto content = tk.widget(_window.widget(), "ttk::frame", "content", "-padding", 20);
    content.pack("-fill", "both", "-expand", 1);
    auto heading = tk.widget(content, "label", "heading", "-text", "📁  请输入方案名称", "-font",
                             font(FONT_UI, 11, "bold"), "-background", c("bg"), "-foreground",
                             c("text_bright"));
    heading.pack("-anchor", "w");
    auto hint = tk.widget(content, "label", "hint", "-text", "给当前配置起个名字，方便切换和设置快捷键", "-font",
                          font(FONT_UI, 9), "-background", c("bg"), "-foreground", c("text_dim"));
    hint.pack("-anchor", "w", "-pady", tk::Obj::list({2, 12}));

    name_var = std::make_unique<tk::StringVar>(tk, current_name);
    _entry = tk.widget(content, "entry", "name", "-textvariable", name_var->name(), "-font", font(FONT_UI, 10),
                       "-background", c("input"), "-foreground", c("text"), "-insertbackground", c("text"),
                       "-relief", "flat", "-borderwidth", 0, "-highlightthickness", 1,
                       "-highlightbackground", c("border"), "-highlightcolor", c("primary"));
    _entry.pack("-fill", "x", "-padx", 2, "-ipady", 8);

    auto buttons = tk.widget(content, "ttk::frame", "buttons");
    buttons.pack("-fill", "x", "-pady", tk::Obj::list({16, 0}));
    _ok_button = tk.widget(buttons, "ttk::button", "ok", "-text", "保存", "-style", "Outline.accent.TButton",
                           "-command", command([this] { _on_ok(); }));
    _ok_button.pack("-side", "left", "-padx", tk::Obj::list({0, 6}));
    _cancel_button = tk.widget(buttons, "ttk::button", "cancel", "-text", "取消", "-style",
                               "Outline.danger.TButton", "-command", command([this] { _on_cancel(); }));
    _cancel_button.pack("-side", "right");

    // 3. The entry takes the focus; a given name is selected whole, so typing replaces it.
    if (!current_name.empty()) {
        _entry.call("selection", "range", 0, "end");
        _entry.call("icursor", "end");
    }

    // 4. Losing the focus asks for it back 50 ms later, while the dialog exists; a plain request,
    // which takes the focus from no other program. The timer holds no pointer to this object.
    const std::string entry_path = _entry.path();
    _commands.add(tk.bind(entry_path, "<FocusOut>", "", [&tk, entry_path](const tk::Args&) {
        tk.after(50, [&tk, entry_path] {
            if (tk.exists(entry_path)) tk.call("focus", entry_path);
        });
    }));

    // 5. Return anywhere in the dialog accepts; Escape and the close request cancel. A binding on
    // the toplevel's own tag reaches every widget inside it.
    _commands.add(tk.bind(_window.path(), "<Return>", "", [this](const tk::Args&) { _on_ok(); }));
    _commands.add(tk.bind(_window.path(), "<KP_Enter>", "", [this](const tk::Args&) { _on_ok(); }));
    _commands.add(tk.bind(_window.path(), "<Escape>", "", [this](const tk::Args&) { _on_cancel(); }));
    tk.call("wm", "protocol", _window.path(), "WM_DELETE_WINDOW", command([this] { _on_cancel(); }));

    // 6. At least 280 x 200, centred on the main window, never at a negative position.
    tk.update_idletasks();
    const int w = std::max(as_int(tk.call("winfo", "reqwidth", _window.path())), 280);
    const int h = std::max(as_int(tk.call("winfo", "reqheight", _window.path())), 200);
    const int px = as_int(tk.call("winfo", "x", parent.root.path()));
    const int py = as_int(tk.call("winfo", "y", parent.root.path()));
    const int pw = as_int(tk.call("winfo", "width", parent.root.path()));
    const int ph = as_int(tk.call("winfo", "height", parent.root.path()));
    const int x = std::max(px + floor_half(pw) - floor_half(w), 0);
    const int y = std::max(py + floor_half(ph) - floor_half(h), 0);
    tk.call("wm", "geometry", _window.path(),
            std::to_string(w) + "x" + std::to_string(h) + "+" + std::to_string(x) + "+" + std::to_string(y));

    // 7. Topmost (asked for before mapping, so that it holds from the first moment, also where
    // no window manager answers a later request), shown at once, raised, and given the focus by
    // force: the dialog, then the entry.
    tk.call("wm", "attributes", _window.path(), "-topmost", 1);
    tk.call("wm", "deiconify", _window.path());
    tk.call("raise", _window.path());
    tk.call("focus", "-force", _window.path());
    tk.call("focus", "-force", entry_path);
}

void ProfileNameDialog::_on_ok() {
    const std::string name = trim_profile_name(name_var->get());
    if (name.empty()) {
        // Red whether or not the entry has the focus, for as long as the dialog lives.
        _entry.configure("-highlightbackground", c("danger"), "-highlightcolor", c("danger"));
        _tk.call("focus", _entry.path());
        return;
    }
    result = name;
    _tk.call("destroy", _window.path());
}

void ProfileNameDialog::_on_cancel() {
    if (_window.exists()) _tk.call("destroy", _window.path());
}

}  // namespace lumivane

#include "app/panels/profile_name_dialog.h"

#include <algorithm>
#include <tuple>
#include <utility>

#include "app/window/placement.h"
#include "app/window/window_frame.h"
#include "config/profile_store.h"
#include "widgets/scale.h"
#include "widgets/theme.h"

namespace lumivane {

ProfileNameDialog::ProfileNameDialog(tk::Interp& interp, const tk::Widget& parent,
                                     const std::string& current_name)
    : tk_(interp),
      commands_(interp),
      // Hidden until it has its size and place.
      window_(interp.widget(parent, "toplevel", "profilename", "-background", palette_color("bg"))) {
    tk::Interp& tk = tk_;
    const Px pixels(tk);
    auto command = [&](std::function<void()> fn) {
        return commands_.add(tk.command([fn = std::move(fn)](const tk::Args&) { fn(); }, "namedlg"));
    };

    tk.call("wm", "withdraw", window_.path());
    tk.call("wm", "title", window_.path(), "保存方案");
    tk.call("wm", "resizable", window_.path(), 0, 0);

    auto content = tk.widget(window_.widget(), "ttk::frame", "content", "-padding", pixels(20));
    content.pack("-fill", "both", "-expand", 1);
    auto heading = tk.widget(content, "label", "heading", "-text", "📁  请输入方案名称", "-font",
                             font(FONT_UI, 11, "bold"), "-background", palette_color("bg"), "-foreground",
                             palette_color("text_bright"));
    heading.pack("-anchor", "w");
    auto hint = tk.widget(content, "label", "hint", "-text", "给当前配置起个名字，方便切换和设置快捷键",
                          "-font", font(FONT_UI, 9), "-background", palette_color("bg"), "-foreground",
                          palette_color("text_dim"));
    hint.pack("-anchor", "w", "-pady", pixels(2, 12));

    name_var = std::make_unique<tk::StringVar>(tk, current_name);
    _entry = tk.widget(content, "entry", "name", "-textvariable", name_var->name(), "-font",
                       font(FONT_UI, 10), "-background", palette_color("input"), "-foreground",
                       palette_color("text"), "-insertbackground", palette_color("text"), "-relief", "flat",
                       "-borderwidth", 0, "-highlightthickness", pixels(1), "-highlightbackground",
                       palette_color("border"), "-highlightcolor", palette_color("primary"));
    _entry.pack("-fill", "x", "-padx", pixels(2), "-ipady", pixels(8));

    auto buttons = tk.widget(content, "ttk::frame", "buttons");
    buttons.pack("-fill", "x", "-pady", pixels(16, 0));
    ok_button_ = tk.widget(buttons, "ttk::button", "ok", "-text", "保存", "-style", "Outline.accent.TButton",
                           "-command", command([this] { _on_ok(); }));
    ok_button_.pack("-side", "left", "-padx", pixels(0, 6));
    cancel_button_ = tk.widget(buttons, "ttk::button", "cancel", "-text", "取消", "-style",
                               "Outline.danger.TButton", "-command", command([this] { _on_cancel(); }));
    cancel_button_.pack("-side", "right");

    // The entry takes the focus; a given name is selected whole, so typing replaces it.
    if (!current_name.empty()) {
        _entry.call("selection", "range", 0, "end");
        _entry.call("icursor", "end");
    }

    // Losing the focus asks for it back 50 ms later, while the dialog exists; a plain request,
    // which takes the focus from no other program. The timer holds no pointer to this object.
    const std::string entry_path = _entry.path();
    commands_.add(tk.bind(entry_path, "<FocusOut>", "", [&tk, entry_path](const tk::Args&) {
        tk.after(50, [&tk, entry_path] {
            if (tk.exists(entry_path)) tk.call("focus", entry_path);
        });
    }));

    // Return anywhere in the dialog accepts; Escape and the close request cancel. A binding on
    // the toplevel's own tag reaches every widget inside it.
    commands_.add(tk.bind(window_.path(), "<Return>", "", [this](const tk::Args&) { _on_ok(); }));
    commands_.add(tk.bind(window_.path(), "<KP_Enter>", "", [this](const tk::Args&) { _on_ok(); }));
    commands_.add(tk.bind(window_.path(), "<Escape>", "", [this](const tk::Args&) { _on_cancel(); }));
    tk.call("wm", "protocol", window_.path(), "WM_DELETE_WINDOW", command([this] { _on_cancel(); }));

    // At least 280 x 200, centred on the main window, never at a negative position, and within
    // the work area of the monitor it opens on.
    WindowFrame::place_dialog(tk, window_.path(), parent, pixels(280), pixels(200));

    // Topmost (asked for before mapping, so that it holds from the first moment, also where
    // no window manager answers a later request), shown at once, raised, and given the focus by
    // force: the dialog, then the entry.
    tk.call("wm", "attributes", window_.path(), "-topmost", 1);
    tk.call("wm", "deiconify", window_.path());
    tk.call("raise", window_.path());
    tk.call("focus", "-force", window_.path());
    tk.call("focus", "-force", entry_path);
}

void ProfileNameDialog::_on_ok() {
    const std::string name = trim_profile_name(name_var->get());
    if (name.empty()) {
        // Red whether or not the entry has the focus, for as long as the dialog lives.
        _entry.configure("-highlightbackground", palette_color("danger"), "-highlightcolor",
                         palette_color("danger"));
        tk_.call("focus", _entry.path());
        return;
    }
    result = name;
    tk_.call("destroy", window_.path());
}

void ProfileNameDialog::_on_cancel() {
    if (window_.exists()) tk_.call("destroy", window_.path());
}

}  // namespace lumivane

/*
 * Builds the topmost dialog in which a program key is picked or typed, and formats program
 * bindings as list lines. The constructor creates and places the widgets while the window is
 * withdrawn, then shows it. Picking a row writes its key into the variable behind the entry, and
 * confirming reads that variable, so picked and typed keys take the same path. A confirmed key is
 * stored in `result` before the window is destroyed; cancelling leaves `result` empty.
 */
#include "app/programs/program_dialog.h"

#include <algorithm>
#include <tuple>
#include <utility>

#include "app/programs/program_match.h"
#include "app/window/placement.h"
#include "app/window/window_frame.h"
#include "widgets/scale.h"
#include "widgets/theme.h"

namespace lumivane {

namespace {

// Counts code points, not bytes: UTF-8 continuation bytes have the form 10xxxxxx and are skipped,
// so "程序" is 6 bytes but counts as 2.
std::size_t utf8_length(const std::string& s) {
    return static_cast<std::size_t>(std::count_if(
        s.begin(), s.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

}  // namespace

std::string program_list_line(const std::string& key, const std::string& profile) {
    constexpr std::size_t WIDTH = 12;
    std::string line = "  程序 " + key;
    const std::size_t length = utf8_length(key) + 3;  // "程序 " is as wide as three characters
    // The test also guards the subtraction, which is unsigned and would wrap to a huge count.
    // "game.exe" gives 8 + 3 = 11 and gets one blank; "eldenring.exe" gives 16 and gets none.
    if (length < WIDTH) line.append(WIDTH - length, ' ');
    return line + " →    " + profile;
}

bool add_program_lines(const tk::Widget& listbox, const ProfileStore& store) {
    const ProgramBindings programs = store.programs();
    for (const auto& [key, profile] : programs)
        listbox.call("insert", "end", program_list_line(key, profile));
    return !programs.empty();
}

// Members are destroyed in reverse order of declaration, so window_ goes before commands_, which
// holds the callbacks its widgets name. Keep that order in the class.
ProgramDialog::ProgramDialog(tk::Interp& interp, const tk::Widget& parent, const std::string& profile,
                             std::vector<Offer> offers)
    : tk_(interp),
      offers_(std::move(offers)),
      commands_(interp),
      window_(interp.widget(parent, "toplevel", "programdialog", "-background", palette_color("bg"))) {
    tk::Interp& tk = tk_;
    const Px pixels(tk);
    // Wraps a function without arguments as a Tk command and hands it to commands_, so that it is
    // held as long as the dialog object.
    auto command = [&](std::function<void()> fn) {
        return commands_.add(tk.command([fn = std::move(fn)](const tk::Args&) { fn(); }, "programdlg"));
    };

    // Hidden until it is built and placed; otherwise it could flash up half filled or in the wrong
    // spot.
    tk.call("wm", "withdraw", window_.path());
    tk.call("wm", "title", window_.path(), "绑定程序");
    tk.call("wm", "resizable", window_.path(), 0, 0);

    auto content = tk.widget(window_.widget(), "ttk::frame", "content", "-padding", pixels(20));
    content.pack("-fill", "both", "-expand", 1);
    tk.widget(content, "label", "heading", "-text", "🎮  为方案 '" + profile + "' 绑定程序", "-font",
              font(FONT_UI, 11, "bold"), "-background", palette_color("bg"), "-foreground",
              palette_color("text_bright"))
        .pack("-anchor", "w");
    tk.widget(content, "label", "hint", "-text", "选择正在运行的程序，或输入程序名（如 eldenring.exe）",
              "-font", font(FONT_UI, 9), "-background", palette_color("bg"), "-foreground",
              palette_color("text_dim"))
        .pack("-anchor", "w", "-pady", pixels(2, 10));

    // With -exportselection 0 the picked row stays selected when text is selected in the entry.
    _list = tk.widget(content, "listbox", "programs", "-height", 6, "-width", 44, "-font", font(FONT_MONO, 9),
                      "-background", palette_color("input"), "-foreground", palette_color("text"),
                      "-selectbackground", palette_color("primary"), "-relief", "flat", "-borderwidth", 0,
                      "-highlightthickness", pixels(1), "-highlightbackground", palette_color("border"),
                      "-activestyle", "none", "-exportselection", 0);
    _list.pack("-fill", "x", "-padx", pixels(2));
    // Rows go in in the order of offers_, so a row's index is also its offer's index; _on_pick
    // relies on this.
    for (const auto& [key, title] : offers_)
        _list.call("insert", "end", title.empty() ? key : key + "  —  " + title);
    // This row has no offer behind it: its index 0 fails the range check in _on_pick, so picking
    // it does nothing.
    if (offers_.empty()) _list.call("insert", "end", "  (没有可见窗口的程序)");
    commands_.add(tk.bind(_list.path(), "<<ListboxSelect>>", "", [this](const tk::Args&) { _on_pick(); }));

    // Created before the entry, which needs the variable's name.
    key_var = std::make_unique<tk::StringVar>(tk, "");
    _entry = tk.widget(content, "entry", "key", "-textvariable", key_var->name(), "-font", font(FONT_UI, 10),
                       "-background", palette_color("input"), "-foreground", palette_color("text"),
                       "-insertbackground", palette_color("text"), "-relief", "flat", "-borderwidth", 0,
                       "-highlightthickness", pixels(1), "-highlightbackground", palette_color("border"),
                       "-highlightcolor", palette_color("primary"));
    _entry.pack("-fill", "x", "-padx", pixels(2), "-pady", pixels(10, 0), "-ipady", pixels(6));

    auto buttons = tk.widget(content, "ttk::frame", "buttons");
    buttons.pack("-fill", "x", "-pady", pixels(16, 0));
    ok_button_ = tk.widget(buttons, "ttk::button", "ok", "-text", "绑定", "-style", "Outline.accent.TButton",
                           "-command", command([this] { _on_ok(); }));
    ok_button_.pack("-side", "left", "-padx", pixels(0, 6));
    tk.widget(buttons, "ttk::button", "cancel", "-text", "取消", "-style", "Outline.danger.TButton",
              "-command", command([this] { _on_cancel(); }))
        .pack("-side", "right");

    // Tk passes a key event on to the bindings of the toplevel too, so these keys work while the
    // entry or the list has the focus.
    commands_.add(tk.bind(window_.path(), "<Return>", "", [this](const tk::Args&) { _on_ok(); }));
    commands_.add(tk.bind(window_.path(), "<KP_Enter>", "", [this](const tk::Args&) { _on_ok(); }));
    commands_.add(tk.bind(window_.path(), "<Escape>", "", [this](const tk::Args&) { _on_cancel(); }));
    tk.call("wm", "protocol", window_.path(), "WM_DELETE_WINDOW", command([this] { _on_cancel(); }));

    // Centred on the main window, within the work area of the monitor it opens on.
    WindowFrame::place_dialog(tk, window_.path(), parent, pixels(320), pixels(200));

    tk.call("wm", "attributes", window_.path(), "-topmost", 1);
    tk.call("wm", "deiconify", window_.path());
    tk.call("raise", window_.path());
    // The entry comes last because the later focus call wins, so typing goes straight into it.
    tk.call("focus", "-force", window_.path());
    tk.call("focus", "-force", _entry.path());
}

void ProgramDialog::_on_pick() {
    const std::vector<std::string> items = _list.call("curselection").to_list();
    // The event can also come when nothing is selected; there is no first item to read then.
    if (items.empty()) return;
    const auto index = static_cast<std::size_t>(std::stoul(items.front()));
    if (index < offers_.size()) key_var->set(offers_[index].first);
}

void ProgramDialog::_on_ok() {
    const std::string key = trim_program_key(key_var->get());
    if (key.empty()) {
        // Tk draws the ring in one colour with the focus and in the other without it, so both are
        // set to keep it red either way.
        _entry.configure("-highlightbackground", palette_color("danger"), "-highlightcolor",
                         palette_color("danger"));
        tk_.call("focus", _entry.path());
        return;
    }
    // Set before the window goes, because its destruction is what ends the caller's wait.
    result = key;
    tk_.call("destroy", window_.path());
}

void ProgramDialog::_on_cancel() {
    // A cancel that arrives after the window is gone does nothing.
    if (window_.exists()) tk_.call("destroy", window_.path());
}

}  // namespace lumivane

#pragma once

// The small dialog that binds a profile to a program: the programs that have a visible window
// now (their file name and the window's title), and an entry for a typed key. In the look and
// with the manners of the profile name dialog: no transient owner, no grab, topmost, the focus
// kept on its entry; the caller waits for it with wait_window.

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "config/profile_store.h"
#include "tk/tk.h"

namespace lumivane {

class ProgramDialog {
public:
    // A program offered: its key and the title of its window.
    using Offer = std::pair<std::string, std::string>;

    ProgramDialog(tk::Interp& tk, const tk::Widget& parent, const std::string& profile,
                  std::vector<Offer> offers);
    ProgramDialog(const ProgramDialog&) = delete;
    ProgramDialog& operator=(const ProgramDialog&) = delete;

    const std::string& path() const { return window_.path(); }
    bool exists() const { return window_.exists(); }

    // "绑定" (Return): a trimmed, non-empty key becomes the result; an empty one turns the
    // entry's ring red and keeps the dialog open.
    void _on_ok();
    // "取消" (Escape, the close request).
    void _on_cancel();
    // A line of the list picked: its key into the entry.
    void _on_pick();

    std::optional<std::string> result;
    std::unique_ptr<tk::StringVar> key_var;
    tk::Widget _entry;
    tk::Widget _list;
    const std::vector<Offer>& offers() const { return offers_; }

    const tk::Widget& ok_button() const { return ok_button_; }

private:
    tk::Interp& tk_;
    std::vector<Offer> offers_;
    tk::Widget ok_button_;
    tk::OwnedCommands commands_;
    tk::OwnedWindow window_;
};

// One line of the bindings list for a program binding: two blanks, "程序 " and the key padded like
// a hotkey's combination, an arrow, the profile's name.
std::string program_list_line(const std::string& key, const std::string& profile);
// Adds a line per program binding to the end of the list; true when there was any.
bool add_program_lines(const tk::Widget& listbox, const ProfileStore& store);

}  // namespace lumivane

#pragma once

// The small dialog that asks for a profile's name. It has no transient owner and takes no input
// grab (the main window is frameless, and both misbehave with such a parent on Windows): the
// caller waits for it with wait_window, and it keeps itself in view (topmost) and keeps the
// focus on its entry. The main window stays live meanwhile.

#include <memory>
#include <optional>
#include <string>

#include "tk/tk.h"

namespace lumivane {

class ProfileNameDialog {
public:
    // Builds the dialog as a toplevel of `parent` (the main window), centred on it, and shows it
    // at once, the entry holding current_name (wholly selected when not empty) and the focus.
    // Should a step fail, the window and the commands made so far go with the exception.
    ProfileNameDialog(tk::Interp& tk, const tk::Widget& parent, const std::string& current_name = "");
    // Destroys the window if it still exists, then drops the dialog's commands.
    ~ProfileNameDialog() = default;
    ProfileNameDialog(const ProfileNameDialog&) = delete;
    ProfileNameDialog& operator=(const ProfileNameDialog&) = delete;

    // The toplevel's path, for waitwindow_.
    const std::string& path() const { return window_.path(); }
    bool exists() const { return window_.exists(); }

    // Accept ("保存", Return): a trimmed, non-empty name becomes the result and the dialog goes;
    // an empty one turns the entry's ring red and keeps the dialog open.
    void _on_ok();
    // Cancel ("取消", Escape, the window manager's close request): the result stays empty.
    void _on_cancel();

    std::optional<std::string> result;  // the accepted name; none on cancel
    std::unique_ptr<tk::StringVar> name_var;
    tk::Widget _entry;

    const tk::Widget& ok_button() const { return ok_button_; }
    const tk::Widget& cancel_button() const { return cancel_button_; }

private:
    tk::Interp& tk_;
    tk::Widget ok_button_;
    tk::Widget cancel_button_;
    // Built before anything points at this object, and destroyed in the reverse order: the
    // window first, then the commands its bindings named.
    tk::OwnedCommands commands_;
    tk::OwnedWindow window_;
};

}  // namespace lumivane

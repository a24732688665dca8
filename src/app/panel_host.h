#pragma once

// What a panel asks of the window it sits in. The panels report through it instead of holding
// the whole window, so each can be read (and built) on its own.

#include <string>
#include <string_view>

namespace lumivane {

// How a problem is told: a box, or the status line alone. A hotkey press, which comes while a
// full-screen game has the screen, never puts a window over it: it tells the status line only.
enum class Notice { box, status_only };

class PanelHost {
public:
    // The status line, with a level "info", "ok", "warn" or "error".
    virtual void report(const std::string& text, std::string_view level) = 0;
    // A warning box titled NOTICE_TITLE.
    virtual void warn(const std::string& message) = 0;
    // A yes/no question titled NOTICE_TITLE; true for yes.
    virtual bool ask(const std::string& message) = 0;
    // Writes the configuration document. On failure the user is told (a warning with the reason
    // and an "error" status; with Notice::status_only, the reason in an "error" status) and false
    // comes back; the document in memory keeps the change.
    virtual bool write_config(Notice notice) = 0;
    bool write_config() { return write_config(Notice::box); }
    // False once the main window is gone: a message box waits in a nested event loop, in which
    // posted work can end the program. Nothing may touch a widget after that.
    virtual bool window_alive() = 0;

protected:
    ~PanelHost() = default;
};

}  // namespace lumivane

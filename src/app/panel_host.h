#pragma once

// What a panel asks of the window it sits in. The panels report through it instead of holding
// the whole window, so each can be read (and built) on its own.

#include <functional>
#include <string>
#include <utility>

#include "app/status_level.h"

namespace lumivane {

// How a problem is told: a box, or the status line alone. A hotkey press, which comes while a
// full-screen game has the screen, never puts a window over it: it tells the status line only.
enum class Notice { Box, StatusOnly };

class PanelHost {
public:
    // The status line, at a level.
    virtual void report(const std::string& text, StatusLevel level) = 0;
    // A warning box titled NOTICE_TITLE.
    virtual void warn(const std::string& message) = 0;
    // A yes/no question titled NOTICE_TITLE; true for yes.
    virtual bool ask(const std::string& message) = 0;
    // Writes the configuration document, without waiting for the disk: `on_written` runs later
    // on the UI thread once the file holds it (the command's own report goes there). On failure
    // the user is told instead (a warning with the reason and an Error status; with
    // Notice::StatusOnly, the reason in an Error status); the document in memory keeps the
    // change. Nothing runs once the window is gone.
    virtual void write_config(Notice notice, std::function<void()> on_written) = 0;
    void write_config(std::function<void()> on_written) { write_config(Notice::Box, std::move(on_written)); }
    // A change the user made in the window went in force weaker than asked, at this strength in
    // percent: the system keeps ramps near the neutral one (RampResult::Limited). Not for what
    // a hotkey, the command line or the tray menu applied: those never put a question up.
    virtual void limited_by_system(int strength_percent) = 0;
    // False once the main window is gone: a message box waits in a nested event loop, in which
    // posted work can end the program. Nothing may touch a widget after that.
    virtual bool window_alive() = 0;

protected:
    ~PanelHost() = default;
};

}  // namespace lumivane

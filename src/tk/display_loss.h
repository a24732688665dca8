#pragma once

// What happens when the connection to the display system is lost under Tk (the X server went
// away, or killed our client: xkill). Xlib then calls its I/O error handler, and Tk cannot go on
// in any form: nothing may touch the toolkit any more. The watch runs `on_lost` right there, for
// the work that needs no window (putting the start ramps back on a connection of their own), and
// ends the process with the status it returns. On Windows the display does not go away under a
// process; the session's end comes through quit_watch.h. Declared once; x11/display_loss.cpp and
// win32/display_loss.cpp define it. One watch at a time.

#include <functional>

namespace lumivane::tk {

class Interp;

class DisplayLossWatch {
public:
    DisplayLossWatch(Interp& interp, std::function<int()> on_lost);
    ~DisplayLossWatch();
    DisplayLossWatch(const DisplayLossWatch&) = delete;
    DisplayLossWatch& operator=(const DisplayLossWatch&) = delete;
};

}  // namespace lumivane::tk

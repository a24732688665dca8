#pragma once

// Whether the main window wears the window system's frame. On Windows the toolkit's
// override-redirect makes a frameless window the system still manages; on X11 it would take the
// window away from the window manager (no task-bar entry, dialogs stacked under it), so there
// the window asks the manager for no decorations instead (_MOTIF_WM_HINTS) and stays managed.
// Either way, change it only while the window is withdrawn: managers read it when it is mapped.

namespace lumivane::tk {

class Interp;

void set_main_window_decorated(Interp& interp, bool decorated);
bool main_window_decorated(Interp& interp);

}  // namespace lumivane::tk

#pragma once

// A small top-level window that shows over everything and is not there for the user otherwise:
// it never takes the focus, has no task-bar button, and lets the pointer's clicks through to what
// is under it where the system allows (X11: an empty input shape; Windows: a transparent,
// non-activating tool window). Made once, withdrawn; shown and hidden as often as wanted.

#include <string>

namespace lumivane::tk {

class Interp;

// `path` is a toplevel made and withdrawn by the caller, never mapped yet.
void make_overlay_window(Interp& interp, const std::string& path);
// Shows it at (x, y) over every other window, without giving it the focus.
void show_overlay_window(Interp& interp, const std::string& path, int x, int y);
void hide_overlay_window(Interp& interp, const std::string& path);

// Whether the window system has given the keyboard to a window of another program, as it says
// itself. The toolkit's own idea of the focus can lag behind: on X11 without a window manager it
// keeps an implicit focus while the pointer rests over its window, whoever took the focus.
bool focus_with_another_program(Interp& interp);

}  // namespace lumivane::tk

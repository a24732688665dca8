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

}  // namespace lumivane::tk

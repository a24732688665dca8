// The overlay on X11: override-redirect (no window manager, so no task-bar entry and no focus
// given), and an empty input shape on Tk's wrapper and its child, so that a click goes through
// to the window under it.

#include <tk.h>
#include <X11/Xlib.h>
#include <X11/extensions/shape.h>

#include <cstdio>

#include "tk/overlay.h"
#include "tk/tk.h"

namespace lumivane::tk {

namespace {

void empty_input_shape(Display* display, Window window) {
    int event_base = 0, error_base = 0, major = 0, minor = 0;
    if (!XShapeQueryExtension(display, &event_base, &error_base)) return;
    // Input shapes came with SHAPE 1.1.
    if (!XShapeQueryVersion(display, &major, &minor) || (major == 1 && minor < 1)) return;
    XShapeCombineRectangles(display, window, ShapeInput, 0, 0, nullptr, 0, ShapeSet, Unsorted);
}

}  // namespace

void make_overlay_window(Interp& interp, const std::string& path) {
    interp.call("wm", "overrideredirect", path, 1);
    Tk_Window tkwin = Tk_NameToWindow(interp.raw(), path.c_str(), Tk_MainWindow(interp.raw()));
    if (!tkwin) throw TclError("no window " + path);
    Tk_MakeWindowExist(tkwin);
    Display* display = Tk_Display(tkwin);
    empty_input_shape(display, Tk_WindowId(tkwin));
    // The wrapper, Tk's outer window, is what the pointer meets first.
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(display, Tk_WindowId(tkwin), &root, &parent, &children, &count) && parent != root)
        empty_input_shape(display, parent);
    if (children) XFree(children);
}

void show_overlay_window(Interp& interp, const std::string& path, int x, int y) {
    char geometry[48];
    std::snprintf(geometry, sizeof geometry, "+%d+%d", x, y);
    interp.call("wm", "geometry", path, geometry);
    interp.call("wm", "deiconify", path);
    interp.call("raise", path);
}

void hide_overlay_window(Interp& interp, const std::string& path) { interp.call("wm", "withdraw", path); }

bool focus_with_another_program(Interp& interp) {
    Tk_Window main = Tk_MainWindow(interp.raw());
    if (!main) return false;
    Display* display = Tk_Display(main);
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(display, &focus, &revert);
    // None, PointerRoot and the root name no program's window: the toolkit's view is as good
    // as any.
    if (focus == None || focus == PointerRoot || focus == RootWindowOfScreen(Tk_Screen(main))) return false;
    return Tk_IdToWindow(display, focus) == nullptr;
}

}  // namespace lumivane::tk

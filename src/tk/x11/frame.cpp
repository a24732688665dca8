// The frame on X11: the Motif hints on Tk's wrapper window, the outer window that the window
// manager sees (Tk's own X window for "." is its child).

#include <tk.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include "tk/frame.h"
#include "tk/tk.h"

namespace lumivane::tk {

namespace {

constexpr unsigned long MWM_HINTS_DECORATIONS = 1ul << 1;

struct Wrapper {
    Display* display = nullptr;
    Window window = 0;
};

Wrapper wrapper_of_main_window(Interp& interp) {
    Tk_Window main = Tk_MainWindow(interp.raw());
    if (!main) throw TclError("no main window");
    Tk_MakeWindowExist(main);
    Wrapper w{Tk_Display(main), 0};
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(w.display, Tk_WindowId(main), &root, &parent, &children, &count) && parent != root)
        w.window = parent;
    if (children) XFree(children);
    return w;
}

}  // namespace

void set_main_window_decorated(Interp& interp, bool decorated) {
    interp.call("wm", "overrideredirect", ".", 0);
    // A window never mapped has no wrapper yet: Tk makes it at the map, which a withdrawn window
    // goes through without showing.
    bool show_again = false;
    Wrapper w = wrapper_of_main_window(interp);
    if (!w.window) {
        show_again = interp.call("wm", "state", ".").str() != "withdrawn";
        interp.call("wm", "withdraw", ".");
        interp.update_idletasks();
        w = wrapper_of_main_window(interp);
        if (!w.window) throw TclError("the main window has no wrapper");
    }
    const Atom hints = XInternAtom(w.display, "_MOTIF_WM_HINTS", False);
    if (decorated) {
        XDeleteProperty(w.display, w.window, hints);
    } else {
        // flags, functions, decorations, input mode, status
        const long value[5] = {static_cast<long>(MWM_HINTS_DECORATIONS), 0, 0, 0, 0};
        XChangeProperty(w.display, w.window, hints, hints, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(value), 5);
    }
    XFlush(w.display);
    if (show_again) interp.call("wm", "deiconify", ".");
}

bool main_window_decorated(Interp& interp) {
    const Wrapper w = wrapper_of_main_window(interp);
    if (!w.window) return !interp.call("wm", "overrideredirect", ".").to_bool();
    const Atom hints = XInternAtom(w.display, "_MOTIF_WM_HINTS", False);
    Atom type = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    bool decorated = true;
    if (XGetWindowProperty(w.display, w.window, hints, 0, 5, False, AnyPropertyType, &type, &format, &items,
                           &after, &data) == Success &&
        data && format == 32 && items >= 3) {
        const long* v = reinterpret_cast<const long*>(data);
        decorated = !(v[0] & static_cast<long>(MWM_HINTS_DECORATIONS)) || v[2] != 0;
    }
    if (data) XFree(data);
    return decorated && !interp.call("wm", "overrideredirect", ".").to_bool();
}

}  // namespace lumivane::tk

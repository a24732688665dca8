#include <X11/Xlib.h>

#include <cstdlib>
#include <utility>

#include "tk/display_loss.h"

namespace lumivane::tk {

namespace {

std::function<int()> g_on_lost;
XIOErrorHandler g_previous = nullptr;

// Never returns: Xlib ends the process when an I/O error handler does, and the process must not
// run its exit handlers either, since those would talk to the dead display again.
int on_io_error(Display*) {
    int status = 1;
    if (auto on_lost = std::exchange(g_on_lost, nullptr)) {
        try {
            status = on_lost();
        } catch (...) {
            status = 1;
        }
    }
    std::_Exit(status);
}

}  // namespace

DisplayLossWatch::DisplayLossWatch(Interp&, std::function<int()> on_lost) {
    g_on_lost = std::move(on_lost);
    g_previous = XSetIOErrorHandler(on_io_error);
}

DisplayLossWatch::~DisplayLossWatch() {
    XSetIOErrorHandler(g_previous);
    g_previous = nullptr;
    g_on_lost = nullptr;
}

}  // namespace lumivane::tk

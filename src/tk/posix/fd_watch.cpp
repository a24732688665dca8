#include <tcl.h>

#include <exception>
#include <utility>

#include "tk/fd_watch.h"
#include "tk/tk.h"

namespace lumivane::tk {

struct ReadableWatch::Rec {
    Interp* interp;
    std::function<void()> fn;
    bool running = false;   // fn is on the stack
    bool orphaned = false;  // the watch went while fn ran: the record goes once fn returns
};

namespace {

void on_file_event(ClientData data, int) {
    auto* rec = static_cast<ReadableWatch::Rec*>(data);
    rec->running = true;
    // No exception may cross Tcl's C frames: it goes where errors of events go.
    try {
        rec->fn();
    } catch (const std::exception& e) {
        rec->interp->report_background_error(e.what());
    } catch (...) {
        rec->interp->report_background_error("unknown exception in a descriptor watch");
    }
    rec->running = false;
    if (rec->orphaned) delete rec;
}

}  // namespace

ReadableWatch::ReadableWatch(Interp& interp, int fd, std::function<void()> on_readable) : fd_(fd) {
    if (fd < 0) return;
    rec_ = new Rec{&interp, std::move(on_readable)};
    Tcl_CreateFileHandler(fd, TCL_READABLE, on_file_event, rec_);
    active_ = true;
}

ReadableWatch::~ReadableWatch() {
    if (!active_) return;
    Tcl_DeleteFileHandler(fd_);
    // The callback may be what destroys its own watch (it found nothing more to wait for).
    if (rec_->running) {
        rec_->orphaned = true;
    } else {
        delete rec_;
    }
}

}  // namespace lumivane::tk

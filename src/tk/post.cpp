// Posting: work handed to the UI thread from any thread, run there by Tcl's event loop; harmless
// once the interpreter is gone.

#include <memory>
#include <mutex>
#include <utility>

#include "tk/interp_state.h"

namespace lumivane::tk {

namespace {

struct PostedPayload {
    std::shared_ptr<State> state;
    std::function<void()> work;
};

struct PostedEvent {
    Tcl_Event header;  // first: Tcl treats the block as a Tcl_Event
    PostedPayload* payload;
};

int posted_event_proc(Tcl_Event* ev, int flags) {
    // Like "after 0": run only by a pass that serves timers, never by the window-only and
    // idle-only passes that Tk makes in the middle of its own work (update idletasks).
    if ((flags & TCL_TIMER_EVENTS) == 0) return 0;
    auto* payload = reinterpret_cast<PostedEvent*>(ev)->payload;
    reinterpret_cast<PostedEvent*>(ev)->payload = nullptr;
    if (payload) {
        std::unique_ptr<PostedPayload> owned(payload);
        State& state = *owned->state;
        if (state.usable()) run_guarded(state, owned->work);
    }
    return 1;
}

int delete_posted_of(Tcl_Event* ev, ClientData cd) {
    if (ev->proc != posted_event_proc) return 0;
    auto* pe = reinterpret_cast<PostedEvent*>(ev);
    if (pe->payload && pe->payload->state.get() != static_cast<State*>(cd)) return 0;
    delete pe->payload;
    pe->payload = nullptr;
    return 1;
}

}  // namespace

bool Poster::post(std::function<void()> work) const {
    if (!state_) return false;
    std::lock_guard lock(state_->mutex);
    if (!state_->alive.load()) return false;
    auto* ev = static_cast<PostedEvent*>(static_cast<void*>(Tcl_Alloc(sizeof(PostedEvent))));
    ev->header.proc = posted_event_proc;
    ev->header.nextPtr = nullptr;
    ev->payload = new PostedPayload{state_, std::move(work)};
    Tcl_ThreadQueueEvent(state_->thread, &ev->header, TCL_QUEUE_TAIL);
    Tcl_ThreadAlert(state_->thread);
    return true;
}

void drop_posted_work(State& state) { Tcl_DeleteEvents(delete_posted_of, &state); }

}  // namespace lumivane::tk

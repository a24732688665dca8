// Timers: a callback run once on the UI thread after a delay, cancelled by its id.

#include <memory>
#include <utility>

#include "tk/interp_state.h"

namespace lumivane::tk {

// Freed by whatever ends the timer: timer_proc when it fires, after_cancel or cancel_timers before
// that. The map in State holds only a plain pointer.
struct TimerRec {
    State* state;
    std::uint64_t id;
    Tcl_TimerToken token;
    std::function<void()> fn;
};

namespace {

void timer_proc(ClientData cd) {
    std::unique_ptr<TimerRec> rec(static_cast<TimerRec*>(cd));
    State& state = *rec->state;
    // Taken out before the callback runs, so a callback that cancels its own id finds nothing and
    // the record isn't freed twice.
    state.timers.erase(rec->id);
    if (state.usable()) run_guarded(state, rec->fn);
}

}  // namespace

std::uint64_t Interp::after(int ms, std::function<void()> fn) {
    State& st = *state_;
    auto* rec = new TimerRec{&st, ++st.next_timer, nullptr, std::move(fn)};
    // A negative delay counts as 0: -5 still waits for the event loop.
    rec->token = Tcl_CreateTimerHandler(ms < 0 ? 0 : ms, timer_proc, rec);
    st.timers[rec->id] = rec;
    return rec->id;
}

void Interp::after_cancel(std::uint64_t id) {
    auto it = state_->timers.find(id);
    if (it == state_->timers.end()) return;
    Tcl_DeleteTimerHandler(it->second->token);
    delete it->second;
    state_->timers.erase(it);
}

void cancel_timers(State& st) {
    for (auto& [id, rec] : st.timers) {
        Tcl_DeleteTimerHandler(rec->token);
        delete rec;
    }
    st.timers.clear();
}

}  // namespace lumivane::tk

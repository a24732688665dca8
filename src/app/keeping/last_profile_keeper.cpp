#include "app/keeping/last_profile_keeper.h"

#include <utility>

namespace lumivane {

LastProfileKeeper::LastProfileKeeper(tk::Interp& tk, PanelHost& host, ProfileStore& store,
                                     std::function<bool()> busy)
    : tk_(tk), host_(host), store_(store), busy_(std::move(busy)) {}

LastProfileKeeper::~LastProfileKeeper() {
    if (timer_) tk_.after_cancel(timer_);
}

void LastProfileKeeper::changed(const std::vector<std::string>& devices, bool moving) {
    if (!store_.note_left(devices)) return;
    if (moving) {
        waiting_ = true;
        if (!timer_) write_when_quiet();
    } else {
        write_now();
    }
}

void LastProfileKeeper::copied(const std::string& from, const std::vector<std::string>& to,
                               const MonitorSettings& settings) {
    if (store_.note_copied(from, to, settings)) write_now();
}

void LastProfileKeeper::write_now() {
    // Also what an earlier slider left waiting: the document holds both.
    waiting_ = false;
    // A side effect of the user's change: a failure is told on the status line, never in a box
    // (the command line's reset comes here too).
    host_.write_config(Notice::StatusOnly, nullptr);
}

void LastProfileKeeper::write_when_quiet() {
    timer_ = tk_.after(QUIET_MS, [this] {
        timer_ = 0;
        if (!waiting_) return;
        if (busy_ && busy_()) {
            write_when_quiet();
            return;
        }
        write_now();
    });
}

}  // namespace lumivane

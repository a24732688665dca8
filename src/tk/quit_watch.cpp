#include "tk/quit_watch.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <utility>

#include "platform/quit_requests.h"
#include "tk/tk.h"

namespace lumivane::tk {

namespace {
// How long a request waits for the UI thread; below the five seconds Windows gives a closing
// console before it ends the process anyway.
constexpr std::chrono::seconds HANDLED_WAIT{4};
}  // namespace

// Between the watch's thread and the UI thread; a posted callback may outlive the QuitWatch.
struct QuitWatch::Shared {
    std::mutex mutex;
    std::condition_variable changed;
    std::uint64_t posted = 0;   // requests posted so far
    std::uint64_t handled = 0;  // of those, run (or dropped) on the UI thread
    bool closing = false;       // the watch is going: nobody waits any more
};

QuitWatch::QuitWatch(Interp& interp, std::function<void()> on_quit) : shared_(std::make_shared<Shared>()) {
    auto fn = [&interp, on_quit = std::move(on_quit)] {
        try {
            on_quit();
        } catch (const std::exception& e) {
            interp.report_background_error(e.what());
        } catch (...) {
            // It runs from Tcl's event loop: nothing may unwind into Tcl's C code.
            interp.report_background_error("unknown error in a signal callback");
        }
    };
    watch_ = std::make_unique<platform::QuitRequestWatch>(
        [shared = shared_, poster = interp.poster(), fn = std::move(fn)] {
            std::unique_lock lock(shared->mutex);
            if (shared->closing) return;
            const std::uint64_t ticket = ++shared->posted;
            lock.unlock();
            const bool queued = poster.post([shared, fn, ticket] {
                {
                    std::lock_guard guard(shared->mutex);
                    if (shared->closing) return;
                }
                fn();
                {
                    std::lock_guard guard(shared->mutex);
                    if (shared->handled < ticket) shared->handled = ticket;
                }
                shared->changed.notify_all();
            });
            lock.lock();
            if (!queued) return;  // no interpreter any more: nothing will run it
            shared->changed.wait_for(lock, HANDLED_WAIT,
                                     [&] { return shared->closing || shared->handled >= ticket; });
        });
}

QuitWatch::~QuitWatch() {
    {
        std::lock_guard lock(shared_->mutex);
        shared_->closing = true;
    }
    shared_->changed.notify_all();
    watch_.reset();
}

}  // namespace lumivane::tk

#pragma once

// Runs a callback on the UI thread when the system asks the process to end (signals on Linux;
// console close, log-off and shutdown on Windows: see platform/quit_requests.h). The request
// arrives on a thread of the platform's watch and is posted to the UI thread's event loop; Tcl is
// never called from elsewhere. The watch's thread waits, a few seconds at most, until the
// callback has run, because on Windows the process may end as soon as it lets the notice go.
// One watch at a time.

#include <functional>
#include <memory>

namespace lumivane::platform {
class QuitRequestWatch;
}

namespace lumivane::tk {

class Interp;

class QuitWatch {
public:
    QuitWatch(Interp& interp, std::function<void()> on_quit);
    ~QuitWatch();
    QuitWatch(const QuitWatch&) = delete;
    QuitWatch& operator=(const QuitWatch&) = delete;

private:
    struct Shared;
    std::shared_ptr<Shared> shared_;
    std::unique_ptr<platform::QuitRequestWatch> watch_;
};

}  // namespace lumivane::tk

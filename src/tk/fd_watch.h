#pragma once

// Runs a callback from the UI thread's event loop whenever a file descriptor can be read: the
// answers of a connection that the toolkit does not own come in without anyone waiting for them.
// Tcl watches descriptors on Unix only; on Windows the watch is never active (the backends there
// have no descriptor to watch). Declared once; posix/fd_watch.cpp and win32/fd_watch.cpp define it.

#include <functional>

namespace lumivane::tk {

class Interp;

class ReadableWatch {
public:
    // Watches `fd` until destroyed. One watch per descriptor at a time.
    ReadableWatch(Interp& interp, int fd, std::function<void()> on_readable);
    ~ReadableWatch();
    ReadableWatch(const ReadableWatch&) = delete;
    ReadableWatch& operator=(const ReadableWatch&) = delete;

    int fd() const { return fd_; }
    // False where the event loop cannot watch descriptors: the caller has to poll.
    bool active() const { return active_; }

    struct Rec;  // what the event loop holds; defined per system

private:
    Rec* rec_ = nullptr;
    int fd_ = -1;
    bool active_ = false;
};

}  // namespace lumivane::tk

#pragma once

// Watching for the system asking the process to end: SIGINT, SIGTERM and SIGHUP on POSIX
// systems; Ctrl+C, Ctrl+Break, closing the console, log-off and shutdown on Windows. Declared
// once; posix/quit_requests.cpp and win32/quit_requests.cpp define it, and the build takes the
// one of the system it builds for.

#include <functional>
#include <memory>

namespace lumivane::platform {

class QuitRequestWatch {
public:
    // Starts watching. Each request calls on_request on a thread of the watch's own (never inside
    // a signal handler or with a lock held that the caller could need). Where the system ends the
    // process soon after telling it (a closed console, log-off, shutdown on Windows), it waits for
    // on_request to return first: on_request may wait there, bounded, for the quit to be done.
    // One watch at a time; the handling the process had before comes back when it is destroyed.
    // Throws std::runtime_error when the watch cannot be set up.
    explicit QuitRequestWatch(std::function<void()> on_request);
    // Stops watching; waits for an on_request under way to return.
    ~QuitRequestWatch();
    QuitRequestWatch(const QuitRequestWatch&) = delete;
    QuitRequestWatch& operator=(const QuitRequestWatch&) = delete;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace lumivane::platform

#pragma once

// Runs a callback on the UI thread when the process receives one of the given signals. The
// signal handler only writes a byte to a pipe (async-signal-safe); the pipe's read end is a file
// handler of the UI thread's event loop, which drains it and runs the callback there. Tcl is
// never called from the signal handler. One watch at a time; the previous handlers come back
// when it is destroyed. On systems without these signals it does nothing.

#include <functional>
#include <initializer_list>

namespace lumivane::tk {

class Interp;

class SignalWatch {
public:
    SignalWatch(Interp& interp, std::initializer_list<int> signals, std::function<void()> on_signal);
    ~SignalWatch();
    SignalWatch(const SignalWatch&) = delete;
    SignalWatch& operator=(const SignalWatch&) = delete;

    struct Impl;

private:
    Impl* impl_;
};

}  // namespace lumivane::tk

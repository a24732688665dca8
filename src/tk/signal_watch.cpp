/*
 * Turns a signal into an ordinary callback through a non-blocking pipe, whose write end sits in a
 * global the signal handler can reach. The constructor builds the chain from the pipe back to the
 * signals, and the destructor starts at the signals and frees the pipe last. The bytes carry no
 * signal number, so the callback can't tell which signal came. On Windows the class is an empty
 * shell.
 */
#include "tk/signal_watch.h"

#include "tk/tk.h"

#ifndef _WIN32
#include <tcl.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>
#include <vector>
#endif

namespace lumivane::tk {

#ifndef _WIN32

namespace {
std::atomic<int> g_write_fd{-1};

extern "C" void on_signal_write(int) {
    // write may change errno, which the interrupted code may be about to read.
    int saved = errno;
    int fd = g_write_fd.load();
    if (fd >= 0) {
        char b = 1;
        // A full pipe already holds a wake-up; nothing is lost by dropping this one.
        [[maybe_unused]] auto n = ::write(fd, &b, 1);
    }
    errno = saved;
}
}  // namespace

struct SignalWatch::Impl {
    int fds[2] = {-1, -1};
    std::function<void()> fn;
    std::vector<std::pair<int, struct sigaction>> previous;
};

namespace {
void readable(ClientData cd, int) {
    auto* impl = static_cast<SignalWatch::Impl*>(cd);
    char buf[64];
    bool any = false;
    while (::read(impl->fds[0], buf, sizeof buf) > 0) any = true;
    // The pipe is drained first, so three signals that arrive close together can give one call
    // instead of three.
    if (any && impl->fn) impl->fn();
}
}  // namespace

SignalWatch::SignalWatch(Interp& interp, std::initializer_list<int> signals,
                         std::function<void()> on_signal)
    : impl_(new Impl) {
    impl_->fn = [&interp, fn = std::move(on_signal)] {
        try {
            fn();
        } catch (const std::exception& e) {
            interp.report_background_error(e.what());
        } catch (...) {
            // It runs from Tcl's file handler: nothing may unwind into Tcl's C code.
            interp.report_background_error("unknown error in a signal callback");
        }
    };
    if (::pipe2(impl_->fds, O_CLOEXEC | O_NONBLOCK) != 0) {
        delete impl_;
        throw std::runtime_error("cannot create the signal pipe");
    }
    // Set before the handlers go in: a signal that arrives right after sigaction already finds the
    // pipe.
    g_write_fd = impl_->fds[1];
    Tcl_CreateFileHandler(impl_->fds[0], TCL_READABLE, readable, impl_);
    for (int sig : signals) {
        struct sigaction sa {};
        sa.sa_handler = on_signal_write;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = SA_RESTART;
        struct sigaction old {};
        // Only a handler that was really replaced is recorded for the destructor to put back.
        if (::sigaction(sig, &sa, &old) == 0) impl_->previous.emplace_back(sig, old);
    }
}

SignalWatch::~SignalWatch() {
    for (auto& [sig, old] : impl_->previous) ::sigaction(sig, &old, nullptr);
    g_write_fd = -1;
    Tcl_DeleteFileHandler(impl_->fds[0]);
    ::close(impl_->fds[0]);
    ::close(impl_->fds[1]);
    delete impl_;
}

#else

struct SignalWatch::Impl {};
SignalWatch::SignalWatch(Interp&, std::initializer_list<int>, std::function<void()>) : impl_(nullptr) {}
SignalWatch::~SignalWatch() = default;

#endif

}  // namespace lumivane::tk

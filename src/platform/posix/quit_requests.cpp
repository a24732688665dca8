// Signals reach the watch's thread through a self-pipe: the handler only writes a byte
// (async-signal-safe), the thread waits on the pipe and calls on_request outside the handler.

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

#include "platform/quit_requests.h"

namespace lumivane::platform {

namespace {

constexpr int QUIT_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP};

// Write end of the current watch's signal pipe, -1 without one; global because a signal handler
// receives no context pointer.
std::atomic<int> g_write_fd{-1};

extern "C" void on_quit_signal(int) {
    // The interrupted code may be about to read errno, which write can change.
    const int saved = errno;
    const int fd = g_write_fd.load();
    if (fd >= 0) {
        const char b = 1;
        // A full pipe already holds a wake-up; nothing is lost by dropping this one.
        [[maybe_unused]] auto n = ::write(fd, &b, 1);
    }
    errno = saved;
}

}  // namespace

struct QuitRequestWatch::Impl {
    // Non-blocking at both ends: the handler cannot stall on a full pipe, and the draining read
    // ends once the pipe is empty.
    int signal_pipe[2] = {-1, -1};
    int stop_pipe[2] = {-1, -1};  // written once by the destructor to end the thread
    std::function<void()> on_request;
    // Only the signals whose handler was installed, each with its former handling for the
    // destructor to restore.
    std::vector<std::pair<int, struct sigaction>> previous;
    std::thread thread;

    void run() {
        pollfd fds[2] = {{signal_pipe[0], POLLIN, 0}, {stop_pipe[0], POLLIN, 0}};
        for (;;) {
            if (::poll(fds, 2, -1) < 0) {
                if (errno == EINTR) continue;
                return;
            }
            // Stop is checked first, so a signal still waiting in the pipe at that moment brings
            // no further call.
            if (fds[1].revents != 0) return;
            if (fds[0].revents == 0) continue;
            char buf[64];
            // Signals that pile up merge: three bytes waiting here give one on_request call.
            bool any = false;
            while (::read(signal_pipe[0], buf, sizeof buf) > 0) any = true;
            if (any) on_request();
        }
    }

    void close_pipes() {
        for (int fd : {signal_pipe[0], signal_pipe[1], stop_pipe[0], stop_pipe[1]}) {
            if (fd >= 0) ::close(fd);
        }
    }
};

QuitRequestWatch::QuitRequestWatch(std::function<void()> on_request) : impl_(std::make_unique<Impl>()) {
    impl_->on_request = std::move(on_request);
    if (::pipe2(impl_->signal_pipe, O_CLOEXEC | O_NONBLOCK) != 0 ||
        ::pipe2(impl_->stop_pipe, O_CLOEXEC) != 0) {
        impl_->close_pipes();
        throw std::runtime_error("cannot create the signal pipe");
    }
    try {
        // The thread starts before any handler is installed, so a failure here leaves the
        // process's signal handling untouched.
        impl_->thread = std::thread([impl = impl_.get()] { impl->run(); });
    } catch (...) {
        impl_->close_pipes();
        throw;
    }
    // Published before the first sigaction, so a signal caught right after it already finds the
    // pipe.
    g_write_fd = impl_->signal_pipe[1];
    for (int sig : QUIT_SIGNALS) {
        struct sigaction sa {};
        sa.sa_handler = on_quit_signal;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = SA_RESTART;
        struct sigaction old {};
        if (::sigaction(sig, &sa, &old) == 0) impl_->previous.emplace_back(sig, old);
    }
}

QuitRequestWatch::~QuitRequestWatch() {
    // The former handling returns first; the pipes close only after the join, because the thread
    // polls them until then.
    for (auto& [sig, old] : impl_->previous) ::sigaction(sig, &old, nullptr);
    g_write_fd = -1;
    const char b = 0;
    [[maybe_unused]] auto n = ::write(impl_->stop_pipe[1], &b, 1);
    impl_->thread.join();
    impl_->close_pipes();
}

}  // namespace lumivane::platform

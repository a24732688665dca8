// The guardian's link on POSIX systems: a socket pair. The guardian's end is its descriptor 3;
// when Lumivane's process ends, however it ends, the kernel closes Lumivane's end and the
// guardian reads end of file. A socket rather than a pipe: one descriptor carries both messages,
// and a write to a guardian that is gone fails with EPIPE instead of raising SIGPIPE.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/guardian_frames.h"
#include "platform/guardian_link.h"

extern char** environ;

namespace lumivane::platform {

namespace {

constexpr int GUARDIAN_FD = 3;
constexpr std::string_view READY = "ready\n";
using guardian_frames::frame;
using guardian_frames::MAX_MESSAGE;
using guardian_frames::QUIT_DONE;
// A guardian that stops reading does not hold the program up for longer than this.
constexpr int SEND_TIMEOUT_MS = 500;

bool send_all(int fd, std::string_view data) {
    while (!data.empty()) {
        const ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

}  // namespace

const char* const GUARDIAN_PROGRAM = "lumivane-guardian";

// ---------------------------------------------------------------------------- Lumivane's end

struct GuardianLink::Impl {
    std::filesystem::path program;
    int fd = -1;
    pid_t pid = -1;
    std::string received;
    bool ready = false;
    bool done = false;
};

namespace {

// Starts the guardian program with its end of a new socket pair; false when it cannot.
bool spawn_guardian(GuardianLink::Impl& s) {
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return false;
    // The child's end goes to descriptor 3. Moved above it first: dup2 onto itself would keep
    // the close-on-exec flag.
    const int child_end = ::fcntl(pair[1], F_DUPFD_CLOEXEC, GUARDIAN_FD + 1);
    ::close(pair[1]);
    if (child_end < 0) {
        ::close(pair[0]);
        return false;
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Nothing of ours but its end of the link: no terminal, no lock, no other descriptor.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, child_end, GUARDIAN_FD);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // A session of its own: Ctrl+C or a closed terminal reach Lumivane, which quits cleanly,
    // not the guardian, which must outlive it.
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSID);

    const std::string path = s.program.string();
    char* argv[] = {const_cast<char*>(path.c_str()), nullptr};
    pid_t pid = -1;
    const int rc = ::posix_spawn(&pid, path.c_str(), &actions, &attr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    ::close(child_end);
    if (rc != 0) {
        ::close(pair[0]);
        return false;
    }
    const timeval send_timeout{0, SEND_TIMEOUT_MS * 1000};
    ::setsockopt(pair[0], SOL_SOCKET, SO_SNDTIMEO, &send_timeout, sizeof send_timeout);
    // Waited for only to reap it once it ended early (alive); otherwise it outlives this
    // process and is then the init process's child.
    s.fd = pair[0];
    s.pid = pid;
    s.received.clear();
    s.ready = false;
    s.done = false;
    return true;
}

}  // namespace

GuardianLink::GuardianLink(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

GuardianLink::~GuardianLink() {
    if (impl_->fd >= 0) ::close(impl_->fd);
}

std::unique_ptr<GuardianLink> GuardianLink::start(const std::filesystem::path& program) {
    auto impl = std::make_unique<Impl>();
    impl->program = program;
    if (!spawn_guardian(*impl)) return nullptr;
    return std::unique_ptr<GuardianLink>(new GuardianLink(std::move(impl)));
}

bool GuardianLink::send(std::string_view message) {
    Impl& s = *impl_;
    if (s.fd < 0 || s.done || message.size() > MAX_MESSAGE) return false;
    return send_all(s.fd, frame(message));
}

bool GuardianLink::alive() {
    Impl& s = *impl_;
    if (s.pid <= 0) return false;
    int status = 0;
    pid_t r;
    while ((r = ::waitpid(s.pid, &status, WNOHANG)) < 0 && errno == EINTR) {
    }
    if (r == 0) return true;
    // Ended (and now reaped), or not ours to wait for any more.
    s.pid = -1;
    return false;
}

bool GuardianLink::restart() {
    Impl& s = *impl_;
    if (alive()) return true;
    if (s.fd >= 0) ::close(s.fd);
    s.fd = -1;
    return spawn_guardian(s);
}

bool GuardianLink::wait_ready(std::chrono::milliseconds timeout) {
    Impl& s = *impl_;
    if (s.ready) return true;
    if (s.fd < 0) return false;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (s.received.find(READY) == std::string::npos) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd p{s.fd, POLLIN, 0};
        const int n = ::poll(&p, 1, static_cast<int>(left.count()));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        char buf[64];
        const ssize_t got = ::recv(s.fd, buf, sizeof buf, 0);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;  // the guardian is gone
        s.received.append(buf, static_cast<std::size_t>(got));
        if (s.received.size() > 256) return false;
    }
    s.ready = true;
    return true;
}

void GuardianLink::quit_done() {
    Impl& s = *impl_;
    if (s.done || s.fd < 0) return;
    send_all(s.fd, frame(QUIT_DONE));
    s.done = true;
}

// ---------------------------------------------------------------------------- the guardian's end

struct GuardedProcess::Impl {
    int fd = -1;
};

GuardedProcess::GuardedProcess(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

GuardedProcess::~GuardedProcess() {
    if (impl_->fd >= 0) ::close(impl_->fd);
}

std::unique_ptr<GuardedProcess> GuardedProcess::from_startup() {
    struct stat st {};
    if (::fstat(GUARDIAN_FD, &st) != 0 || !S_ISSOCK(st.st_mode)) return nullptr;
    int type = 0;
    socklen_t len = sizeof type;
    if (::getsockopt(GUARDIAN_FD, SOL_SOCKET, SO_TYPE, &type, &len) != 0 || type != SOCK_STREAM)
        return nullptr;
    // Whatever else was inherited (a launcher's descriptors without close-on-exec) is let go.
    ::syscall(SYS_close_range, GUARDIAN_FD + 1, ~0U, 0);
    ::fcntl(GUARDIAN_FD, F_SETFD, FD_CLOEXEC);
    ::signal(SIGPIPE, SIG_IGN);
    auto impl = std::make_unique<Impl>();
    impl->fd = GUARDIAN_FD;
    return std::unique_ptr<GuardedProcess>(new GuardedProcess(std::move(impl)));
}

void GuardedProcess::ready() { send_all(impl_->fd, READY); }

GuardedProcess::End GuardedProcess::wait_for_end(const std::function<void(std::string_view)>& on_message) {
    guardian_frames::Reader reader;
    char buf[16384];
    for (;;) {
        const ssize_t n = ::recv(impl_->fd, buf, sizeof buf, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;  // end of file, or the connection reset by a dying process
        reader.feed(std::string_view(buf, static_cast<std::size_t>(n)), [&](std::string_view message) {
            if (on_message) on_message(message);
        });
    }
    return reader.quit_done() ? End::QuitDone : End::Died;
}

}  // namespace lumivane::platform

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
#include <unistd.h>

#include <cerrno>
#include <string>
#include <string_view>

#include "platform/guardian_link.h"

extern char** environ;

namespace lumivane::platform {

namespace {

constexpr int GUARDIAN_FD = 3;
constexpr std::string_view READY = "ready\n";
constexpr std::string_view QUIT_DONE = "quit done\n";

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
    int fd = -1;
    std::string received;
    bool ready = false;
    bool done = false;
};

GuardianLink::GuardianLink(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

GuardianLink::~GuardianLink() {
    if (impl_->fd >= 0) ::close(impl_->fd);
}

std::unique_ptr<GuardianLink> GuardianLink::start(const std::filesystem::path& program) {
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return nullptr;
    // The child's end goes to descriptor 3. Moved above it first: dup2 onto itself would keep
    // the close-on-exec flag.
    const int child_end = ::fcntl(pair[1], F_DUPFD_CLOEXEC, GUARDIAN_FD + 1);
    ::close(pair[1]);
    if (child_end < 0) {
        ::close(pair[0]);
        return nullptr;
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

    const std::string path = program.string();
    char* argv[] = {const_cast<char*>(path.c_str()), nullptr};
    pid_t pid = -1;
    const int rc = ::posix_spawn(&pid, path.c_str(), &actions, &attr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    ::close(child_end);
    if (rc != 0) {
        ::close(pair[0]);
        return nullptr;
    }
    // Not waited for: the guardian outlives this process and is then the init process's child.
    auto impl = std::make_unique<Impl>();
    impl->fd = pair[0];
    return std::unique_ptr<GuardianLink>(new GuardianLink(std::move(impl)));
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
    s.done = true;
    send_all(s.fd, QUIT_DONE);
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

GuardedProcess::End GuardedProcess::wait_for_end() {
    std::string received;
    char buf[64];
    for (;;) {
        const ssize_t n = ::recv(impl_->fd, buf, sizeof buf, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;  // end of file, or the connection reset by a dying process
        if (received.size() < 256) received.append(buf, static_cast<std::size_t>(n));
    }
    return received.find(QUIT_DONE) != std::string::npos ? End::QuitDone : End::Died;
}

}  // namespace lumivane::platform

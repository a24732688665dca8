// The guardian's link on POSIX systems: a socket pair. The guardian's end is its descriptor 3;
// when Lumivane's process ends, however it ends, the kernel closes Lumivane's end and the
// guardian reads end of file. A socket rather than a pipe: one descriptor carries the messages
// both ways, and a write to a guardian that is gone fails with EPIPE instead of raising SIGPIPE.
// Lumivane's writes never wait: what the socket does not take at once marks a guardian that is
// not reading.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/guardian_frames.h"
#include "platform/guardian_link.h"

extern char** environ;

namespace lumivane::platform {

namespace {

constexpr int GUARDIAN_FD = 3;
using guardian_frames::ALIVE;
using guardian_frames::frame;
using guardian_frames::MAX_MESSAGE;
using guardian_frames::PING;
using guardian_frames::QUIT_DONE;
using guardian_frames::READY;
// A question left unanswered this long (one is asked at each look, and while messages go once
// the last was answered) means a guardian that does not answer: stopped, frozen, or busy elsewhere.
constexpr auto ANSWER_DEADLINE = std::chrono::seconds(1);
// Asked for, and capped by the system: the more the guardian may lag behind a drag, the rarer a
// replacement of one that was only slow.
constexpr int SEND_BUFFER = 1 << 20;
// What one read takes at most.
constexpr std::size_t BATCH_BUFFER = 64 * 1024;

bool send_all(int fd, std::string_view data) {
    while (!data.empty()) {
        const ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// Sends what goes without waiting; how many bytes went (0 when none could).
std::size_t send_now(int fd, std::string_view data) {
    std::size_t sent = 0;
    while (sent < data.size()) {
        const ssize_t n = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        sent += static_cast<std::size_t>(n);
    }
    return sent;
}

// Reaps the child if it has ended; true then (or when it is not ours to wait for any more).
bool reaped(pid_t pid) {
    int status = 0;
    pid_t r;
    while ((r = ::waitpid(pid, &status, WNOHANG)) < 0 && errno == EINTR) {
    }
    return r != 0;
}

GuardianFailure failure_of(int error) {
    switch (error) {
        case ENOENT:
        case ENOTDIR:
            return GuardianFailure::Missing;
        case EACCES:
        case EPERM:
        case ENOEXEC:
            return GuardianFailure::NotAllowed;
        default:
            return GuardianFailure::Other;
    }
}

}  // namespace

const char* const GUARDIAN_PROGRAM = "lumivane-guardian";

// ---------------------------------------------------------------------------- Lumivane's end

struct GuardianLink::Impl {
    std::filesystem::path program;
    int fd = -1;
    pid_t pid = -1;
    // Guardians ended by replace() and not reaped yet: a killed process takes a moment to go.
    std::vector<pid_t> dismissed;
    std::string received;
    bool ready = false;
    bool done = false;
    // A message could not go whole: the guardian does not take what it is told, and a message
    // cut short leaves nothing more to say on this link.
    bool jammed = false;
    // When the question not answered yet was asked.
    std::optional<std::chrono::steady_clock::time_point> asked;
    GuardianFailure failure = GuardianFailure::Nothing;
};

namespace {

// Starts the guardian program with its end of a new socket pair; false (and why) when it cannot.
bool spawn_guardian(GuardianLink::Impl& s) {
    s.fd = -1;
    s.pid = -1;
    s.received.clear();
    s.ready = false;
    s.done = false;
    s.jammed = false;
    s.asked.reset();
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
        s.failure = GuardianFailure::Other;
        return false;
    }
    // The child's end goes to descriptor 3. Moved above it first: dup2 onto itself would keep
    // the close-on-exec flag.
    const int child_end = ::fcntl(pair[1], F_DUPFD_CLOEXEC, GUARDIAN_FD + 1);
    ::close(pair[1]);
    if (child_end < 0) {
        ::close(pair[0]);
        s.failure = GuardianFailure::Other;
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
    // A start from a process that has threads by now (a replacement) is safe: posix_spawn runs
    // nothing of ours in the child.
    const int rc = ::posix_spawn(&pid, path.c_str(), &actions, &attr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    ::close(child_end);
    if (rc != 0) {
        ::close(pair[0]);
        s.failure = failure_of(rc);
        return false;
    }
    ::setsockopt(pair[0], SOL_SOCKET, SO_SNDBUF, &SEND_BUFFER, sizeof SEND_BUFFER);
    // Waited for only to reap it once it ended early (look); otherwise it outlives this
    // process and is then the init process's child.
    s.fd = pair[0];
    s.pid = pid;
    s.failure = GuardianFailure::Nothing;
    return true;
}

// Ends the guardian there is, without waiting for it to go.
void dismiss(GuardianLink::Impl& s) {
    if (s.pid > 0) {
        ::kill(s.pid, SIGKILL);
        if (!reaped(s.pid)) s.dismissed.push_back(s.pid);
    }
    s.pid = -1;
    if (s.fd >= 0) ::close(s.fd);
    s.fd = -1;
}

// Takes the answers that have come, without waiting.
void read_answers(GuardianLink::Impl& s) {
    char buf[256];
    for (;;) {
        const ssize_t got = ::recv(s.fd, buf, sizeof buf, MSG_DONTWAIT);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        s.received.append(buf, static_cast<std::size_t>(got));
    }
    const guardian_frames::Answers answers = guardian_frames::take_answers(s.received);
    if (answers.ready) s.ready = true;
    if (answers.alive > 0) s.asked.reset();
}

// Asks the guardian whether it still reads (it answers once it has read all before).
void ask(GuardianLink::Impl& s) {
    const std::string framed = frame(PING);
    if (send_now(s.fd, framed) != framed.size()) {
        s.jammed = true;
        return;
    }
    s.asked = std::chrono::steady_clock::now();
}

// False once a question has waited too long for its answer; the link is then jammed.
bool still_answering(GuardianLink::Impl& s) {
    if (!s.asked || std::chrono::steady_clock::now() - *s.asked < ANSWER_DEADLINE) return true;
    read_answers(s);
    if (s.asked) s.jammed = true;
    return !s.asked;
}

}  // namespace

GuardianLink::GuardianLink(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

GuardianLink::~GuardianLink() {
    if (impl_->fd >= 0) ::close(impl_->fd);
}

std::unique_ptr<GuardianLink> GuardianLink::start(const std::filesystem::path& program) {
    auto impl = std::make_unique<Impl>();
    impl->program = program;
    spawn_guardian(*impl);
    return std::unique_ptr<GuardianLink>(new GuardianLink(std::move(impl)));
}

bool GuardianLink::tell(std::string_view message) {
    Impl& s = *impl_;
    if (s.fd < 0 || s.done || s.jammed || message.size() > MAX_MESSAGE) return false;
    if (!still_answering(s)) return false;
    const std::string framed = frame(message);
    if (send_now(s.fd, framed) != framed.size()) {
        s.jammed = true;
        return false;
    }
    // While messages come, it is asked too: a guardian that stops is found within seconds, long
    // before a full buffer would tell.
    if (!s.asked) ask(s);
    return true;
}

GuardianState GuardianLink::look() {
    Impl& s = *impl_;
    std::erase_if(s.dismissed, reaped);
    if (s.pid <= 0) return GuardianState::Absent;
    if (reaped(s.pid)) {
        s.pid = -1;
        ::close(s.fd);
        s.fd = -1;
        return GuardianState::Ended;
    }
    if (s.jammed || !still_answering(s)) return GuardianState::NotAnswering;
    if (!s.asked) ask(s);
    return s.jammed ? GuardianState::NotAnswering : GuardianState::Answering;
}

bool GuardianLink::replace() {
    Impl& s = *impl_;
    dismiss(s);
    return spawn_guardian(s);
}

GuardianFailure GuardianLink::failure() const { return impl_->failure; }

bool GuardianLink::wait_ready(std::chrono::milliseconds timeout) {
    Impl& s = *impl_;
    if (s.ready) return true;
    if (s.fd < 0) return false;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!s.ready) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd p{s.fd, POLLIN, 0};
        const int n = ::poll(&p, 1, static_cast<int>(left.count()));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        char buf[64];
        const ssize_t got = ::recv(s.fd, buf, sizeof buf, MSG_DONTWAIT);
        if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (got <= 0) return false;  // the guardian is gone
        s.received.append(buf, static_cast<std::size_t>(got));
        const guardian_frames::Answers answers = guardian_frames::take_answers(s.received);
        if (answers.ready) s.ready = true;
    }
    return true;
}

void GuardianLink::quit_done() {
    Impl& s = *impl_;
    if (s.done || s.fd < 0) return;
    // One that cannot be told would take our end for a death once it reads on: it is ended, as
    // the ramps are back already.
    if (!tell(QUIT_DONE)) dismiss(s);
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
    std::vector<char> buf(BATCH_BUFFER);
    auto last_read = std::chrono::steady_clock::now() - std::chrono::hours(1);
    std::chrono::microseconds pause{};
    for (;;) {
        // Blocks for the first bytes; what else has come by then is taken without waiting.
        std::size_t batch = 0, messages = 0;
        bool ended = false;
        std::chrono::microseconds over{};
        for (int flags = 0;; flags = MSG_DONTWAIT) {
            const ssize_t n = ::recv(impl_->fd, buf.data(), buf.size(), flags);
            if (n < 0 && errno == EINTR) continue;
            if (!flags) {
                const auto now = std::chrono::steady_clock::now();
                over = std::chrono::duration_cast<std::chrono::microseconds>(now - last_read);
                last_read = now;
            }
            if (n < 0 && flags && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
            if (n <= 0) {  // end of file, or the connection reset by a dying process
                ended = true;
                break;
            }
            batch += static_cast<std::size_t>(n);
            reader.feed(std::string_view(buf.data(), static_cast<std::size_t>(n)),
                        [&](std::string_view message) {
                            ++messages;
                            // Answered at once, never waited on: Lumivane reads answers when it looks.
                            if (message == PING) {
                                send_now(impl_->fd, ALIVE);
                            } else if (on_message) {
                                on_message(message);
                            }
                        });
        }
        if (ended) break;
        // A pause before the next read (see batch_pause).
        pause = guardian_frames::batch_pause(messages, batch, over, pause);
        timespec ts{0, static_cast<long>(std::chrono::nanoseconds(pause).count())};
        while (::nanosleep(&ts, &ts) != 0 && errno == EINTR) {
        }
    }
    return reader.quit_done() ? End::QuitDone : End::Died;
}

}  // namespace lumivane::platform

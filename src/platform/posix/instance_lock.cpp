// The single-instance lock: flock on a file in a private folder of the user. The kernel drops
// the lock when the process dies, and every descriptor here is close-on-exec, so a child process
// (a browser started from a guide link) never keeps it alive. Beside the lock, a Unix socket
// over which a second instance asks the first one to show its window: mapping a withdrawn Tk
// window from another process leaves Tk with a wrong idea of its own state.

#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/instance_requests.h"
#include "platform/posix/instance_lock.h"

namespace lumivane::platform::posix {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view REQUEST = "activate\n";
constexpr std::string_view ANSWER_SHOWN = "ok\n";
constexpr std::string_view ANSWER_NO_HANDLER = "no\n";
// A request of a later start: "request <bytes>\n" and the bytes; answered with
// "answer <bytes>\n" and the bytes, or "no\n" while nothing takes requests.
constexpr std::string_view REQUEST_HEADER = "request ";
constexpr std::string_view ANSWER_HEADER = "answer ";
// Pending connections while the one before is served.
constexpr int BACKLOG = 16;

using Clock = std::chrono::steady_clock;

Clock::time_point after_ms(int ms) { return Clock::now() + std::chrono::milliseconds(ms); }

bool private_folder(const fs::path& path) {
    struct stat st {};
    return path.is_absolute() && lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
           st.st_uid == getuid() && (st.st_mode & 077) == 0;
}

// Makes the folder 0700 if nothing is there yet; usable only if lstat then proves it is our
// private folder, not a link or a folder someone else planted first.
bool make_private_folder(const fs::path& path) {
    if (!path.is_absolute()) return false;
    if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
    return private_folder(path);
}

// The name comes from the program, but it becomes a file name: keep it to a plain one.
std::string file_stem(const std::string& name) {
    std::string stem;
    for (char ch : name) {
        const bool plain = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') ||
                           ch == '_' || ch == '-' || ch == '.';
        stem.push_back(plain ? ch : '_');
    }
    return stem.empty() ? std::string("_") : stem;
}

bool socket_address(const fs::path& path, sockaddr_un& addr) {
    const std::string p = path.string();
    if (p.size() >= sizeof(addr.sun_path)) return false;
    std::memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, p.c_str(), p.size() + 1);
    return true;
}

bool peer_is_us(int fd) {
    ucred cred{};
    socklen_t len = sizeof cred;
    return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && cred.uid == getuid();
}

void set_timeouts(int fd, int seconds) {
    timeval tv{};
    tv.tv_sec = seconds;
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

// How a read or a write ended.
enum class IoEnd { Done, TimedOut, Closed };

// Waits until fd can be read or written (`events`), or the deadline has passed. Every read and
// write of a connection shares one deadline: a peer that trickles a byte at a time is not waited
// for longer than one that sends nothing.
bool wait_for(int fd, short events, Clock::time_point deadline) {
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return false;
        pollfd p{fd, events, 0};
        const int rc = poll(&p, 1, static_cast<int>(std::min<long long>(left, 60000)));
        if (rc < 0 && errno == EINTR) continue;
        if (rc < 0) return false;
        if (rc > 0) return true;  // ready, or hung up: the call that follows tells which
    }
}

bool write_all(int fd, std::string_view data, Clock::time_point deadline, IoEnd* end = nullptr) {
    IoEnd ignored;
    IoEnd& how = end ? *end : ignored;
    while (!data.empty()) {
        if (!wait_for(fd, POLLOUT, deadline)) {
            how = IoEnd::TimedOut;
            return false;
        }
        const ssize_t n = send(fd, data.data(), data.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
        if (n <= 0) {
            how = IoEnd::Closed;
            return false;
        }
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    how = IoEnd::Done;
    return true;
}

// Up to `size` bytes into `out`, at least one; 0 with `end` set when none came.
std::size_t read_some(int fd, char* out, std::size_t size, Clock::time_point deadline, IoEnd& end) {
    for (;;) {
        if (!wait_for(fd, POLLIN, deadline)) {
            end = IoEnd::TimedOut;
            return 0;
        }
        const ssize_t n = recv(fd, out, size, MSG_DONTWAIT);
        if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
        if (n <= 0) {
            end = IoEnd::Closed;
            return 0;
        }
        end = IoEnd::Done;
        return static_cast<std::size_t>(n);
    }
}

// Reads one short line (up to and including '\n'); empty on timeout, error or garbage. Byte by
// byte: what follows the line (a request's bytes) stays for read_exactly.
std::string read_line(int fd, Clock::time_point deadline, IoEnd& end) {
    std::string line;
    while (line.size() < 64) {
        char ch = 0;
        if (read_some(fd, &ch, 1, deadline, end) == 0) return {};
        line.push_back(ch);
        if (ch == '\n') return line;
    }
    end = IoEnd::Done;
    return {};
}

// Exactly `size` bytes; none on timeout, error or an early end.
std::optional<std::string> read_exactly(int fd, std::size_t size, Clock::time_point deadline, IoEnd& end) {
    std::string data(size, '\0');
    std::size_t got = 0;
    end = IoEnd::Done;
    while (got < size) {
        const std::size_t n = read_some(fd, data.data() + got, size - got, deadline, end);
        if (n == 0) return std::nullopt;
        got += n;
    }
    return data;
}

// Whether more bytes wait after what was read: a request is followed by nothing.
bool more_waiting(int fd) {
    char ch = 0;
    return recv(fd, &ch, 1, MSG_PEEK | MSG_DONTWAIT) > 0;
}

// Whether the peer has closed its end: a sender that gave up waiting (the instance was stopped,
// say) no longer wants its request carried out.
bool peer_gone(int fd) {
    pollfd p{fd, POLLRDHUP, 0};
    return poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
}

bool same_file(const fs::path& path, dev_t dev, ino_t ino) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 && st.st_dev == dev && st.st_ino == ino;
}

// The socket at path, bound, private and listening, with its file's identity in `st`; -1 when
// it cannot be had. Only the lock's holder calls this, so a socket left there is a dead one's.
int bind_socket(const fs::path& path, struct stat& st) {
    sockaddr_un addr{};
    if (!socket_address(path, addr)) return -1;
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return -1;
    unlink(path.c_str());
    if (bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
        close(fd);
        return -1;
    }
    if (chmod(path.c_str(), 0600) != 0 || listen(fd, BACKLOG) != 0 || lstat(path.c_str(), &st) != 0) {
        unlink(path.c_str());
        close(fd);
        return -1;
    }
    return fd;
}

// The size in a "<header><decimal>\n" line, when it is one and no larger than `limit`.
std::optional<std::size_t> sized_line(const std::string& line, std::string_view header, std::size_t limit) {
    if (line.size() < header.size() + 2 || line.compare(0, header.size(), header) != 0 || line.back() != '\n')
        return std::nullopt;
    std::size_t size = 0;
    for (std::size_t i = header.size(); i + 1 < line.size(); ++i) {
        const char ch = line[i];
        if (ch < '0' || ch > '9' || size > limit) return std::nullopt;
        size = size * 10 + static_cast<std::size_t>(ch - '0');
    }
    if (size > limit) return std::nullopt;
    return size;
}

fs::path lock_path(const fs::path& folder, const std::string& name) {
    return folder / (file_stem(name) + ".lock");
}
fs::path socket_path(const fs::path& folder, const std::string& name) {
    return folder / (file_stem(name) + ".sock");
}

class FlockInstanceLock final : public InstanceLock {
public:
    FlockInstanceLock(int lock_fd, std::string name, InstanceRoots roots)
        : lock_fd_(lock_fd), name_(std::move(name)), roots_(std::move(roots)) {
        struct stat st {};
        if (fstat(lock_fd_, &st) == 0) {
            lock_dev_ = st.st_dev;
            lock_ino_ = st.st_ino;
        }
    }

    ~FlockInstanceLock() override {
        if (thread_.joinable()) {
            const std::uint64_t one = 1;
            (void)!write(wake_fd_, &one, sizeof one);
            thread_.join();
        }
        if (listen_fd_ >= 0) {
            // Remove the socket only if it is still the one we bound.
            if (same_file(socket_path_, socket_dev_, socket_ino_)) unlink(socket_path_.c_str());
            close(listen_fd_);
        }
        if (wake_fd_ >= 0) close(wake_fd_);
        // The lock file itself stays: unlinking a flock'ed file lets two processes lock two
        // different files of the same name.
        close(lock_fd_);
    }

    void set_activation_handler(std::function<void()> handler) override {
        std::lock_guard lock(mutex_);
        handler_ = std::move(handler);
    }

    void set_request_handler(std::function<std::string(const std::string&)> handler) override {
        std::lock_guard lock(mutex_);
        request_handler_ = std::move(handler);
    }

    // Binds the socket beside the lock and starts answering on a thread of ours. Without it the
    // lock still works; a second instance then falls back to the title search.
    void open_channel(const fs::path& path) {
        struct stat st {};
        const int fd = bind_socket(path, st);
        if (fd < 0) return;
        wake_fd_ = eventfd(0, EFD_CLOEXEC);
        if (wake_fd_ < 0) {
            unlink(path.c_str());
            close(fd);
            return;
        }
        listen_fd_ = fd;
        socket_path_ = path;
        socket_dev_ = st.st_dev;
        socket_ino_ = st.st_ino;
        thread_ = std::thread([this] { serve(); });
    }

private:
    void serve() {
        auto next_check = Clock::now() + CHANNEL_CHECK_INTERVAL;
        for (;;) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(next_check - Clock::now()).count();
            pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {wake_fd_, POLLIN, 0}};
            if (poll(fds, 2, static_cast<int>(std::max<long long>(left, 0))) < 0) {
                if (errno == EINTR) continue;
                return;
            }
            if (fds[1].revents) return;
            if (fds[0].revents & POLLIN) {
                const int client = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
                if (client >= 0) {
                    answer(client);
                    close(client);
                }
            }
            // A slow look at the files (a few system calls every few seconds), not a watch.
            if (Clock::now() >= next_check) {
                check_channel();
                next_check = Clock::now() + CHANNEL_CHECK_INTERVAL;
            }
        }
    }

    // Later starts look for the lock file and the socket in instance_folder: when they are no
    // longer ours there (the folder was removed by a /tmp cleaner, or another one comes first
    // now), the folder is made again as at start, the lock taken there and the socket bound, so
    // that commands reach this instance again. The lock there may be another start's already:
    // then it is left to it.
    void check_channel() {
        const auto folder = instance_folder(roots_);
        if (!folder) return;
        const fs::path lock = lock_path(*folder, name_);
        const fs::path sock = socket_path(*folder, name_);
        if (!same_file(lock, lock_dev_, lock_ino_) && !retake_lock(lock)) return;
        if (sock == socket_path_ && same_file(sock, socket_dev_, socket_ino_)) return;
        struct stat st {};
        const int fd = bind_socket(sock, st);
        if (fd < 0) return;
        if (same_file(socket_path_, socket_dev_, socket_ino_)) unlink(socket_path_.c_str());
        close(listen_fd_);
        listen_fd_ = fd;
        socket_path_ = sock;
        socket_dev_ = st.st_dev;
        socket_ino_ = st.st_ino;
    }

    bool retake_lock(const fs::path& path) {
        const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0) return false;
        int rc;
        while ((rc = flock(fd, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
        }
        struct stat st {};
        if (rc != 0 || fstat(fd, &st) != 0) {
            close(fd);
            return false;
        }
        // The old file is gone from where anyone looks; its lock guards nothing any more.
        close(lock_fd_);
        lock_fd_ = fd;
        lock_dev_ = st.st_dev;
        lock_ino_ = st.st_ino;
        return true;
    }

    void answer(int client) {
        // The whole request in this time, however it trickles in; then the answer in as long.
        const auto deadline = after_ms(INSTANCE_CLIENT_TIMEOUT_MS);
        if (!peer_is_us(client)) return;
        IoEnd end{};
        const std::string line = read_line(client, deadline, end);
        if (line.rfind(REQUEST_HEADER, 0) == 0) {
            answer_request(client, line, deadline);
            return;
        }
        if (line != REQUEST || more_waiting(client)) return;
        std::function<void()> handler;
        {
            std::lock_guard lock(mutex_);
            handler = handler_;
        }
        // An exception must not leave this thread (that would end the process): the window was
        // not shown, so the asking instance hears "no" and falls back to the title search.
        bool shown = false;
        try {
            if (handler) {
                handler();
                shown = true;
            }
        } catch (...) {
            // not shown: "no" below
        }
        write_all(client, shown ? ANSWER_SHOWN : ANSWER_NO_HANDLER, after_ms(INSTANCE_CLIENT_TIMEOUT_MS));
    }

    // A later start's request: its bytes read (never more than the limit), handed to the
    // handler, its answer sent back. Anything malformed is dropped without an answer, and so is
    // a request whose sender has given up meanwhile.
    void answer_request(int client, const std::string& line, Clock::time_point deadline) {
        const auto size = sized_line(line, REQUEST_HEADER, MAX_INSTANCE_REQUEST);
        if (!size) return;
        IoEnd end{};
        const auto request = read_exactly(client, *size, deadline, end);
        if (!request || more_waiting(client) || peer_gone(client)) return;
        std::function<std::string(const std::string&)> handler;
        {
            std::lock_guard lock(mutex_);
            handler = request_handler_;
        }
        if (!handler) {
            write_all(client, ANSWER_NO_HANDLER, after_ms(INSTANCE_CLIENT_TIMEOUT_MS));
            return;
        }
        std::string reply;
        try {
            reply = handler(*request);
        } catch (...) {
            // Nothing must leave this thread; the caller hears nothing and says so.
            return;
        }
        if (reply.size() > MAX_INSTANCE_ANSWER) return;
        const auto reply_deadline = after_ms(INSTANCE_CLIENT_TIMEOUT_MS);
        if (write_all(client, std::string(ANSWER_HEADER) + std::to_string(reply.size()) + "\n",
                      reply_deadline))
            write_all(client, reply, reply_deadline);
    }

    int lock_fd_;
    dev_t lock_dev_ = 0;
    ino_t lock_ino_ = 0;
    const std::string name_;
    const InstanceRoots roots_;
    int listen_fd_ = -1;
    int wake_fd_ = -1;
    fs::path socket_path_;
    ino_t socket_ino_ = 0;
    dev_t socket_dev_ = 0;
    std::thread thread_;
    std::mutex mutex_;
    std::function<void()> handler_;
    std::function<std::string(const std::string&)> request_handler_;
};

}  // namespace

InstanceRoots InstanceRoots::of_this_user() {
    InstanceRoots roots;
    roots.runtime_dir = fs::path("/run/user") / std::to_string(getuid());
    std::vector<char> buf(16384);
    passwd pw{};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found && found->pw_dir &&
        found->pw_dir[0] == '/') {
        roots.home_dir = found->pw_dir;
    }
    return roots;
}

// Always the same order, so that every instance of the user arrives at the same folder: a
// folder someone else planted in /tmp must not make the program believe it runs already.
std::optional<fs::path> instance_folder(const InstanceRoots& roots) {
    if (roots.runtime_dir && private_folder(*roots.runtime_dir)) return roots.runtime_dir;
    const fs::path in_tmp = roots.tmp_dir / ("lumivane-" + std::to_string(getuid()));
    if (make_private_folder(in_tmp)) return in_tmp;
    if (roots.home_dir && roots.home_dir->is_absolute()) {
        const fs::path cache = *roots.home_dir / ".cache";
        // .cache may be missing (a fresh account) or a link elsewhere (it is the user's own).
        if (mkdir(cache.c_str(), 0700) != 0 && errno != EEXIST) return std::nullopt;
        const fs::path in_home = cache / "lumivane";
        if (make_private_folder(in_home)) return in_home;
    }
    return std::nullopt;
}

namespace {

LockAttempt unavailable(std::string reason) {
    return LockAttempt{nullptr, LockResult::Unavailable, std::move(reason)};
}

// Takes the flock on fd (closed on failure); HeldElsewhere when another process holds it.
LockAttempt take_flock(int fd, const fs::path& what) {
    int rc;
    while ((rc = flock(fd, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
    }
    if (rc != 0) {
        const int err = errno;
        close(fd);
        if (err == EWOULDBLOCK) return LockAttempt{nullptr, LockResult::HeldElsewhere, {}};
        return unavailable(what.string() + ": " + std::strerror(err));
    }
    return LockAttempt{nullptr, LockResult::Acquired, {}};
}

// A lock that is only a descriptor.
class FolderLock final : public InstanceLock {
public:
    explicit FolderLock(int fd) : fd_(fd) {}
    ~FolderLock() override { close(fd_); }
    void set_activation_handler(std::function<void()>) override {}

private:
    int fd_;
};

}  // namespace

LockAttempt acquire_instance_lock(const std::string& name, const InstanceRoots& roots) {
    const auto folder = instance_folder(roots);
    if (!folder) {
        return unavailable("no private folder of this user (/run/user/" + std::to_string(getuid()) + ", " +
                           (roots.tmp_dir / ("lumivane-" + std::to_string(getuid()))).string() +
                           ", ~/.cache/lumivane)");
    }
    const fs::path path = lock_path(*folder, name);
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return unavailable(path.string() + ": " + std::strerror(errno));
    LockAttempt attempt = take_flock(fd, path);
    if (attempt.result != LockResult::Acquired) return attempt;
    auto lock = std::make_unique<FlockInstanceLock>(fd, name, roots);
    lock->open_channel(socket_path(*folder, name));
    attempt.lock = std::move(lock);
    return attempt;
}

LockAttempt lock_folder(const fs::path& folder) {
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return unavailable(folder.string() + ": " + std::strerror(errno));
    LockAttempt attempt = take_flock(fd, folder);
    if (attempt.result == LockResult::Acquired) attempt.lock = std::make_unique<FolderLock>(fd);
    return attempt;
}

bool request_activation(const std::string& name, const InstanceRoots& roots) {
    const auto folder = instance_folder(roots);
    if (!folder) return false;
    sockaddr_un addr{};
    if (!socket_address(socket_path(*folder, name), addr)) return false;
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    set_timeouts(fd, 2);
    const auto deadline = after_ms(2000);
    IoEnd end{};
    const bool shown = connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0 &&
                       peer_is_us(fd) && write_all(fd, REQUEST, deadline) &&
                       read_line(fd, deadline, end) == ANSWER_SHOWN;
    close(fd);
    return shown;
}

namespace {

// One attempt; `busy` is set when the instance runs but takes no requests yet (it is starting).
RequestOutcome send_request_once(const std::string& name, const std::string& request,
                                 const InstanceRoots& roots, bool& busy) {
    const RequestOutcome NOBODY{RequestResult::Nobody, {}};
    const RequestOutcome NO_ANSWER{RequestResult::NoAnswer, {}};
    const auto folder = instance_folder(roots);
    if (!folder) return NOBODY;
    sockaddr_un addr{};
    if (!socket_address(socket_path(*folder, name), addr)) return NOBODY;
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return NOBODY;
    // A connect waits only while the instance's queue of connections is full: it is not
    // taking them (stopped, or stuck).
    set_timeouts(fd, 2);
    if (connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
        const int err = errno;
        close(fd);
        return err == EAGAIN || err == ETIMEDOUT || err == EINTR ? NO_ANSWER : NOBODY;
    }
    const auto outcome = [&]() -> RequestOutcome {
        if (!peer_is_us(fd)) return NOBODY;
        IoEnd end{};
        const auto sent_by = after_ms(INSTANCE_CLIENT_TIMEOUT_MS);
        if (!write_all(fd, std::string(REQUEST_HEADER) + std::to_string(request.size()) + "\n", sent_by,
                       &end) ||
            !write_all(fd, request, sent_by, &end))
            return end == IoEnd::TimedOut ? NO_ANSWER : NOBODY;
        const std::string line = read_line(fd, after_ms(INSTANCE_ANSWER_TIMEOUT_MS), end);
        if (line.empty()) return end == IoEnd::Closed ? NOBODY : NO_ANSWER;
        busy = line == ANSWER_NO_HANDLER;
        const auto size = sized_line(line, ANSWER_HEADER, MAX_INSTANCE_ANSWER);
        if (!size) return NO_ANSWER;
        auto answer = read_exactly(fd, *size, after_ms(INSTANCE_CLIENT_TIMEOUT_MS), end);
        if (!answer) return end == IoEnd::Closed ? NOBODY : NO_ANSWER;
        return RequestOutcome{RequestResult::Answered, std::move(*answer)};
    }();
    close(fd);
    return outcome;
}

// The flock'ed files' identities, as /proc/locks lists them ("1: FLOCK  ADVISORY  WRITE <pid>
// <major>:<minor>:<inode> 0 EOF"; a waiter's line has "->" after the number).
bool flocked(const std::vector<std::pair<dev_t, ino_t>>& files) {
    std::ifstream locks("/proc/locks");
    std::string line;
    while (std::getline(locks, line)) {
        std::istringstream words(line);
        std::string number, kind, mode, access, pid, where;
        if (!(words >> number >> kind) || kind != "FLOCK") continue;
        if (!(words >> mode >> access >> pid >> where)) continue;
        unsigned int major_id = 0, minor_id = 0;
        unsigned long long inode = 0;
        if (std::sscanf(where.c_str(), "%x:%x:%llu", &major_id, &minor_id, &inode) != 3) continue;
        for (const auto& [dev, ino] : files)
            if (makedev(major_id, minor_id) == dev && inode == ino) return true;
    }
    return false;
}

}  // namespace

RequestOutcome send_request(const std::string& name, const std::string& request, const InstanceRoots& roots) {
    if (request.size() > MAX_INSTANCE_REQUEST) return RequestOutcome{RequestResult::Nobody, {}};
    // An instance still starting takes requests within seconds.
    constexpr int TRIES = 100;
    for (int attempt = 1;; ++attempt) {
        bool busy = false;
        auto outcome = send_request_once(name, request, roots, busy);
        if (!busy || attempt == TRIES) return outcome;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

bool lock_held(const std::string& name, const fs::path& config_folder, const InstanceRoots& roots) {
    std::vector<std::pair<dev_t, ino_t>> files;
    struct stat st {};
    if (const auto folder = instance_folder(roots);
        folder && stat(lock_path(*folder, name).c_str(), &st) == 0)
        files.emplace_back(st.st_dev, st.st_ino);
    if (stat(config_folder.c_str(), &st) == 0) files.emplace_back(st.st_dev, st.st_ino);
    return !files.empty() && flocked(files);
}

}  // namespace lumivane::platform::posix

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
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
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
// How long a later start waits for the answer: the running instance does the work first.
constexpr int ANSWER_TIMEOUT_S = 30;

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

bool write_all(int fd, std::string_view data) {
    while (!data.empty()) {
        const ssize_t n = send(fd, data.data(), data.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// Reads one short line (up to and including '\n'); empty on timeout, error or garbage. Byte by
// byte: what follows the line (a request's bytes) stays for read_exactly.
std::string read_line(int fd) {
    std::string line;
    while (line.size() < 64) {
        char ch = 0;
        const ssize_t n = recv(fd, &ch, 1, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return {};
        line.push_back(ch);
        if (ch == '\n') return line;
    }
    return {};
}

// Exactly `size` bytes; none on timeout, error or an early end.
std::optional<std::string> read_exactly(int fd, std::size_t size) {
    std::string data(size, '\0');
    std::size_t got = 0;
    while (got < size) {
        const ssize_t n = recv(fd, data.data() + got, size - got, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return std::nullopt;
        got += static_cast<std::size_t>(n);
    }
    return data;
}

// Whether more bytes wait after what was read: a request is followed by nothing.
bool more_waiting(int fd) {
    char ch = 0;
    return recv(fd, &ch, 1, MSG_PEEK | MSG_DONTWAIT) > 0;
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
    explicit FlockInstanceLock(int lock_fd) : lock_fd_(lock_fd) {}

    ~FlockInstanceLock() override {
        if (thread_.joinable()) {
            const std::uint64_t one = 1;
            (void)!write(wake_fd_, &one, sizeof one);
            thread_.join();
        }
        if (listen_fd_ >= 0) {
            // Remove the socket only if it is still the one we bound.
            struct stat st {};
            if (lstat(socket_path_.c_str(), &st) == 0 && st.st_ino == socket_ino_ &&
                st.st_dev == socket_dev_) {
                unlink(socket_path_.c_str());
            }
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
        sockaddr_un addr{};
        if (!socket_address(path, addr)) return;
        const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd < 0) return;
        // We hold the lock, so a socket left there belongs to a dead instance.
        unlink(path.c_str());
        struct stat st {};
        if (bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 ||
            chmod(path.c_str(), 0600) != 0 || listen(fd, 4) != 0 || lstat(path.c_str(), &st) != 0) {
            close(fd);
            return;
        }
        wake_fd_ = eventfd(0, EFD_CLOEXEC);
        if (wake_fd_ < 0) {
            unlink(path.c_str());
            close(fd);
            return;
        }
        listen_fd_ = fd;
        socket_path_ = path;
        socket_ino_ = st.st_ino;
        socket_dev_ = st.st_dev;
        thread_ = std::thread([this] { serve(); });
    }

private:
    void serve() {
        for (;;) {
            pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {wake_fd_, POLLIN, 0}};
            if (poll(fds, 2, -1) < 0) {
                if (errno == EINTR) continue;
                return;
            }
            if (fds[1].revents) return;
            if (!(fds[0].revents & POLLIN)) continue;
            const int client = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) continue;
            answer(client);
            close(client);
        }
    }

    void answer(int client) {
        set_timeouts(client, 1);
        if (!peer_is_us(client)) return;
        const std::string line = read_line(client);
        if (line.rfind(REQUEST_HEADER, 0) == 0) {
            answer_request(client, line);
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
        write_all(client, shown ? ANSWER_SHOWN : ANSWER_NO_HANDLER);
    }

    // A later start's request: its bytes read (never more than the limit), handed to the
    // handler, its answer sent back. Anything malformed is dropped without an answer.
    void answer_request(int client, const std::string& line) {
        const auto size = sized_line(line, REQUEST_HEADER, MAX_INSTANCE_REQUEST);
        if (!size) return;
        const auto request = read_exactly(client, *size);
        if (!request || more_waiting(client)) return;
        std::function<std::string(const std::string&)> handler;
        {
            std::lock_guard lock(mutex_);
            handler = request_handler_;
        }
        if (!handler) {
            write_all(client, ANSWER_NO_HANDLER);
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
        set_timeouts(client, 2);
        if (write_all(client, std::string(ANSWER_HEADER) + std::to_string(reply.size()) + "\n"))
            write_all(client, reply);
    }

    int lock_fd_;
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
    auto lock = std::make_unique<FlockInstanceLock>(fd);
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
    const bool shown = connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0 &&
                       peer_is_us(fd) && write_all(fd, REQUEST) && read_line(fd) == ANSWER_SHOWN;
    close(fd);
    return shown;
}

namespace {

// One attempt; `busy` is set when the instance runs but takes no requests yet (it is starting).
std::optional<std::string> send_request_once(const std::string& name, const std::string& request,
                                             const InstanceRoots& roots, bool& busy) {
    const auto folder = instance_folder(roots);
    if (!folder) return std::nullopt;
    sockaddr_un addr{};
    if (!socket_address(socket_path(*folder, name), addr)) return std::nullopt;
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return std::nullopt;
    set_timeouts(fd, 2);
    std::optional<std::string> answer;
    if (connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0 && peer_is_us(fd) &&
        write_all(fd, std::string(REQUEST_HEADER) + std::to_string(request.size()) + "\n") &&
        write_all(fd, request)) {
        set_timeouts(fd, ANSWER_TIMEOUT_S);
        const std::string line = read_line(fd);
        busy = line == ANSWER_NO_HANDLER;
        if (const auto size = sized_line(line, ANSWER_HEADER, MAX_INSTANCE_ANSWER)) {
            set_timeouts(fd, 2);
            answer = read_exactly(fd, *size);
        }
    }
    close(fd);
    return answer;
}

}  // namespace

std::optional<std::string> send_request(const std::string& name, const std::string& request,
                                        const InstanceRoots& roots) {
    if (request.size() > MAX_INSTANCE_REQUEST) return std::nullopt;
    // An instance still starting takes requests within seconds.
    constexpr int TRIES = 100;
    for (int attempt = 1;; ++attempt) {
        bool busy = false;
        auto answer = send_request_once(name, request, roots, busy);
        if (answer || !busy || attempt == TRIES) return answer;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

}  // namespace lumivane::platform::posix

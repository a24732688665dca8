#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <ctime>
#include <fstream>
#include <string>
#include <system_error>

#include "platform/files.h"

namespace fs = std::filesystem;

namespace lumivane::platform {

namespace {

std::string errno_text(int err) { return std::generic_category().message(err); }

FileReadError read_failure(int err) {
    // A lease holder (a file server, a sync client) is asked to let go; meanwhile a non-blocking
    // open is refused with EWOULDBLOCK.
    const bool held = err == EWOULDBLOCK || err == EAGAIN;
    return {held ? FileReadError::Kind::Held : FileReadError::Kind::System, errno_text(err),
            std::error_code(static_cast<int>(err), std::generic_category())};
}

FileReplaceError replace_failure(FileReplaceError::Step step, int err) {
    return {step, errno_text(err), std::error_code(static_cast<int>(err), std::generic_category()), {}};
}

std::atomic<unsigned> temp_counter{0};

}  // namespace

const std::string_view NATIVE_LINE_BREAK = "\n";

std::optional<FileReadError> read_whole_file(const fs::path& path, std::string& out) {
    // Without O_NONBLOCK, opening a FIFO would wait for a writer, and opening a leased file would
    // wait for the lease holder.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return read_failure(errno);
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        const int err = errno;
        ::close(fd);
        return read_failure(err);
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        return FileReadError{
            S_ISDIR(st.st_mode) ? FileReadError::Kind::IsDirectory : FileReadError::Kind::NotRegularFile,
            {},
            {}};
    }
    std::string text;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            const int err = errno;
            if (err == EINTR) continue;
            ::close(fd);
            return read_failure(err);
        }
        if (n == 0) break;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    out = std::move(text);
    return std::nullopt;
}

namespace {

// A folder opened for the *at() calls, closed when it goes out of scope.
class FolderHandle {
public:
    explicit FolderHandle(int fd) : fd_(fd) {}
    ~FolderHandle() {
        if (fd_ >= 0) ::close(fd_);
    }
    FolderHandle(const FolderHandle&) = delete;
    FolderHandle& operator=(const FolderHandle&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

int open_folder(const fs::path& folder) { return ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); }

// Gives the new file (fd, ours) the owner, group and permissions of the file it replaces, as far
// as this user may: the superuser gives any, others keep their own uid and may give only a group
// they are in. A group not kept gets no more than everybody else had, and set-id bits go with an
// owner or group not kept, so that nobody gains access by the save.
int keep_owner_and_mode(int fd, const struct stat& old_stat) {
    struct stat temp_stat {};
    if (::fstat(fd, &temp_stat) != 0) return errno;
    bool owner_kept = temp_stat.st_uid == old_stat.st_uid;
    bool group_kept = temp_stat.st_gid == old_stat.st_gid;
    // Owner first: changing it clears set-id bits that the mode then puts back. EPERM (EINVAL for
    // an id unknown here) says this user may not give it.
    auto may_not = [](int err) { return err == EPERM || err == EINVAL; };
    if (!owner_kept || !group_kept) {
        if (::fchown(fd, old_stat.st_uid, old_stat.st_gid) == 0) {
            owner_kept = group_kept = true;
        } else {
            if (!may_not(errno)) return errno;
            if (!group_kept) {
                if (::fchown(fd, static_cast<uid_t>(-1), old_stat.st_gid) == 0)
                    group_kept = true;
                else if (!may_not(errno))
                    return errno;
            }
        }
    }
    mode_t mode = old_stat.st_mode & 07777;
    if (!group_kept) mode = (mode & ~mode_t{070}) | (mode & 070 & ((mode & 07) << 3));
    if (!owner_kept) mode &= ~mode_t{S_ISUID};
    if (!group_kept) mode &= ~mode_t{S_ISGID};
    return ::fchmod(fd, mode) == 0 ? 0 : errno;
}

}  // namespace

std::optional<FileReplaceError> replace_file(const fs::path& target, std::string_view bytes) {
    fs::path file = target;
    auto failure = [&file](FileReplaceError::Step step, int err) {
        FileReplaceError e = replace_failure(step, err);
        e.file = file;
        return e;
    };

    // A link is followed only to a file of ours through a link of ours; the check is made on what
    // is there now, and the rename below goes to the folder and name found by it, never through
    // another lookup of the link.
    struct stat link_stat {};
    struct stat linked_stat {};
    bool through_link = false;
    if (::lstat(target.c_str(), &link_stat) == 0 && S_ISLNK(link_stat.st_mode)) {
        const int linked = ::open(target.c_str(), O_PATH | O_CLOEXEC);
        if (linked >= 0) {
            const bool fstat_ok = ::fstat(linked, &linked_stat) == 0;
            const int fstat_err = errno;
            ::close(linked);
            if (!fstat_ok) return failure(FileReplaceError::Step::Replace, fstat_err);
            std::error_code ec;
            fs::path resolved = fs::canonical(target, ec);
            if (ec) return failure(FileReplaceError::Step::Replace, ec.value());
            file = std::move(resolved);
            if (link_stat.st_uid != ::geteuid() || linked_stat.st_uid != ::geteuid())
                return failure(FileReplaceError::Step::ForeignLink, EPERM);
            through_link = true;
        } else if (errno != ENOENT) {
            return failure(FileReplaceError::Step::Replace, errno);
        }
        // A dangling link: replaced itself, which writes through nothing.
    }

    const fs::path folder = file.has_parent_path() ? file.parent_path() : fs::path(".");
    const fs::path name = file.filename();
    FolderHandle dir(open_folder(folder));
    if (dir.get() < 0) return failure(FileReplaceError::Step::CreateTemporary, errno);

    // A read-only file stays as it is, as it would on Windows. The superuser may write anything,
    // so for it read-only means no write permission for anybody.
    struct stat old_stat {};
    const bool replacing =
        ::fstatat(dir.get(), name.c_str(), &old_stat, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(old_stat.st_mode);
    if (through_link &&
        (!replacing || old_stat.st_dev != linked_stat.st_dev || old_stat.st_ino != linked_stat.st_ino)) {
        // Something was swapped in between the looks: nothing is written.
        return failure(FileReplaceError::Step::ForeignLink, EAGAIN);
    }
    if (replacing) {
        const bool read_only =
            ::faccessat(dir.get(), name.c_str(), W_OK, AT_EACCESS | AT_SYMLINK_NOFOLLOW) != 0 ||
            (::geteuid() == 0 && (old_stat.st_mode & 0222) == 0);
        if (read_only) return failure(FileReplaceError::Step::ReadOnly, EACCES);
    }

    std::string temp;
    int fd = -1;
    int open_err = 0;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temp = "." + name.string() + ".tmp-" + std::to_string(::getpid()) + "-" +
               std::to_string(temp_counter.fetch_add(1));
        fd = ::openat(dir.get(), temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        open_err = errno;
        if (fd < 0 && open_err != EEXIST) break;
    }
    if (fd < 0) return failure(FileReplaceError::Step::CreateTemporary, open_err);

    auto fail = [&](int err, FileReplaceError::Step step = FileReplaceError::Step::Write) {
        if (fd >= 0) ::close(fd);
        (void)::unlinkat(dir.get(), temp.c_str(), 0);
        return failure(step, err);
    };

    // Keep the owner, group and permissions of the file being replaced (a new file gets ours and
    // the umask's).
    if (replacing) {
        const int err = keep_owner_and_mode(fd, old_stat);
        if (err != 0) return fail(err, FileReplaceError::Step::KeepOwner);
    }

    const char* data = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, data, left);
        if (n < 0) {
            const int err = errno;
            if (err == EINTR) continue;
            return fail(err);
        }
        data += n;
        left -= static_cast<std::size_t>(n);
    }
    if (::fsync(fd) != 0) return fail(errno);
    const int closed = ::close(fd);
    const int close_err = errno;
    fd = -1;
    if (closed != 0) return fail(close_err);

    if (::renameat(dir.get(), temp.c_str(), dir.get(), name.c_str()) != 0)
        return fail(errno, FileReplaceError::Step::Replace);

    // Make the rename itself durable; a failure here leaves a complete file either way.
    (void)::fsync(dir.get());
    return std::nullopt;
}

namespace {

fs::file_time_type file_time(const struct timespec& ts) {
    const auto since_epoch = std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec);
    return std::chrono::file_clock::from_sys(std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(since_epoch)));
}

}  // namespace

fs::file_time_type process_start_time() {
    // /proc/self/stat gives the start in clock ticks after boot (field 22, after the command's
    // name in parentheses, which may itself hold blanks and parentheses); the boot clock and the
    // wall clock read now turn it into a time of day.
    std::ifstream stat("/proc/self/stat");
    std::string line;
    if (!std::getline(stat, line)) return fs::file_time_type::min();
    const std::size_t close = line.rfind(')');
    if (close == std::string::npos) return fs::file_time_type::min();
    std::size_t at = close + 1;
    // Fields 3 to 21 come before it.
    for (int field = 3; field <= 22; ++field) {
        at = line.find_first_not_of(' ', at);
        if (at == std::string::npos) return fs::file_time_type::min();
        if (field == 22) break;
        at = line.find(' ', at);
        if (at == std::string::npos) return fs::file_time_type::min();
    }
    unsigned long long ticks = 0;
    try {
        ticks = std::stoull(line.substr(at));
    } catch (const std::exception&) {
        return fs::file_time_type::min();
    }
    const long per_second = ::sysconf(_SC_CLK_TCK);
    struct timespec boot {};
    struct timespec wall {};
    if (per_second <= 0 || ::clock_gettime(CLOCK_BOOTTIME, &boot) != 0 ||
        ::clock_gettime(CLOCK_REALTIME, &wall) != 0)
        return fs::file_time_type::min();
    using std::chrono::nanoseconds;
    const nanoseconds started_after_boot(
        static_cast<long long>(ticks / static_cast<unsigned long long>(per_second)) * 1'000'000'000LL +
        static_cast<long long>(ticks % static_cast<unsigned long long>(per_second)) *
            (1'000'000'000LL / per_second));
    const nanoseconds boot_now = std::chrono::seconds(boot.tv_sec) + nanoseconds(boot.tv_nsec);
    const nanoseconds wall_now = std::chrono::seconds(wall.tv_sec) + nanoseconds(wall.tv_nsec);
    const nanoseconds started = wall_now - (boot_now - started_after_boot);
    return std::chrono::file_clock::from_sys(std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(started)));
}

bool remove_own_file_older_than(const fs::path& path, fs::file_time_type before) {
    const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
    const fs::path name = path.filename();
    if (name.empty()) return false;
    FolderHandle dir(open_folder(folder));
    if (dir.get() < 0) return false;
    // Looked at by name in the opened folder without following a link. Between this look and the
    // removal only someone who may already remove our file from this folder could put another
    // in its place (in a sticky folder nobody but us may), so the removal gives nobody more.
    struct stat st {};
    if (::fstatat(dir.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
    if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) return false;
    if (!(file_time(st.st_mtim) < before)) return false;
    return ::unlinkat(dir.get(), name.c_str(), 0) == 0;
}

std::string error_text(const std::error_code& code) { return code.message(); }

}  // namespace lumivane::platform

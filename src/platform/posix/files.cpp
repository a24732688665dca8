#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <system_error>

#include "platform/files.h"

namespace fs = std::filesystem;

namespace lumivane::platform {

namespace {

std::string errno_text(int err) { return std::generic_category().message(err); }

FileReadError read_failure(int err) {
    return {FileReadError::Kind::System, errno_text(err),
            std::error_code(static_cast<int>(err), std::generic_category())};
}

FileReplaceError replace_failure(FileReplaceError::Step step, int err) {
    return {step, errno_text(err), std::error_code(static_cast<int>(err), std::generic_category())};
}

std::atomic<unsigned> temp_counter{0};

}  // namespace

const std::string_view NATIVE_LINE_BREAK = "\n";

std::optional<FileReadError> read_whole_file(const fs::path& path, std::string& out) {
    // Without O_NONBLOCK, opening a FIFO would wait for a writer.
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

std::optional<FileReplaceError> replace_file(const fs::path& target, std::string_view bytes) {
    const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");

    // A read-only file stays as it is, as it would on Windows. The superuser may write anything,
    // so for it read-only means no write permission for anybody.
    struct stat old_stat {};
    const bool replacing = ::lstat(target.c_str(), &old_stat) == 0 && S_ISREG(old_stat.st_mode);
    if (replacing) {
        const bool read_only = ::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0 ||
                               (::geteuid() == 0 && (old_stat.st_mode & 0222) == 0);
        if (read_only) return replace_failure(FileReplaceError::Step::ReadOnly, EACCES);
    }

    fs::path temp;
    int fd = -1;
    int open_err = 0;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        fs::path name(".");
        name += target.filename();
        name += ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(temp_counter.fetch_add(1));
        temp = folder / name;
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        open_err = errno;
        if (fd < 0 && open_err != EEXIST) break;
    }
    if (fd < 0) return replace_failure(FileReplaceError::Step::CreateTemporary, open_err);

    auto fail = [&](int err, FileReplaceError::Step step = FileReplaceError::Step::Write) {
        if (fd >= 0) ::close(fd);
        std::error_code ignored;
        fs::remove(temp, ignored);
        return replace_failure(step, err);
    };

    // Keep the owner, group and permissions of the file being replaced (a new file gets ours and
    // the umask's). Owner first: changing it clears set-id bits that the mode then puts back.
    if (replacing) {
        struct stat temp_stat {};
        if (::fstat(fd, &temp_stat) != 0) return fail(errno);
        if ((temp_stat.st_uid != old_stat.st_uid || temp_stat.st_gid != old_stat.st_gid) &&
            ::fchown(fd, old_stat.st_uid, old_stat.st_gid) != 0) {
            return fail(errno, FileReplaceError::Step::KeepOwner);
        }
        if (::fchmod(fd, old_stat.st_mode & 07777) != 0) return fail(errno);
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

    if (::rename(temp.c_str(), target.c_str()) != 0) {
        const int err = errno;
        std::error_code ignored;
        fs::remove(temp, ignored);
        return replace_failure(FileReplaceError::Step::Replace, err);
    }

    // Make the rename itself durable; a failure here leaves a complete file either way.
    const int dir_fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir_fd >= 0) {
        (void)::fsync(dir_fd);
        ::close(dir_fd);
    }
    return std::nullopt;
}

}  // namespace lumivane::platform

#include "config/config.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string_view>
#include <system_error>

#include "platform/platform.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <process.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace lumivane {

namespace {

std::string errno_text(int err) {
    return std::generic_category().message(err);
}

std::string utf8_path(const fs::path& p) {
    const auto u8 = p.u8string();
    return std::string(u8.begin(), u8.end());
}

// Moves an unusable file aside under the first free name of <name>.bad, <name>.bad.1, ...
// so that an earlier kept file is never overwritten either.
fs::path keep_aside(const fs::path& path) {
    for (int n = 0; n < 1000; ++n) {
        fs::path target = path;
        target += n == 0 ? std::string(".bad") : ".bad." + std::to_string(n);
        std::error_code ec;
        if (fs::exists(fs::symlink_status(target, ec))) continue;
        fs::rename(path, target, ec);
        if (!ec) return target;
        return {};
    }
    return {};
}

LoadResult unusable(const fs::path& path, std::string reason) {
    LoadResult result;
    result.document = new_config_document();
    result.kept_as = keep_aside(path);
    if (result.kept_as.empty()) {
        reason += "（无法另存原文件，下次保存将覆盖它）";
    }
    result.warning = std::move(reason);
    return result;
}

// Reads the whole file; false with errno-style text on failure.
bool read_file(const fs::path& path, std::string& out, std::string& error) {
    std::error_code ec;
    if (fs::is_directory(path, ec)) {
        // A stream opens a folder and reads nothing from it; say what it really is.
        error = errno_text(EISDIR);
        return false;
    }
    errno = 0;
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = errno_text(errno != 0 ? errno : EIO);
        return false;
    }
    std::ostringstream buffer;
    buffer << in.rdbuf();
    if (in.bad()) {
        error = "read error";
        return false;
    }
    out = std::move(buffer).str();
    return true;
}

#ifdef _WIN32
int open_exclusive(const fs::path& p) {
    return _wopen(p.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT,
                  _S_IREAD | _S_IWRITE);
}
int write_some(int fd, const char* data, std::size_t n) {
    return _write(fd, data, static_cast<unsigned>(n > 0x40000000 ? 0x40000000 : n));
}
int flush_to_disk(int fd) { return _commit(fd); }
int close_fd(int fd) { return _close(fd); }
int process_id() { return _getpid(); }
#else
int open_exclusive(const fs::path& p) {
    return ::open(p.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
}
ssize_t write_some(int fd, const char* data, std::size_t n) { return ::write(fd, data, n); }
int flush_to_disk(int fd) { return ::fsync(fd); }
int close_fd(int fd) { return ::close(fd); }
int process_id() { return static_cast<int>(::getpid()); }
#endif

std::atomic<unsigned> temp_counter{0};

}  // namespace

ConfigDocument new_config_document() {
    ConfigDocument doc = ConfigDocument::object();
    doc["profiles"] = ConfigDocument::object();
    doc["hotkeys"] = ConfigDocument::object();
    doc["last_profile"] = nullptr;
    return doc;
}

fs::path get_config_path() {
    const fs::path exe = platform::executable_path();
    // Without a known executable the working folder is the only sensible place left.
    if (exe.empty()) return fs::path("config.json");
    return exe.parent_path() / "config.json";
}

LoadResult load_config() { return load_config(get_config_path()); }

LoadResult load_config(const fs::path& path) {
    std::error_code ec;
    const auto status = fs::symlink_status(path, ec);
    if (ec && ec != std::errc::no_such_file_or_directory) {
        return LoadResult{new_config_document(), "无法访问配置文件：" + ec.message(), {}};
    }
    if (!fs::exists(status)) return LoadResult{new_config_document(), std::nullopt, {}};

    std::string text;
    std::string error;
    if (!read_file(path, text, error)) return unusable(path, "无法读取配置文件：" + error);

    ConfigDocument doc;
    try {
        doc = ConfigDocument::parse(text);
    } catch (const nlohmann::json::exception& e) {
        return unusable(path, std::string("配置文件不是有效的 JSON：") + e.what());
    }
    if (!doc.is_object()) return unusable(path, "配置文件的顶层不是对象");
    for (const char* member : {"profiles", "hotkeys"}) {
        auto it = doc.find(member);
        if (it != doc.end() && !it->is_object()) {
            return unusable(path, std::string("配置文件中的 \"") + member + "\" 不是对象");
        }
    }
    return LoadResult{std::move(doc), std::nullopt, {}};
}

std::string serialize_config(const ConfigDocument& document) {
    std::string text = document.dump(2, ' ', false, nlohmann::json::error_handler_t::strict);
#ifdef _WIN32
    // A raw line feed only ever stands between tokens: inside strings it is escaped as \n.
    std::string crlf;
    crlf.reserve(text.size() + text.size() / 16);
    for (char c : text) {
        if (c == '\n') crlf += '\r';
        crlf += c;
    }
    text = std::move(crlf);
#endif
    return text;
}

SaveResult save_config(const ConfigDocument& document) { return save_config(document, get_config_path()); }

SaveResult save_config(const ConfigDocument& document, const fs::path& path) {
    std::string bytes;
    try {
        bytes = serialize_config(document);
    } catch (const nlohmann::json::exception& e) {
        return SaveResult{false, std::string("配置内容无法写成 JSON：") + e.what()};
    }

    const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
    fs::path temp;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        // Built as a path (not narrow text) so non-ASCII folder names survive on Windows too.
        fs::path name(".");
        name += path.filename();
        name += ".tmp-" + std::to_string(process_id()) + "-" + std::to_string(temp_counter.fetch_add(1));
        temp = folder / name;
        fd = open_exclusive(temp);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) {
        return SaveResult{false, "无法在 " + utf8_path(folder) + " 创建临时文件：" + errno_text(errno)};
    }

#ifndef _WIN32
    // Keep the permissions of the file being replaced (a new file gets the umask's).
    struct stat old_stat {};
    if (::stat(path.c_str(), &old_stat) == 0) (void)::fchmod(fd, old_stat.st_mode & 07777);
#endif

    auto fail = [&](const std::string& what, int err) {
        if (fd >= 0) close_fd(fd);
        std::error_code ignored;
        fs::remove(temp, ignored);
        return SaveResult{false, what + errno_text(err)};
    };

    const char* data = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        auto n = write_some(fd, data, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail("写入配置文件失败：", errno);
        }
        data += n;
        left -= static_cast<std::size_t>(n);
    }
    if (flush_to_disk(fd) != 0) return fail("写入配置文件失败：", errno);
    const int closed = close_fd(fd);
    fd = -1;
    if (closed != 0) return fail("写入配置文件失败：", errno);

    std::error_code ec;
    fs::rename(temp, path, ec);
    if (ec) {
        std::error_code ignored;
        fs::remove(temp, ignored);
        return SaveResult{false, "无法替换配置文件 " + utf8_path(path) + "：" + ec.message()};
    }

#ifndef _WIN32
    // Make the rename itself durable; a failure here leaves a complete file either way.
    const int dir_fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir_fd >= 0) {
        (void)::fsync(dir_fd);
        ::close(dir_fd);
    }
#endif
    return SaveResult{true, {}};
}

HotkeyMap hotkey_map_of(const ConfigDocument& document) {
    HotkeyMap map;
    if (!document.is_object()) return map;
    auto it = document.find("hotkeys");
    if (it == document.end() || !it->is_object()) return map;
    for (const auto& [key, value] : it->items()) {
        if (value.is_string()) map.emplace_back(key, value.get<std::string>());
    }
    return map;
}

}  // namespace lumivane

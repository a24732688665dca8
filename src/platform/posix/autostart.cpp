#include "platform/posix/autostart.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string_view>
#include <system_error>

#include "platform/autostart.h"
#include "platform/files.h"

namespace lumivane::platform {

namespace posix {

namespace fs = std::filesystem;

fs::path autostart_folder() {
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && xdg[0] == '/')
        return fs::path(xdg) / "autostart";
    if (const char* home = std::getenv("HOME"); home && home[0] == '/')
        return fs::path(home) / ".config" / "autostart";
    return {};
}

std::optional<std::string> exec_argument(const std::string& argument, bool always_quote) {
    // Characters the format reserves: an argument holding one is quoted.
    constexpr std::string_view RESERVED = " \t\"'\\><~|&;$*?#()`";
    const bool quote =
        always_quote || argument.empty() || argument.find_first_of(RESERVED) != std::string::npos;
    std::string quoted = quote ? "\"" : "";
    for (const char ch : argument) {
        const auto byte = static_cast<unsigned char>(ch);
        if (byte < 0x20 || byte == 0x7F) return std::nullopt;
        // Inside double quotes these four take a backslash.
        if (quote && (ch == '"' || ch == '`' || ch == '$' || ch == '\\')) quoted.push_back('\\');
        quoted.push_back(ch);
    }
    if (quote) quoted.push_back('"');
    // Field codes start with '%': a literal one is doubled. Then the string value's own escape.
    std::string value;
    for (const char ch : quoted) {
        if (ch == '%') {
            value += "%%";
        } else if (ch == '\\') {
            value += "\\\\";
        } else {
            value.push_back(ch);
        }
    }
    return value;
}

bool exec_line_carries(const std::string& text) {
    for (const char ch : text) {
        const auto byte = static_cast<unsigned char>(ch);
        if (byte < 0x20 || byte == 0x7F || ch == '%' || ch == '$' || ch == '`' || ch == '\\') return false;
    }
    return true;
}

bool runs_through_link(const fs::path& program) { return !exec_line_carries(program.string()); }

namespace {

// A word that needs no quoting anywhere: in the Exec line, in the generator's unit, in sh.
bool plain_word(const std::string& word) {
    if (word.empty()) return false;
    for (const char ch : word) {
        const bool alnum = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9');
        if (!alnum && std::string_view("-_=.,/:+@").find(ch) == std::string_view::npos) return false;
    }
    return true;
}

// The Exec line's value for program and arguments; none when it cannot be written.
std::optional<std::string> exec_value(const fs::path& program, const std::vector<std::string>& arguments) {
    if (!program.is_absolute()) return std::nullopt;
    std::string exec;
    if (runs_through_link(program)) {
        // A path with a line break stays refused, link or not: nothing could show it to the user.
        for (const char ch : program.string()) {
            const auto byte = static_cast<unsigned char>(ch);
            if (byte < 0x20 || byte == 0x7F) return std::nullopt;
        }
        // "cd" alone goes to $HOME, as the session has it; the command holds no path of the user's.
        std::string command = std::string("cd && exec ./") + AUTOSTART_LINK;
        for (const auto& argument : arguments) {
            if (!plain_word(argument)) return std::nullopt;
            command += " " + argument;
        }
        exec = "/bin/sh -c " + *exec_argument(command, true);
    } else {
        // The program always in quotes, whatever its path holds.
        auto quoted_program = exec_argument(program.string(), true);
        if (!quoted_program) return std::nullopt;
        exec = *quoted_program;
        for (const auto& argument : arguments) {
            const auto quoted = exec_line_carries(argument) ? exec_argument(argument) : std::nullopt;
            if (!quoted) return std::nullopt;
            exec += " " + *quoted;
        }
    }
    return exec;
}

}  // namespace

std::optional<std::string> autostart_entry(const fs::path& program,
                                           const std::vector<std::string>& arguments) {
    const auto exec = exec_value(program, arguments);
    if (!exec) return std::nullopt;
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Lumivane\n"
           "Comment=Lumivane 随会话启动，在系统托盘中运行\n"
           "Exec=" +
           *exec +
           "\n"
           "Icon=lumivane\n"
           "Terminal=false\n"
           "X-GNOME-Autostart-enabled=true\n" +
           std::string(AUTOSTART_MARK) + "\n";
}

namespace {

fs::path entry_path() {
    const fs::path folder = autostart_folder();
    return folder.empty() ? fs::path() : folder / AUTOSTART_FILE;
}

// The link's place under the home folder; empty without a home.
fs::path link_path() {
    const char* home = std::getenv("HOME");
    if (!home || home[0] != '/') return {};
    return fs::path(home) / AUTOSTART_LINK;
}

// Ours: a regular file holding our mark on a line of its own.
bool ours(const fs::path& path, std::string* text_out = nullptr) {
    std::string text;
    if (path.empty() || read_whole_file(path, text)) return false;
    if (text.find(std::string("\n") + AUTOSTART_MARK + "\n") == std::string::npos) return false;
    if (text_out) *text_out = std::move(text);
    return true;
}

// Puts a link to program at `at`, in place of whatever file or link is there, in one rename.
std::optional<std::string> place_link(const fs::path& at, const fs::path& program) {
    std::error_code ec;
    fs::create_directories(at.parent_path(), ec);
    if (ec) return at.parent_path().string() + "：" + ec.message();
    const fs::path temp =
        at.parent_path() / ("." + at.filename().string() + ".tmp-" + std::to_string(::getpid()));
    (void)::unlink(temp.c_str());
    if (::symlink(program.c_str(), temp.c_str()) != 0)
        return temp.string() + "：" + error_text({errno, std::generic_category()});
    if (::rename(temp.c_str(), at.c_str()) != 0) {
        const int err = errno;
        (void)::unlink(temp.c_str());
        return at.string() + "：" + error_text({err, std::generic_category()});
    }
    return std::nullopt;
}

// Removes the link at `at` if a link is there; anything else stays.
void remove_link(const fs::path& at) {
    std::error_code ec;
    if (!at.empty() && fs::is_symlink(fs::symlink_status(at, ec))) fs::remove(at, ec);
}

}  // namespace

}  // namespace posix

bool autostart_enabled(const std::filesystem::path& program, const std::vector<std::string>& arguments) {
    namespace fs = std::filesystem;
    std::string text;
    if (!posix::ours(posix::entry_path(), &text)) return false;
    // The entry that would be written now, for this program: the one form known to start.
    const auto expected = posix::exec_value(program, arguments);
    if (!expected || text.find("\nExec=" + *expected + "\n") == std::string::npos) return false;
    if (!posix::runs_through_link(program)) return ::access(program.c_str(), X_OK) == 0;
    const fs::path link = posix::link_path();
    std::error_code ec;
    return !link.empty() && fs::read_symlink(link, ec) == program && !ec && ::access(link.c_str(), X_OK) == 0;
}

std::optional<std::string> enable_autostart(const std::filesystem::path& program,
                                            const std::vector<std::string>& arguments) {
    const auto path = posix::entry_path();
    if (path.empty()) return std::string("没有用户目录（HOME 未设置）");
    const auto entry = posix::autostart_entry(program, arguments);
    if (!entry) return "程序路径无法写入启动项：" + program.string();
    const auto link = posix::link_path();
    if (posix::runs_through_link(program)) {
        if (link.empty()) return std::string("没有用户目录（HOME 未设置）");
        // The link first: the entry that runs it is written only once it is there.
        if (const auto error = posix::place_link(link, program)) return error;
    }
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    if (ec) return path.parent_path().string() + "：" + ec.message();
    if (const auto error = replace_file(path, *entry)) return path.string() + "：" + error->reason;
    // An entry that runs the program itself needs no link of an earlier one.
    if (!posix::runs_through_link(program)) posix::remove_link(link);
    return std::nullopt;
}

std::optional<std::string> disable_autostart() {
    const auto path = posix::entry_path();
    // A file of that name that is not ours stays.
    if (!posix::ours(path)) return std::nullopt;
    std::error_code ec;
    std::filesystem::remove(path, ec);
    if (ec) return path.string() + "：" + ec.message();
    posix::remove_link(posix::link_path());
    return std::nullopt;
}

}  // namespace lumivane::platform

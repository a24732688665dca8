#include "platform/posix/autostart.h"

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

std::optional<std::string> autostart_entry(const fs::path& program,
                                           const std::vector<std::string>& arguments) {
    // The program always in quotes, whatever its path holds.
    auto exec = exec_argument(program.string(), true);
    if (!exec || !program.is_absolute()) return std::nullopt;
    for (const auto& argument : arguments) {
        const auto quoted = exec_argument(argument);
        if (!quoted) return std::nullopt;
        *exec += " " + *quoted;
    }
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

// Ours: a regular file holding our mark on a line of its own.
bool ours(const fs::path& path) {
    std::string text;
    if (path.empty() || read_whole_file(path, text)) return false;
    return text.find(std::string("\n") + AUTOSTART_MARK + "\n") != std::string::npos;
}

}  // namespace

}  // namespace posix

bool autostart_enabled() { return posix::ours(posix::entry_path()); }

std::optional<std::string> enable_autostart(const std::filesystem::path& program,
                                            const std::vector<std::string>& arguments) {
    const auto path = posix::entry_path();
    if (path.empty()) return std::string("没有用户目录（HOME 未设置）");
    const auto entry = posix::autostart_entry(program, arguments);
    if (!entry) return "程序路径无法写入启动项：" + program.string();
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    if (ec) return path.parent_path().string() + "：" + ec.message();
    if (const auto error = replace_file(path, *entry)) return path.string() + "：" + error->reason;
    return std::nullopt;
}

std::optional<std::string> disable_autostart() {
    const auto path = posix::entry_path();
    // A file of that name that is not ours stays.
    if (!posix::ours(path)) return std::nullopt;
    std::error_code ec;
    std::filesystem::remove(path, ec);
    if (ec) return path.string() + "：" + ec.message();
    return std::nullopt;
}

}  // namespace lumivane::platform

#include "config/config.h"
#include "config/save_reasons.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <stdexcept>
#include <string_view>
#include <system_error>

#include "platform/files.h"
#include "platform/platform.h"

namespace fs = std::filesystem;

namespace lumivane {

namespace {

std::string errno_text(int err) { return file_error_reason(err); }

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

// Why a path that is not a regular file cannot be read as one: reading would give nothing from a
// folder, block on a FIFO until some writer comes, and never end on a device.
std::string not_regular_reason(bool is_directory) {
    return is_directory ? errno_text(EISDIR) : std::string("不是普通文件");
}

// Reads the whole file; false with the reason, for the user, on failure.
bool read_file(const fs::path& path, std::string& out, std::string& error) {
    const auto failure = platform::read_whole_file(path, out);
    if (!failure) return true;
    switch (failure->kind) {
        case platform::FileReadError::Kind::IsDirectory: error = not_regular_reason(true); break;
        case platform::FileReadError::Kind::NotRegularFile: error = not_regular_reason(false); break;
        case platform::FileReadError::Kind::System: error = file_error_reason(failure->code); break;
    }
    return false;
}

// Thrown from the parser callback to stop at the first level that is too deep.
struct TooDeep {};

// Length of the well-formed UTF-8 sequence at text[i] (1 to 4), 0 if it is not one: no stray
// continuation bytes, no overlong forms, no surrogates, nothing above U+10FFFF.
std::size_t utf8_sequence_length(std::string_view text, std::size_t i) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char b0 = byte(i);
    if (b0 < 0x80) return 1;
    std::size_t n = 0;
    unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        n = 2;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        n = 3;
        if (b0 == 0xE0) lo = 0xA0;
        if (b0 == 0xED) hi = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        n = 4;
        if (b0 == 0xF0) lo = 0x90;
        if (b0 == 0xF4) hi = 0x8F;
    } else {
        return 0;
    }
    if (text.size() - i < n) return 0;
    if (byte(i + 1) < lo || byte(i + 1) > hi) return 0;
    for (std::size_t k = 2; k < n; ++k) {
        if (byte(i + k) < 0x80 || byte(i + k) > 0xBF) return 0;
    }
    return n;
}

// The file's layout: 2 spaces per level, "name": value, {} and [] for empty containers on the
// member's line, characters outside ASCII as themselves, no final line break.
struct Writer {
    std::string& out;

    void newline(int level) {
        out += platform::NATIVE_LINE_BREAK;
        out.append(static_cast<std::size_t>(level) * 2, ' ');
    }

    void string(const std::string& text) {
        static constexpr char HEX[] = "0123456789abcdef";
        out += '"';
        const std::string_view view(text);
        for (std::size_t i = 0; i < view.size();) {
            const auto c = static_cast<unsigned char>(view[i]);
            if (c >= 0x80) {
                const std::size_t n = utf8_sequence_length(view, i);
                if (n == 0) {
                    throw std::invalid_argument("invalid UTF-8 byte at index " + std::to_string(i) + ": 0x" +
                                                HEX[c >> 4] + HEX[c & 0xF]);
                }
                out.append(view.substr(i, n));
                i += n;
                continue;
            }
            switch (c) {
                case '"': out += "\\\""; break;
                case '\\': out += "\\\\"; break;
                case '\b': out += "\\b"; break;
                case '\f': out += "\\f"; break;
                case '\n': out += "\\n"; break;
                case '\r': out += "\\r"; break;
                case '\t': out += "\\t"; break;
                default:
                    if (c < 0x20) {
                        out += "\\u00";
                        out += HEX[c >> 4];
                        out += HEX[c & 0xF];
                    } else {
                        out += static_cast<char>(c);
                    }
            }
            ++i;
        }
        out += '"';
    }

    template <typename T>
    void integer(T v) {
        char buf[24];
        const auto result = std::to_chars(buf, buf + sizeof buf, v);
        out.append(buf, result.ptr);
    }

    void number(double v) {
        // JSON has no text for these; they never come from a file, and null keeps it readable.
        if (!std::isfinite(v)) {
            out += "null";
            return;
        }
        char buf[32];
        const auto result = std::to_chars(buf, buf + sizeof buf, v);  // shortest round trip
        const std::string_view text(buf, static_cast<std::size_t>(result.ptr - buf));
        out += text;
        // A double stays a double when read back: 1 is written 1.0.
        if (text.find_first_of(".e") == std::string_view::npos) out += ".0";
    }

    // level: how many containers enclose v. The recursion is bounded by MAX_CONFIG_DEPTH.
    void value(const ConfigDocument& v, int level) {
        using nlohmann::json;
        switch (v.type()) {
            case json::value_t::object: {
                check_depth(level);
                const auto& members = v.get_ref<const ConfigDocument::object_t&>();
                if (members.empty()) {
                    out += "{}";
                    return;
                }
                out += '{';
                bool first = true;
                for (const auto& [name, member] : members) {
                    if (!first) out += ',';
                    first = false;
                    newline(level + 1);
                    string(name);
                    out += ": ";
                    value(member, level + 1);
                }
                newline(level);
                out += '}';
                return;
            }
            case json::value_t::array: {
                check_depth(level);
                const auto& items = v.get_ref<const ConfigDocument::array_t&>();
                if (items.empty()) {
                    out += "[]";
                    return;
                }
                out += '[';
                bool first = true;
                for (const auto& item : items) {
                    if (!first) out += ',';
                    first = false;
                    newline(level + 1);
                    value(item, level + 1);
                }
                newline(level);
                out += ']';
                return;
            }
            case json::value_t::string: string(v.get_ref<const std::string&>()); return;
            case json::value_t::boolean: out += v.get<bool>() ? "true" : "false"; return;
            case json::value_t::number_integer: integer(v.get<std::int64_t>()); return;
            case json::value_t::number_unsigned: integer(v.get<std::uint64_t>()); return;
            case json::value_t::number_float: number(v.get<double>()); return;
            case json::value_t::null: out += "null"; return;
            case json::value_t::binary:
            case json::value_t::discarded: break;
        }
        throw std::invalid_argument("value of a kind that JSON text cannot hold");
    }

    static void check_depth(int level) {
        if (level >= MAX_CONFIG_DEPTH) {
            throw std::invalid_argument("nested deeper than " + std::to_string(MAX_CONFIG_DEPTH) + " levels");
        }
    }
};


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
        return LoadResult{new_config_document(), "无法访问配置文件：" + file_error_reason(ec), {}};
    }
    if (!fs::exists(status)) return LoadResult{new_config_document(), std::nullopt, {}};

    std::string text;
    std::string error;
    if (!read_file(path, text, error)) return unusable(path, "无法读取配置文件：" + error);

    ConfigDocument doc;
    // The parser keeps no call stack per level, but the library's other routines (copying,
    // comparing, its own writer) recurse: a document is refused before it gets that deep.
    const ConfigDocument::parser_callback_t depth_guard = [](int depth, nlohmann::json::parse_event_t event,
                                                             ConfigDocument&) {
        if ((event == nlohmann::json::parse_event_t::object_start ||
             event == nlohmann::json::parse_event_t::array_start) &&
            depth >= MAX_CONFIG_DEPTH) {
            throw TooDeep{};
        }
        return true;
    };
    try {
        doc = ConfigDocument::parse(text, depth_guard);
    } catch (const TooDeep&) {
        return unusable(path, "配置文件嵌套过深（超过 " + std::to_string(MAX_CONFIG_DEPTH) + " 层）");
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
    std::string text;
    Writer{text}.value(document, 0);
    return text;
}

SaveResult save_config(const ConfigDocument& document) { return save_config(document, get_config_path()); }

SaveResult save_config(const ConfigDocument& document, const fs::path& path) {
    std::string bytes;
    try {
        bytes = serialize_config(document);
    } catch (const std::invalid_argument& e) {
        return SaveResult{false, std::string("配置内容无法写成 JSON：") + e.what()};
    }

    // A config.json that is a symlink stays one: the file it points at is replaced instead, in
    // its own folder (a rename cannot cross file systems). A dangling link is replaced itself.
    fs::path target = path;
    std::error_code link_ec;
    if (fs::is_symlink(fs::symlink_status(path, link_ec))) {
        fs::path resolved = fs::canonical(path, link_ec);
        if (!link_ec) target = std::move(resolved);
    }

    const auto failure = platform::replace_file(target, bytes);
    if (!failure) return SaveResult{true, {}};
    switch (failure->step) {
        case platform::FileReplaceError::Step::CreateTemporary: {
            const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
            return SaveResult{false, "无法在 " + utf8_path(folder) + " 创建临时文件：" + file_error_reason(failure->code)};
        }
        case platform::FileReplaceError::Step::Write:
            return SaveResult{false, "写入配置文件失败：" + file_error_reason(failure->code)};
        case platform::FileReplaceError::Step::Replace:
            break;
    }
    return SaveResult{false, "无法替换配置文件 " + utf8_path(target) + "：" + file_error_reason(failure->code)};
}

}  // namespace lumivane

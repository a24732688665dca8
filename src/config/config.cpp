#include "config/config.h"
#include "config/save_reasons.h"

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cmath>
#include <stdexcept>
#include <string_view>
#include <system_error>
#include <unordered_set>
#include <vector>

#include "platform/files.h"
#include "platform/platform.h"
#include "platform/user_dirs.h"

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
        case platform::FileReadError::Kind::IsDirectory:
            error = not_regular_reason(true);
            break;
        case platform::FileReadError::Kind::NotRegularFile:
            error = not_regular_reason(false);
            break;
        case platform::FileReadError::Kind::System:
            error = file_error_reason(failure->code);
            break;
    }
    return false;
}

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

// The text the writer gives a finite double: the shortest that reads back as the same double, with
// ".0" on whole values, so that a double stays a double when read back.
std::string double_text(double v) {
    char buf[32];
    const auto result = std::to_chars(buf, buf + sizeof buf, v);
    std::string text(buf, result.ptr);
    if (text.find_first_of(".e") == std::string::npos) text += ".0";
    return text;
}

// Builds the document as the library's own parser would, except that: a number whose text the
// writer would not give back keeps its text (NUMBER_TEXT_SUBTYPE); a member name that an object
// already has stops the parse (the library would keep the last copy and silently drop the
// others); and nesting deeper than MAX_CONFIG_DEPTH stops it before the library's recursive
// routines could run out of stack.
class DocumentBuilder final : public nlohmann::json_sax<ConfigDocument> {
public:
    explicit DocumentBuilder(ConfigDocument& root) : root_(root) {}

    std::string error;      // the parser's message
    std::string duplicate;  // a repeated member name
    bool too_deep = false;

    bool null() override { return put(nullptr); }
    bool boolean(bool v) override { return put(v); }
    bool number_integer(number_integer_t v) override { return put(v); }
    bool number_unsigned(number_unsigned_t v) override { return put(v); }
    bool number_float(number_float_t v, const string_t& text) override {
        if (std::isfinite(v) && double_text(v) == text) return put(v);
        return put(
            ConfigDocument::binary(std::vector<std::uint8_t>(text.begin(), text.end()), NUMBER_TEXT_SUBTYPE));
    }
    bool string(string_t& v) override { return put(v); }
    bool binary(binary_t&) override { return false; }  // JSON text has none
    bool start_object(std::size_t) override {
        if (!deeper()) return false;
        open_.push_back(place(ConfigDocument::object()));
        names_.emplace_back();
        return true;
    }
    bool key(string_t& name) override {
        if (!names_.back().insert(name).second) {
            duplicate = name;
            return false;
        }
        member_ = &(*open_.back())[name];
        return true;
    }
    bool end_object() override {
        open_.pop_back();
        names_.pop_back();
        return true;
    }
    bool start_array(std::size_t) override {
        if (!deeper()) return false;
        open_.push_back(place(ConfigDocument::array()));
        names_.emplace_back();
        return true;
    }
    bool end_array() override {
        open_.pop_back();
        names_.pop_back();
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) override {
        error = e.what();
        return false;
    }

private:
    bool deeper() {
        if (open_.size() < static_cast<std::size_t>(MAX_CONFIG_DEPTH)) return true;
        too_deep = true;
        return false;
    }
    template <class V>
    bool put(V&& v) {
        place(ConfigDocument(std::forward<V>(v)));
        return true;
    }
    // Where the next value goes: the root, the open array's end, or the member just named. The
    // containers on the stack stay where they are: their parents grow only once they are closed.
    ConfigDocument* place(ConfigDocument&& v) {
        if (open_.empty()) {
            root_ = std::move(v);
            return &root_;
        }
        ConfigDocument& parent = *open_.back();
        if (parent.is_array()) {
            parent.push_back(std::move(v));
            return &parent.back();
        }
        *member_ = std::move(v);
        return member_;
    }

    ConfigDocument& root_;
    std::vector<ConfigDocument*> open_;
    std::vector<std::unordered_set<std::string>> names_;
    ConfigDocument* member_ = nullptr;
};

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
                case '"':
                    out += "\\\"";
                    break;
                case '\\':
                    out += "\\\\";
                    break;
                case '\b':
                    out += "\\b";
                    break;
                case '\f':
                    out += "\\f";
                    break;
                case '\n':
                    out += "\\n";
                    break;
                case '\r':
                    out += "\\r";
                    break;
                case '\t':
                    out += "\\t";
                    break;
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
        out += double_text(v);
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
            case json::value_t::string:
                string(v.get_ref<const std::string&>());
                return;
            case json::value_t::boolean:
                out += v.get<bool>() ? "true" : "false";
                return;
            case json::value_t::number_integer:
                integer(v.get<std::int64_t>());
                return;
            case json::value_t::number_unsigned:
                integer(v.get<std::uint64_t>());
                return;
            case json::value_t::number_float:
                number(v.get<double>());
                return;
            case json::value_t::null:
                out += "null";
                return;
            case json::value_t::binary: {
                // A number read from the file, as it was written there.
                const auto& held = v.get_binary();
                if (!held.has_subtype() || held.subtype() != NUMBER_TEXT_SUBTYPE) break;
                out.append(held.begin(), held.end());
                return;
            }
            case json::value_t::discarded:
                break;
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

std::optional<double> number_value(const ConfigDocument& value) {
    if (value.is_number()) return value.get<double>();
    if (!value.is_binary()) return std::nullopt;
    const auto& held = value.get_binary();
    if (!held.has_subtype() || held.subtype() != NUMBER_TEXT_SUBTYPE) return std::nullopt;
    const std::string text(held.begin(), held.end());
    char* end = nullptr;
    errno = 0;
    const double v = std::strtod(text.c_str(), &end);
    if (end == text.c_str()) return std::nullopt;
    return v;
}

ConfigDocument new_config_document() {
    ConfigDocument doc = ConfigDocument::object();
    doc["profiles"] = ConfigDocument::object();
    doc["hotkeys"] = ConfigDocument::object();
    doc["last_profile"] = nullptr;
    return doc;
}

fs::path choose_config_path(const fs::path& exe_dir, const fs::path& user_config_dir) {
    const fs::path beside = exe_dir / "config.json";
    std::error_code ec;
    const bool installed = fs::exists(exe_dir / INSTALLED_MARKER, ec);
    if (!installed && (fs::exists(fs::symlink_status(beside, ec)) || platform::can_create_files_in(exe_dir)))
        return beside;
    // Nowhere else to go: the save will say why the executable's folder cannot take the file.
    if (user_config_dir.empty()) return beside;
    const fs::path folder = user_config_dir / "lumivane";
    // Made now, with the user's rights, so that the first save finds it.
    fs::create_directories(folder, ec);
    return folder / "config.json";
}

fs::path get_config_path() {
    const fs::path exe = platform::executable_path();
    // Without a known executable the working folder is the only sensible place left.
    if (exe.empty()) return fs::path("config.json");
    return choose_config_path(exe.parent_path(), platform::user_config_dir());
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
    DocumentBuilder builder(doc);
    if (!ConfigDocument::sax_parse(text, &builder)) {
        if (builder.too_deep) {
            return unusable(path, "配置文件嵌套过深（超过 " + std::to_string(MAX_CONFIG_DEPTH) + " 层）");
        }
        if (!builder.duplicate.empty()) {
            return unusable(path, "配置文件中同一对象有重名的成员 \"" + builder.duplicate + "\"");
        }
        return unusable(path, "配置文件不是有效的 JSON：" + builder.error);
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
    return save_config_text(bytes, path);
}

SaveResult save_config_text(std::string_view bytes, const fs::path& path) {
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
            return SaveResult{
                false, "无法在 " + utf8_path(folder) + " 创建临时文件：" + file_error_reason(failure->code)};
        }
        case platform::FileReplaceError::Step::Write:
            return SaveResult{false, "写入配置文件失败：" + file_error_reason(failure->code)};
        case platform::FileReplaceError::Step::ReadOnly:
            return SaveResult{false, "配置文件 " + utf8_path(target) + " 是只读的，未替换：" +
                                         file_error_reason(failure->code)};
        case platform::FileReplaceError::Step::KeepOwner:
            return SaveResult{false, "无法保留配置文件 " + utf8_path(target) + " 的所有者和组：" +
                                         file_error_reason(failure->code)};
        case platform::FileReplaceError::Step::Replace:
            break;
    }
    return SaveResult{false,
                      "无法替换配置文件 " + utf8_path(target) + "：" + file_error_reason(failure->code)};
}

}  // namespace lumivane

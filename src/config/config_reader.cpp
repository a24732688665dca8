// Reading config.json: the parse (member order, numbers' own text, repeated names and nesting
// refused), and an unusable file kept aside with a reason for the user.

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <string_view>
#include <system_error>
#include <thread>
#include <unordered_set>
#include <vector>

#include "config/config.h"
#include "config/number_text.h"
#include "config/save_reasons.h"
#include "platform/files.h"

namespace fs = std::filesystem;

namespace lumivane {

namespace {

// Moves an unusable file aside under the first free name of <name>.bad, <name>.bad.1, ...
// so that an earlier kept file is never overwritten either. When the file itself cannot be moved
// (another program has it open without sharing deletion), what was read of it is copied there
// byte for byte, and the file may then be replaced. Empty: kept nowhere.
fs::path keep_aside(const fs::path& path, const std::optional<std::string>& bytes,
                    const ConfigFileAccess& files) {
    for (int n = 0; n < 1000; ++n) {
        fs::path target = path;
        target += n == 0 ? std::string(".bad") : ".bad." + std::to_string(n);
        std::error_code ec;
        if (fs::exists(fs::symlink_status(target, ec))) continue;
        if (!files.rename(path, target)) return target;
        if (bytes && files.write_copy(target, *bytes)) return target;
        return {};
    }
    return {};
}

LoadResult damaged(const fs::path& path, std::string reason, const std::optional<std::string>& bytes,
                   const ConfigFileAccess& files) {
    LoadResult result;
    result.document = new_config_document();
    result.outcome = LoadOutcome::Damaged;
    result.kept_as = keep_aside(path, bytes, files);
    result.warning = std::move(reason);
    return result;
}

LoadResult unread(std::string reason, bool held) {
    LoadResult result;
    result.document = new_config_document();
    result.outcome = LoadOutcome::Unread;
    result.warning = std::move(reason);
    result.held = held;
    return result;
}

// Why a path that is not a regular file cannot be read as one: reading would give nothing from a
// folder, block on a FIFO until some writer comes, and never end on a device.
std::string not_regular_reason(bool is_directory) {
    return is_directory ? file_error_reason(EISDIR) : std::string("不是普通文件");
}

// Where the parser stopped, as a person counts: line and column of the byte it stopped at.
std::string place_text(std::string_view text, std::size_t position) {
    const std::size_t at = std::min(position == 0 ? 0 : position - 1, text.size());
    const std::string_view before = text.substr(0, at);
    const std::size_t line = 1 + static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n'));
    const std::size_t line_start = before.rfind('\n');
    const std::size_t column = at - (line_start == std::string_view::npos ? 0 : line_start + 1) + 1;
    return "第 " + std::to_string(line) + " 行第 " + std::to_string(column) + " 列";
}

// The parser's finding in a few words: its own message is long, English and quotes the file.
std::string parse_error_reason(std::string_view text, std::size_t position, std::string_view message) {
    if (text.find_first_not_of(" \t\r\n") == std::string_view::npos) return "文件是空的";
    const auto says = [message](std::string_view words) {
        return message.find(words) != std::string_view::npos;
    };
    std::string_view what = "语法错误";
    if (says("unexpected end of input")) {
        what = "内容不完整（文件意外结束）";
    } else if (says("ill-formed UTF-8")) {
        what = "含有无效的 UTF-8 字符";
    } else if (says("control character")) {
        what = "文本中有未转义的控制字符";
    } else if (says("expected end of input")) {
        what = "结尾多出了内容";
    }
    return place_text(text, position) + "：" + std::string(what);
}

}  // namespace

ConfigFileAccess system_config_files() {
    ConfigFileAccess files;
    files.read = [](const fs::path& path, std::string& out) { return platform::read_whole_file(path, out); };
    files.rename = [](const fs::path& from, const fs::path& to) {
        std::error_code ec;
        fs::rename(from, to, ec);
        return ec;
    };
    files.write_copy = [](const fs::path& path, std::string_view bytes) {
        return !platform::replace_file(path, bytes);
    };
    files.pause = [](std::chrono::milliseconds ms) { std::this_thread::sleep_for(ms); };
    using std::chrono::milliseconds;
    files.held_pauses = {milliseconds(10),  milliseconds(20),  milliseconds(40),  milliseconds(80),
                         milliseconds(150), milliseconds(200), milliseconds(250), milliseconds(250)};
    return files;
}

namespace {

// Builds the document as the library's own parser would, except that: a number whose text the
// writer would not give back keeps its text (NUMBER_TEXT_SUBTYPE); a member name that an object
// already has stops the parse (the library would keep the last copy and silently drop the
// others); and nesting deeper than MAX_CONFIG_DEPTH stops it before the library's recursive
// routines could run out of stack.
class DocumentBuilder final : public nlohmann::json_sax<ConfigDocument> {
public:
    explicit DocumentBuilder(ConfigDocument& root) : root_(root) {}

    std::string error;         // the parser's message
    std::size_t error_at = 0;  // and the byte count it had read
    std::string duplicate;     // a repeated member name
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
    bool parse_error(std::size_t position, const std::string&,
                     const nlohmann::detail::exception& e) override {
        error = e.what();
        error_at = position;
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

LoadResult load_config() { return load_config(get_config_path()); }

namespace {

// Why a file there could not be read, for the user.
std::string read_failure_reason(const platform::FileReadError& failure) {
    if (failure.kind == platform::FileReadError::Kind::Held) return "被其他程序占用";
    return file_error_reason(failure.code);
}

}  // namespace

LoadResult load_config(const fs::path& path, const ConfigFileAccess& files) {
    std::error_code ec;
    const auto status = fs::symlink_status(path, ec);
    if (ec && ec != std::errc::no_such_file_or_directory) {
        return unread("无法访问：" + file_error_reason(ec), false);
    }
    if (!fs::exists(status)) return LoadResult{new_config_document(), std::nullopt, {}, LoadOutcome::NoFile};

    std::string text;
    std::optional<platform::FileReadError> failure = files.read(path, text);
    for (std::size_t i = 0;
         failure && failure->kind == platform::FileReadError::Kind::Held && i < files.held_pauses.size();
         ++i) {
        files.pause(files.held_pauses[i]);
        failure = files.read(path, text);
    }
    if (failure) {
        switch (failure->kind) {
            // Nothing that could hold a document: kept aside as it is.
            case platform::FileReadError::Kind::IsDirectory:
            case platform::FileReadError::Kind::NotRegularFile:
                return damaged(
                    path, not_regular_reason(failure->kind == platform::FileReadError::Kind::IsDirectory),
                    std::nullopt, files);
            case platform::FileReadError::Kind::Held:
            case platform::FileReadError::Kind::System:
                return unread(read_failure_reason(*failure),
                              failure->kind == platform::FileReadError::Kind::Held);
        }
    }

    ConfigDocument doc;
    DocumentBuilder builder(doc);
    if (!ConfigDocument::sax_parse(text, &builder)) {
        if (builder.too_deep) {
            return damaged(path, "嵌套过深（超过 " + std::to_string(MAX_CONFIG_DEPTH) + " 层）", text, files);
        }
        if (!builder.duplicate.empty()) {
            return damaged(path, "同一对象中有重名的成员 \"" + builder.duplicate + "\"", text, files);
        }
        return damaged(path, parse_error_reason(text, builder.error_at, builder.error), text, files);
    }
    if (!doc.is_object()) return damaged(path, "顶层不是对象", text, files);
    for (const char* member : {"profiles", "hotkeys"}) {
        auto it = doc.find(member);
        if (it != doc.end() && !it->is_object()) {
            return damaged(path, std::string("\"") + member + "\" 不是对象", text, files);
        }
    }
    return LoadResult{std::move(doc), std::nullopt, {}, LoadOutcome::Read};
}

LoadResult read_config(const fs::path& path) {
    ConfigFileAccess look_only = system_config_files();
    look_only.rename = [](const fs::path&, const fs::path&) {
        return std::make_error_code(std::errc::operation_not_permitted);
    };
    look_only.write_copy = [](const fs::path&, std::string_view) { return false; };
    return load_config(path, look_only);
}

}  // namespace lumivane

// Reading config.json: the parse (member order, numbers' own text, repeated names and nesting
// refused), and an unusable file kept aside with a reason for the user.

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <string_view>
#include <system_error>
#include <unordered_set>
#include <vector>

#include "config/config.h"
#include "config/number_text.h"
#include "config/save_reasons.h"
#include "platform/files.h"

namespace fs = std::filesystem;

namespace lumivane {

namespace {

std::string errno_text(int err) { return file_error_reason(err); }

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

// Left where it is here: load_config moves it aside, read_config does not.
LoadResult unusable(const fs::path&, std::string reason) {
    LoadResult result;
    result.document = new_config_document();
    result.warning = std::move(reason);
    result.unusable = true;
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

LoadResult load_config(const fs::path& path) {
    LoadResult result = read_config(path);
    if (result.unusable) {
        result.kept_as = keep_aside(path);
        if (result.kept_as.empty()) *result.warning += "（无法另存原文件，下次保存将覆盖它）";
    }
    return result;
}

LoadResult read_config(const fs::path& path) {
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

}  // namespace lumivane

// Saving config.json: serialised, then replaced atomically (a link of the user's own kept), with a reason for
// the user on failure.

#include <stdexcept>
#include <system_error>
#include <vector>

#include "config/config.h"
#include "config/save_reasons.h"
#include "platform/files.h"

namespace fs = std::filesystem;

namespace lumivane {

namespace {

std::string utf8_path(const fs::path& p) {
    const auto u8 = p.u8string();
    return std::string(u8.begin(), u8.end());
}

}  // namespace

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
    // A config.json that is a symlink stays one: the file it points at is replaced instead, when
    // the link and that file are the user's own (replace_file checks it at each save).
    const auto failure = platform::replace_file(path, bytes);
    if (!failure) return SaveResult{true, {}};
    const fs::path target = failure->file.empty() ? path : failure->file;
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
        case platform::FileReplaceError::Step::ForeignLink:
            return SaveResult{false,
                              "配置文件 " + utf8_path(path) + " 是指向 " + utf8_path(target) +
                                  " 的符号链接，但链接或它指向的文件不属于当前用户（或在保存时被换掉），"
                                  "为安全起见未写入"};
        case platform::FileReplaceError::Step::Replace:
            break;
    }
    return SaveResult{false,
                      "无法替换配置文件 " + utf8_path(target) + "：" + file_error_reason(failure->code)};
}

bool is_save_temporary_name(const fs::path& candidate, const fs::path& target_name) {
    // Compared in the system's own characters: a name that is not valid text stays comparable.
    fs::path prefix(".");
    prefix += target_name;
    prefix += ".tmp-";
    const fs::path::string_type& name = candidate.native();
    const fs::path::string_type& start = prefix.native();
    if (target_name.empty() || name.size() <= start.size() || name.compare(0, start.size(), start) != 0)
        return false;
    // The process number, a dash, the counter: both plain decimal digits.
    auto digit = [](auto ch) { return ch >= '0' && ch <= '9'; };
    std::size_t at = start.size();
    const std::size_t pid_begin = at;
    while (at < name.size() && digit(name[at])) ++at;
    if (at == pid_begin || at == name.size() || name[at] != '-') return false;
    const std::size_t counter_begin = ++at;
    while (at < name.size() && digit(name[at])) ++at;
    return at > counter_begin && at == name.size();
}

std::vector<fs::path> remove_save_leftovers(const fs::path& config_path, fs::file_time_type started) {
    std::vector<fs::path> removed;
    std::vector<fs::path> files{config_path};
    std::error_code ec;
    // A link of the user's own is saved through: its file's folder holds the temporaries then.
    if (fs::is_symlink(fs::symlink_status(config_path, ec))) {
        const fs::path linked = fs::weakly_canonical(config_path, ec);
        if (!ec && linked != config_path) files.push_back(linked);
    }
    for (const fs::path& file : files) {
        const fs::path folder = file.has_parent_path() ? file.parent_path() : fs::path(".");
        const fs::path name = file.filename();
        std::vector<fs::path> found;
        for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
            if (is_save_temporary_name(it->path().filename(), name)) found.push_back(it->path());
        }
        for (const fs::path& candidate : found) {
            if (platform::remove_own_file_older_than(candidate, started)) removed.push_back(candidate);
        }
    }
    return removed;
}

}  // namespace lumivane

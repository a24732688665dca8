// Saving config.json: serialised, then replaced atomically (a link of the user's own kept), with a reason for
// the user on failure.

#include <stdexcept>
#include <system_error>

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

}  // namespace lumivane

/*
 * Turns a failed file operation's error into text for the user; an errno value is first wrapped as
 * an error_code, so both overloads share one table of causes.
 */
#include "config/save_reasons.h"

#include "platform/files.h"

namespace lumivane {

std::string file_error_reason(const std::error_code& ec) {
    // The portable condition lets one comparison cover codes from differing categories.
    const std::error_condition cond = ec.default_error_condition();
    if (cond == std::errc::permission_denied || cond == std::errc::operation_not_permitted) return "没有权限";
    if (cond == std::errc::no_space_on_device) return "磁盘空间不足";
    if (cond == std::errc::read_only_file_system) return "文件系统是只读的";
    if (cond == std::errc::is_a_directory) return "同名的文件夹挡住了它";
    return platform::error_text(ec);
}

std::string file_error_reason(int err) {
    return file_error_reason(std::error_code(err, std::generic_category()));
}

}  // namespace lumivane

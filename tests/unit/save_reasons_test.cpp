// Why a save failed, in the user's language: the common causes in Chinese, the rest as the
// system words them.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>

#include "config/config.h"
#include "config/save_reasons.h"

namespace lumivane {
namespace {

namespace fs = std::filesystem;

TEST(SaveReasons, CommonCausesAreChineseAndTheRestTheSystemsText) {
    struct Case {
        int err;
        const char* text;
    };
    const Case cases[] = {
        {EACCES, "没有权限"},
        {EPERM, "没有权限"},
        {ENOSPC, "磁盘空间不足"},
        {EROFS, "文件系统是只读的"},
        {EISDIR, "同名的文件夹挡住了它"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(file_error_reason(c.err), c.text) << c.err;
        // The same from the file-system library's error codes, whatever their category.
        EXPECT_EQ(file_error_reason(std::make_error_code(static_cast<std::errc>(c.err))), c.text) << c.err;
        EXPECT_EQ(file_error_reason(std::error_code(c.err, std::system_category())), c.text) << c.err;
    }
    EXPECT_EQ(file_error_reason(EIO), std::generic_category().message(EIO));
    EXPECT_EQ(file_error_reason(ENAMETOOLONG), std::generic_category().message(ENAMETOOLONG));
}

TEST(SaveReasons, AFolderInTheWayOfTheFileIsNamedInChinese) {
    const fs::path dir = fs::temp_directory_path() / ("lumivane-reasons-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir / "config.json");
    std::ofstream(dir / "config.json" / "keep") << "x";
    const SaveResult r = save_config(new_config_document(), dir / "config.json");
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.error.find("同名的文件夹挡住了它"), std::string::npos) << r.error;
    EXPECT_EQ(r.error.find("Is a directory"), std::string::npos) << r.error;
    fs::remove_all(dir);
}

}  // namespace
}  // namespace lumivane

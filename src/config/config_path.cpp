// Where config.json lives: beside the executable, or in the user's configuration folder.

#include <system_error>

#include "config/config.h"
#include "platform/files.h"
#include "platform/platform.h"
#include "platform/user_dirs.h"

namespace fs = std::filesystem;

namespace lumivane {

fs::path choose_config_path(const fs::path& exe_dir, const fs::path& user_config_dir) {
    const fs::path beside = exe_dir / "config.json";
    std::error_code ec;
    const bool installed = fs::exists(exe_dir / INSTALLED_MARKER, ec);
    const bool beside_exists = fs::exists(fs::symlink_status(beside, ec));
    // A folder that takes no files cannot be saved in, nor locked, whatever it holds (a config.json
    // left by one elevated run in a system folder, say).
    if (!installed && platform::can_create_files_in(exe_dir)) return beside;
    // Nowhere else to go: the save will say why the executable's folder cannot take the file.
    if (user_config_dir.empty()) return beside;
    const fs::path folder = user_config_dir / "lumivane";
    const fs::path own = folder / "config.json";
    // Made now, with the user's rights, so that the first save finds it.
    fs::create_directories(folder, ec);
    // The first start here goes on from the copy beside the executable, which stays as it was.
    std::string bytes;
    if (!installed && beside_exists && !fs::exists(fs::symlink_status(own, ec)) &&
        !platform::read_whole_file(beside, bytes)) {
        (void)platform::replace_file(own, bytes);
    }
    return own;
}

fs::path get_config_path() {
    const fs::path exe = platform::executable_path();
    // Without a known executable the working folder is the only sensible place left.
    if (exe.empty()) return fs::path("config.json");
    return choose_config_path(exe.parent_path(), platform::user_config_dir());
}

}  // namespace lumivane

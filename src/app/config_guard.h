#pragma once

// Keeps a config.json that could not be read at start (held by another program, no permission,
// an I/O error), or that was damaged and could not be kept aside, from being overwritten: its
// profiles are in it. Saves wait until the file is read at last, kept aside, or gone; it is
// looked at again before every save and every few seconds. Once it reads, its document is taken
// in and the user is told.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "app/status_level.h"
#include "config/config.h"
#include "tk/tk.h"

namespace lumivane {

class ConfigGuard {
public:
    struct Hooks {
        std::function<void(ConfigDocument)> adopt;                    // the file's document replaces ours
        std::function<void(const std::string&, StatusLevel)> report;  // the status line
        std::function<void(const std::string&)> warn;                 // a box
    };

    static constexpr int LOOK_AGAIN_MS = 3000;

    // `files`: how the file is read (its retries while held are not used here: a look must not
    // keep the window waiting).
    ConfigGuard(tk::Interp& tk, std::filesystem::path path, Hooks hooks,
                ConfigFileAccess files = system_config_files());
    ~ConfigGuard();
    ConfigGuard(const ConfigGuard&) = delete;
    ConfigGuard& operator=(const ConfigGuard&) = delete;

    // What the start found. When saves must wait, the looks begin.
    void started_with(const LoadResult& loaded);
    // True while saves wait.
    bool holding() const { return waiting_.has_value(); }
    // Before a save: none when it may go ahead. Otherwise why not, for the caller to tell the
    // user. The file is looked at once more first; one that reads now is taken in as soon as the
    // caller is done (its document replaces ours, and the save is refused all the same: what it
    // would write has not the file's profiles).
    std::optional<std::string> refusal();

private:
    enum class Trigger { Timer, Save };
    // One read of the file and what follows from it; true when saves may go ahead.
    bool look_again(Trigger trigger);
    void schedule();

    tk::Interp& tk_;
    std::filesystem::path path_;
    Hooks hooks_;
    ConfigFileAccess files_;
    std::optional<LoadResult> waiting_;  // the last finding while saves wait
    bool refused_ = false;               // a save was refused meanwhile
    std::optional<std::uint64_t> timer_;
    std::optional<std::uint64_t> taking_in_;
};

}  // namespace lumivane

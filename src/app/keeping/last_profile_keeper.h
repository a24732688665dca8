#pragma once

// Keeps config.json's record of the profile applied last ("last_profile" and the displays that
// still hold it) true while the user changes displays in the window: a reset or a slider takes a
// display out, and the file is written when that changes what the next session's start would put
// back, so it says the truth after a crash too. A drag changes the record once, at its first
// motion; the write waits until the pointer lets go, so a drag costs no save. UI thread only.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/panel_host.h"
#include "config/profile_store.h"
#include "gamma/monitor_settings.h"
#include "tk/tk.h"

namespace lumivane {

class LastProfileKeeper {
public:
    // How soon a change made by a slider is written, and looked at again while the pointer
    // still holds one.
    static constexpr int QUIET_MS = 300;

    // `busy`: a slider is held by the pointer.
    LastProfileKeeper(tk::Interp& tk, PanelHost& host, ProfileStore& store, std::function<bool()> busy);
    ~LastProfileKeeper();
    LastProfileKeeper(const LastProfileKeeper&) = delete;
    LastProfileKeeper& operator=(const LastProfileKeeper&) = delete;

    // The displays' settings were changed other than by a profile. `moving`: by a slider or a
    // key, more of the same may follow at once; the write then waits for a quiet moment.
    void changed(const std::vector<std::string>& devices, bool moving);
    // The settings of `from` were copied onto `to`.
    void copied(const std::string& from, const std::vector<std::string>& to, const MonitorSettings& settings);
    // A change not written yet goes to the disk now (the quit routine). Touches no window.
    void write_now();
    // A change is waiting to be written.
    bool waiting() const { return waiting_; }

private:
    void write_when_quiet();

    tk::Interp& tk_;
    PanelHost& host_;
    ProfileStore& store_;
    std::function<bool()> busy_;
    bool waiting_ = false;
    std::uint64_t timer_ = 0;
};

}  // namespace lumivane

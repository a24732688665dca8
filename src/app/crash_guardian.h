#pragma once

// The crash guardian's work, in a process of its own (guardian_main.cpp): it reads every active
// display's start ramp itself, tells Lumivane it is ready, and waits for Lumivane to end. When
// Lumivane ends without saying that its quit routine is done (a kill, a crash, a lost display
// connection), it writes every start ramp back at once; after a clean quit it writes nothing.
// When the display system is gone it ends quietly.

#include <memory>
#include <string>
#include <vector>

#include "platform/gamma_ramp.h"
#include "platform/guardian_link.h"
#include "platform/platform.h"

namespace lumivane {

// The ramp in force on every active display that could be opened and read.
class StartRamps {
public:
    static StartRamps read(platform::Platform& platform);
    // Writes every start ramp back, each to its display as it is now; stops at a lost
    // connection. Returns how many were applied.
    int restore();
    std::size_t size() const { return entries_.size(); }

private:
    struct Entry {
        std::string device_name;
        std::unique_ptr<platform::GammaDevice> device;
        GammaRamp ramp;
    };
    std::vector<Entry> entries_;
};

// The whole guardian: read, ready, wait, and restore if Lumivane died. Returns the exit status.
int run_crash_guardian(platform::Platform& platform, platform::GuardedProcess& link);

}  // namespace lumivane

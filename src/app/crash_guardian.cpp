#include "app/crash_guardian.h"

#include "gamma/monitor_gamma_controller.h"

namespace lumivane {

StartRamps StartRamps::read(platform::Platform& platform) {
    StartRamps ramps;
    for (const MonitorInfo& info : enumerate_monitors(platform)) {
        Entry entry{info.device_name, platform.open_gamma_device(info.device_name), {}};
        // A display whose ramp cannot be read has nothing to put back; Lumivane's own quit
        // routine writes the neutral ramp there.
        if (!entry.device || !entry.device->get_ramp(entry.ramp)) continue;
        ramps.entries_.push_back(std::move(entry));
    }
    return ramps;
}

int StartRamps::restore() {
    int applied = 0;
    for (Entry& entry : entries_) {
        const platform::RampResult result = entry.device->set_ramp(entry.ramp);
        if (result == platform::RampResult::Disconnected) break;  // the server is gone: nothing to do
        if (result == platform::RampResult::Applied) ++applied;
    }
    return applied;
}

int run_crash_guardian(platform::Platform& platform, platform::GuardedProcess& link) {
    StartRamps ramps = StartRamps::read(platform);
    link.ready();
    if (link.wait_for_end() == platform::GuardedProcess::End::Died) ramps.restore();
    return 0;
}

}  // namespace lumivane

// Converting a 256-entry ramp to a CRTC's own size, as every slider event does on CRTCs with 1024
// or 4096 gamma entries: the conversion table worked out once per size, next to resampling with a
// division per entry (the way it was done before the table), measured in the same run.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <span>
#include <vector>

#include "gamma/monitor_settings.h"
#include "platform/ramp_resample.h"

namespace {

using Clock = std::chrono::steady_clock;
using lumivane::GammaRamp;
using lumivane::platform::NativeRampAdapter;
using lumivane::platform::resample_channel;

// The median of `rounds` timings of `reps` calls each, and the fastest and slowest, in µs a call.
struct Timing {
    double median, low, high;
};

template <class F>
Timing time_calls(F&& f, int reps = 2000, int rounds = 15) {
    std::vector<double> us;
    for (int r = 0; r < rounds; ++r) {
        const auto t0 = Clock::now();
        for (int i = 0; i < reps; ++i) f();
        us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count() / reps);
    }
    std::sort(us.begin(), us.end());
    return {us[us.size() / 2], us.front(), us.back()};
}

volatile std::uint16_t g_sink;

}  // namespace

int main() {
    const GammaRamp ramp = lumivane::compute_gamma_ramp(1.13, 0.87, 1.42, 1.0, 0.93);
    std::printf("ramp conversion, 3 channels of 256 entries to the CRTC's size (us per ramp)\n");
    std::printf("%8s %22s %26s %8s\n", "entries", "table [min..max]", "division/entry [min..max]", "ratio");
    bool ok = true;
    for (const std::size_t n : {std::size_t{256}, std::size_t{1024}, std::size_t{4096}}) {
        NativeRampAdapter adapter(n);
        const Timing table = time_calls([&] { g_sink = adapter.to_native(ramp)[n / 3]; });
        std::vector<std::uint16_t> out(3 * n);
        const std::span<std::uint16_t> all(out);
        const Timing division = time_calls([&] {
            resample_channel(ramp.red, all.subspan(0, n));
            resample_channel(ramp.green, all.subspan(n, n));
            resample_channel(ramp.blue, all.subspan(2 * n, n));
            g_sink = out[n / 3];
        });
        // Same entries both ways, or the figures mean nothing.
        const std::uint16_t* sent = adapter.to_native(ramp);
        ok = ok && std::equal(out.begin(), out.end(), sent);
        std::printf("%8zu %8.2f [%5.2f..%5.2f] %12.2f [%5.2f..%5.2f] %8.2f\n", n, table.median, table.low,
                    table.high, division.median, division.low, division.high, table.median / division.median);
    }
    std::printf("goal: 4096 entries under 10 us (table)\n");
    if (!ok) {
        std::printf("MISMATCH: the table and the division give different entries\n");
        return 1;
    }
    return 0;
}

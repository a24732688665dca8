#pragma once

// Runs the UI thread's event loop in tests until a condition holds or time runs out.

#include <chrono>
#include <functional>

#include "tk/tk.h"

namespace lumivane::testing {

inline bool pump_until(tk::Interp& tk, const std::function<bool()>& done,
                       std::chrono::milliseconds timeout = std::chrono::milliseconds(3000)) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        if (!tk.do_one_event(false)) {
            struct timespec ts {
                0, 2'000'000
            };
            nanosleep(&ts, nullptr);
        }
    }
    return true;
}

// Processes whatever is ready, for about `for_ms`.
inline void pump_for(tk::Interp& tk, int for_ms) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(for_ms);
    pump_until(
        tk, [&] { return std::chrono::steady_clock::now() > deadline; },
        std::chrono::milliseconds(for_ms + 1000));
}

}  // namespace lumivane::testing

#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace lumivane::testing {

// Polls until the condition holds or the time is up; returns the last outcome. What an X server
// or another process does happens in its own time.
inline bool wait_until(const std::function<bool()>& condition,
                       std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (condition()) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

}  // namespace lumivane::testing

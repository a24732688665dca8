#pragma once

// Driving the main window from outside, as a user does: its parts found by their shape in the
// window tree, moved with xdotool on the shared server.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "crtc_ramps.h"
#include "program_copy.h"
#include "wait_until.h"
#include "x_test_environment.h"
#include "x_windows.h"

namespace lumivane::testing {

// The brightness slider: the topmost canvas 28 pixels high of a slider's width.
inline Win brightness_slider(long main_window) {
    Win best;
    for (const Win& w : window_tree(main_window))
        if (w.h == 28 && w.w >= 150 && w.w <= 420 && (best.id == 0 || w.y < best.y)) best = w;
    return best;
}

// The program's main window once it shows; 0 when it does not within a minute.
inline long main_window_of(const Program& program) {
    std::vector<long> found;
    EXPECT_TRUE(
        wait_until([&] { return !(found = visible_main_windows()).empty(); }, std::chrono::seconds(60)))
        << program.log();
    return found.empty() ? 0 : found.front();
}

// Drags the brightness slider from the middle (neutral) far to the left: a dark ramp on the
// selected display.
inline void darken_selected(long main_window) {
    Win slider;
    EXPECT_TRUE(wait_until([&] { return (slider = brightness_slider(main_window)).id != 0; },
                           std::chrono::seconds(10)));
    if (slider.id == 0) return;
    const std::string y = std::to_string(slider.y + slider.h / 2);
    const int from = slider.x + slider.w / 2, to = slider.x + 30;
    EXPECT_EQ(
        server->run({"xdotool", "mousemove", std::to_string(from), y, "mousedown", "1", "mousemove",
                     std::to_string((from + to) / 2), y, "mousemove", std::to_string(to), y, "mouseup", "1"}),
        0);
}

// Starts the program, darkens DUMMY0 through the window and returns the main window's id.
inline long start_and_darken(Program& program, const GammaRamp& start0) {
    const long window = main_window_of(program);
    if (window == 0) return 0;
    darken_selected(window);
    EXPECT_TRUE(wait_until([&] { return ramp_of("DUMMY0") != start0; }, std::chrono::seconds(5)))
        << "the drag changed nothing";
    return window;
}

}  // namespace lumivane::testing

#pragma once

// The main window with its monitor and profile panels, and small ways to drive them the way a
// user does: pointer events on a slider, a choice in the monitor drop-down, the name dialog.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "app/panels/profile_name_dialog.h"
#include "app_fixture.h"

namespace lumivane::testing {

class PanelFixture : public AppFixture {
protected:
    // The app shown and laid out (sliders drawn).
    Lumivane& start() {
        auto& a = make_app();
        update();
        return a;
    }

    // One value of a display's stored settings, as a hand-edited state would have it; no ramp.
    void change_setting(const std::string& device, double MonitorSettings::*field, double value) {
        MonitorSettings settings = app->displays().settings(device);
        settings.*field = value;
        app->displays().store_settings(device, settings);
    }

    ModernSlider& slider(const std::string& key) { return *app->sliders().at(key).slider; }
    std::string chip_text(const std::string& key) { return app->sliders().at(key).label.cget("-text"); }
    std::string chip_color(const std::string& key) {
        return app->sliders().at(key).label.cget("-foreground");
    }

    // The canvas x of a value on a slider (the inverse of what a press there gives).
    double x_of(const std::string& key, double value) {
        auto& s = slider(key);
        auto t = s._track_rect();
        const auto& e = app->sliders().at(key);
        return t.x0 + (value - e.min) / (e.max - e.min) * (t.x1 - t.x0);
    }
    // Press at x0, move through each x of `moves`, release: the events a user's drag produces.
    void drag(const std::string& key, double x0, const std::vector<double>& moves) {
        const std::string path = slider(key).widget().path();
        tk().call("event", "generate", path, "<Button-1>", "-x", static_cast<int>(std::lround(x0)), "-y", 12);
        for (double x : moves)
            tk().call("event", "generate", path, "<B1-Motion>", "-x", static_cast<int>(std::lround(x)), "-y",
                      12);
        tk().call("event", "generate", path, "<ButtonRelease-1>", "-x", 0, "-y", 12);
    }
    // Chooses the n-th entry of the monitor drop-down as a click in its list does: the text is
    // written, then the event is raised.
    void choose_monitor(int n) {
        app->monitor_combo().call("current", n);
        tk().call("event", "generate", app->monitor_combo().path(), "<<ComboboxSelected>>");
    }
    // Saves go to the disk on a thread of their own and report when done: a command's outcome is
    // read once they are.
    std::string status_text() {
        app->finish_saves();
        return app->status_var().get();
    }
    std::string status_color() { return app->status_label().cget("-foreground"); }

    // Presses "保存方案" and runs `act` on the name dialog once it is up. A dialog that `act`
    // leaves open is cancelled after a few seconds, failing the test, so nothing hangs.
    void save_with(const std::function<void(ProfileNameDialog&)>& act) {
        bool acted = false;
        tk().after(0, [&] {
            acted = true;
            ASSERT_NE(probe(*app).profile_dialog(), nullptr);
            update();  // mapped, with the focus: key events reach the entry
            act(*probe(*app).profile_dialog());
        });
        const auto guard = tk().after(4000, [&] {
            if (probe(*app).profile_dialog()) {
                ADD_FAILURE() << "the name dialog was left open";
                probe(*app).profile_dialog()->_on_cancel();
            }
        });
        app->_save_profile();
        tk().after_cancel(guard);
        EXPECT_TRUE(acted);
    }
    // Saves under a typed name, accepted with Return in the entry.
    void save_as(const std::string& typed) {
        save_with([&](ProfileNameDialog& d) {
            d.name_var->set(typed);
            tk().call("event", "generate", d._entry.path(), "<Return>");
        });
    }
    std::string file_text() {
        if (app) app->finish_saves();
        std::ifstream in(config_path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
};

}  // namespace lumivane::testing

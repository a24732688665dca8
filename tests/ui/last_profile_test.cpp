// What the next session's start puts back, as the window changes the displays: config.json's
// last profile and the displays that still hold it, over the fake platform. Each case ends the
// program, starts it anew on the same file and runs the session's start against it.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <functional>
#include <map>

#include "app/remote/remote_requests.h"
#include "config/config.h"
#include "panel_fixture.h"

namespace lumivane {
namespace {

using namespace testing::window_names;
using platform::DisplayEvent;

const MonitorSettings X{0.6, 1.0, 1.0, 1.0, 1.0};
const MonitorSettings Y{0.8, 1.0, 1.3, 1.0, 0.9};
const std::vector<std::string> ALL = {"D1", "D2", "D3"};

class LastProfile : public testing::PanelFixture {
protected:
    void SetUp() override {
        PanelFixture::SetUp();
        for (const char* d : {"D1", "D2", "D3"})
            start_ramps[d] = add_display(d, std::string("Screen ") + d).ramp;
        begin();
    }
    // A first run on a fresh file, the displays at their start ramps: each case of a table
    // begins here.
    void begin() {
        app.reset();
        for (const auto& [d, ramp] : start_ramps) {
            platform.display(d).active = true;
            platform.display(d).ramp = ramp;
            platform.display(d).writes.clear();
        }
        write_config(R"({"profiles": {
            "X": {"brightness": 0.6, "contrast": 1.0, "gamma_r": 1.0, "gamma_g": 1.0, "gamma_b": 1.0},
            "Y": {"brightness": 0.8, "contrast": 1.0, "gamma_r": 1.3, "gamma_g": 1.0, "gamma_b": 0.9}},
            "hotkeys": {}, "last_profile": null})");
    }
    Lumivane& start_keeping() {
        auto& a = start();
        a.start_keeping(nullptr);
        return a;
    }
    void fire(DisplayEvent event) {
        ASSERT_TRUE(platform.fire_display_event(event));
        pump_for(tk(), DisplayKeeper::SETTLE_MS + 100);
    }
    ConfigDocument file_document() { return ConfigDocument::parse(file_text()); }
    // The file's record: the name and the displays.
    std::pair<std::string, std::vector<std::string>> record() {
        const ConfigDocument doc = file_document();
        std::vector<std::string> devices;
        if (doc.contains("last_profile_monitors"))
            for (const auto& d : doc.at("last_profile_monitors")) devices.push_back(d.get<std::string>());
        return {doc.value("last_profile", std::string()), devices};
    }
    unsigned long file_id() {
        app->finish_saves();
        struct stat st {};
        return ::stat(config_path.c_str(), &st) == 0 ? static_cast<unsigned long>(st.st_ino) : 0;
    }
    // The program ends as the user quits it, then the session's start runs on a new one. What each
    // display shows afterwards, by profile ("X", "Y") or "start".
    std::map<std::string, std::string> after_autostart() {
        app->_quit_app();
        app.reset();
        auto& b = start();
        apply_last_profile(b);
        b.finish_saves();
        std::map<std::string, std::string> shown;
        for (const auto& d : ALL) {
            const GammaRamp& ramp = platform.display(d).ramp;
            shown[d] = ramp == compute_gamma_ramp(X)   ? "X"
                       : ramp == compute_gamma_ramp(Y) ? "Y"
                       : ramp == start_ramps.at(d)     ? "start"
                                                       : "other";
        }
        return shown;
    }
    // The n-th display's brightness dragged to about 0.5 by the pointer.
    void drag_brightness(int monitor) {
        choose_monitor(monitor);
        drag("brightness", x_of("brightness", 0.6), {x_of("brightness", 0.55), x_of("brightness", 0.5)});
    }

    std::map<std::string, GammaRamp> start_ramps;
};

TEST_F(LastProfile, TheSessionsStartPutsBackWhatWasInForceAtTheEnd) {
    struct Case {
        const char* what;
        std::function<void(Lumivane&)> steps;
        std::string name;
        std::vector<std::string> devices;
        std::map<std::string, std::string> shown;
    };
    const std::map<std::string, std::string> NOTHING = {{"D1", "start"}, {"D2", "start"}, {"D3", "start"}};
    const Case cases[] = {
        {"applied to all",
         [](Lumivane& a) { a._apply_profile_to("X", ALL); },
         "X",
         ALL,
         {{"D1", "X"}, {"D2", "X"}, {"D3", "X"}}},
        {"all, then one, then every display reset: nothing",
         [](Lumivane& a) {
             a._apply_profile_to("X", ALL);
             a._apply_profile_to("X", {"D1"});
             a._reset_all();
         },
         "X",
         {},
         NOTHING},
        {"one display reset",
         [this](Lumivane& a) {
             a._apply_profile_to("X", ALL);
             choose_monitor(1);
             a._reset_current();
         },
         "X",
         {"D1", "D3"},
         {{"D1", "X"}, {"D2", "start"}, {"D3", "X"}}},
        {"a slider moved on one",
         [this](Lumivane& a) {
             a._apply_profile_to("X", ALL);
             drag_brightness(0);
         },
         "X",
         {"D2", "D3"},
         {{"D1", "start"}, {"D2", "X"}, {"D3", "X"}}},
        {"a value chip put back to its default",
         [this](Lumivane& a) {
             a._apply_profile_to("X", ALL);
             choose_monitor(2);
             // Two presses at one place in quick succession, as Tk takes a double click.
             for (int i = 0; i < 2; ++i) {
                 const std::string chip = a.sliders().at("brightness").label.path();
                 tk().call("event", "generate", chip, "<ButtonPress-1>", "-x", 1, "-y", 1);
                 tk().call("event", "generate", chip, "<ButtonRelease-1>", "-x", 1, "-y", 1);
             }
         },
         "X",
         {"D1", "D2"},
         {{"D1", "X"}, {"D2", "X"}, {"D3", "start"}}},
        {"another profile on one: only the last is remembered",
         [](Lumivane& a) {
             a._apply_profile_to("X", ALL);
             a._apply_profile_to("Y", {"D2"});
         },
         "Y",
         {"D2"},
         {{"D1", "start"}, {"D2", "Y"}, {"D3", "start"}}},
        {"loaded on the selected display, then copied to all",
         [this](Lumivane& a) {
             choose_monitor(2);
             a.profile_var().set("X");
             a._load_profile();
             a._apply_to_all();
         },
         "X",
         {"D3", "D1", "D2"},
         {{"D1", "X"}, {"D2", "X"}, {"D3", "X"}}},
        {"other settings copied onto the displays that held it",
         [this](Lumivane& a) {
             a._apply_profile_to("X", {"D1", "D2"});
             choose_monitor(2);
             a._apply_to_all();
         },
         "X",
         {},
         NOTHING},
        {"a display gone while the others are reset, and back",
         [this](Lumivane& a) {
             a._apply_profile_to("X", ALL);
             platform.display("D2").active = false;
             fire(DisplayEvent::Configuration);
             a._reset_all();
             platform.display("D2").active = true;
             fire(DisplayEvent::Configuration);
             // Back with its settings, which are put back on it.
             EXPECT_EQ(platform.display("D2").ramp, compute_gamma_ramp(X));
         },
         "X",
         {"D2"},
         {{"D1", "start"}, {"D2", "X"}, {"D3", "start"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        begin();
        auto& a = start_keeping();
        c.steps(a);
        pump_for(tk(), LastProfileKeeper::QUIET_MS + 200);
        EXPECT_EQ(record(), std::make_pair(c.name, c.devices)) << file_text();
        EXPECT_EQ(after_autostart(), c.shown);
    }
}

TEST_F(LastProfile, NoDisplayLeftMeansTheSessionsStartWritesNothing) {
    auto& a = start_keeping();
    a._apply_profile_to("X", ALL);
    a._reset_all();
    app->_quit_app();
    app.reset();
    for (const auto& d : ALL) platform.display(d).writes.clear();
    auto& b = start();
    EXPECT_FALSE(apply_last_profile(b));
    for (const auto& d : ALL) EXPECT_TRUE(platform.display(d).writes.empty()) << d;
}

TEST_F(LastProfile, ADragIsWrittenOnceItEndsNotWhileThePointerHoldsTheSlider) {
    auto& a = start_keeping();
    a._apply_profile_to("X", ALL);
    const unsigned long applied = file_id();
    ASSERT_NE(applied, 0u);

    // Pressed and moved: the record changes in memory at the first motion, the file waits.
    choose_monitor(0);
    const std::string path = slider("brightness").widget().path();
    const auto at = [&](double v) { return static_cast<int>(std::lround(x_of("brightness", v))); };
    tk().call("event", "generate", path, "<Button-1>", "-x", at(0.6), "-y", 12);
    for (double v : {0.58, 0.55, 0.5}) {
        tk().call("event", "generate", path, "<B1-Motion>", "-x", at(v), "-y", 12);
        pump_for(tk(), LastProfileKeeper::QUIET_MS);
        EXPECT_EQ(file_id(), applied) << "no save while the pointer holds the slider";
    }
    EXPECT_EQ(record().second, ALL);
    tk().call("event", "generate", path, "<ButtonRelease-1>", "-x", at(0.5), "-y", 12);
    pump_for(tk(), LastProfileKeeper::QUIET_MS + 200);
    const unsigned long released = file_id();
    EXPECT_NE(released, applied);
    EXPECT_EQ(record().second, (std::vector<std::string>{"D2", "D3"}));

    // Further moves of a display that already left change nothing: no save.
    drag_brightness(0);
    pump_for(tk(), LastProfileKeeper::QUIET_MS + 200);
    EXPECT_EQ(file_id(), released);
}

TEST_F(LastProfile, AChangeStillWaitingIsWrittenByTheQuitRoutine) {
    auto& a = start_keeping();
    a._apply_profile_to("X", ALL);
    drag_brightness(0);
    a._quit_app();  // at once: before the quiet moment
    EXPECT_EQ(record().second, (std::vector<std::string>{"D2", "D3"})) << file_text();
}

}  // namespace
}  // namespace lumivane

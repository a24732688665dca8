#pragma once

// The real Lumivane window on the private Xvfb, over the fake platform, with a configuration
// file in a fresh temporary folder and scripted message boxes (or, where asked, Tk's own).

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>

#include "app/lumivane.h"
#include "fakes/fake_platform.h"
#include "pump.h"
#include "fakes/scripted_message_boxes.h"
#include "lumivane_probe.h"

namespace lumivane::testing {

class AppFixture : public ::testing::Test {
protected:
    void SetUp() override {
        dir = std::filesystem::temp_directory_path() /
              ("lumivane-ui-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        config_path = dir / "config.json";
    }
    void TearDown() override {
        if (app) {
            EXPECT_TRUE(background.empty()) << background.front();
        }
        app.reset();
        std::filesystem::remove_all(dir);
    }

    // Two displays unless the test added its own.
    Lumivane& make_app(LumivaneOptions options = {}) {
        if (!displays_added) {
            platform.add_display("DISPLAY1", "Primary Adapter");
            platform.add_display("DISPLAY2", "Second Adapter");
        }
        app = std::make_unique<Lumivane>(platform, config_path, real_boxes ? nullptr : &boxes,
                                         std::move(options));
        app->tk().set_background_error_handler([this](const std::string& m) { background.push_back(m); });
        return *app;
    }
    fake::FakeDisplay& add_display(std::string device, std::string name) {
        displays_added = true;
        return platform.add_display(std::move(device), std::move(name));
    }
    void write_config(const std::string& text) { std::ofstream(config_path) << text; }

    tk::Interp& tk() { return app->tk(); }
    std::string call(const std::vector<tk::Obj>& words) { return tk().call_words(words).str(); }
    void update() { tk().update(); }

    fake::FakePlatform platform;
    fake::ScriptedMessageBoxes boxes;
    std::filesystem::path dir;
    std::filesystem::path config_path;
    std::unique_ptr<Lumivane> app;
    std::vector<std::string> background;
    bool displays_added = false;
    bool real_boxes = false;  // Tk's own message boxes instead of the scripted ones
};

}  // namespace lumivane::testing

// The names the window tests use, for `using namespace testing::window_names;`.
namespace lumivane::testing::window_names {
using lumivane::testing::probe;
using lumivane::testing::pump_for;
using lumivane::testing::pump_until;
using Kind = fake::ScriptedMessageBoxes::Kind;
}  // namespace lumivane::testing::window_names

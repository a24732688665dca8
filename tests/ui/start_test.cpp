// The whole start (run) over the fake platform, seen from the X server by another client: the
// window is mapped a single time, complete, at the size and place it keeps, with the tray and
// without; started hidden with a tray, it is never mapped at all.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <map>
#include <string>
#include <thread>

#include "app/startup.h"
#include "fakes/fake_platform.h"
#include "fakes/scripted_message_boxes.h"
#include "root_watch.h"

namespace lumivane {
namespace {

using testing::Rect;
using testing::RootWatch;
using namespace std::chrono_literals;

struct Seen {
    std::map<RootWatch::WindowId, RootWatch::Child> children;
    std::string maps;
    RootWatch::WindowId mapped = 0;  // the first window mapped, if any
    Rect kept;                       // its geometry just before the quit
};

TEST(Start, MappedOnceCompleteWhereItStaysOrNeverWhenStartedHidden) {
    struct Case {
        const char* what;
        bool tray;
        bool hidden;
        int maps;
    };
    const Case cases[] = {
        {"with a tray", true, false, 1},
        {"without a tray: framed and centred", false, false, 1},
        {"started hidden in the tray", true, true, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fake::FakePlatform platform;
        platform.add_display("D1", "d1");
        platform.tray().set_available(c.tray);
        const auto dir =
            std::filesystem::temp_directory_path() / ("lumivane-start-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
        // Until the program watches it, the signal must not end this test process.
        struct sigaction ignore {
        }, old{};
        ignore.sa_handler = SIG_IGN;
        sigaction(SIGTERM, &ignore, &old);

        auto watch = std::make_unique<RootWatch>();
        ASSERT_TRUE(watch->usable());
        Seen seen;
        std::atomic<bool> done{false};
        std::thread observer([&] {
            // The start has had its chance to show something, and the window time to move.
            const auto deadline = std::chrono::steady_clock::now() + 10s;
            while (std::chrono::steady_clock::now() < deadline) {
                if (c.hidden ? platform.tray().running() : !watch->maps_text().empty()) break;
                std::this_thread::sleep_for(10ms);
            }
            std::this_thread::sleep_for(800ms);
            for (const auto& [id, child] : watch->children()) {
                if (!child.maps.empty() && !seen.mapped) seen.mapped = id;
            }
            if (seen.mapped) seen.kept = watch->geometry_now(seen.mapped);
            seen.children = watch->children();
            seen.maps = watch->maps_text();
            while (!done) {
                if (c.tray) {
                    if (auto setup = platform.tray().setup()) setup->menu.back().action();
                } else {
                    ::kill(::getpid(), SIGTERM);
                }
                std::this_thread::sleep_for(50ms);
            }
        });
        fake::ScriptedMessageBoxes boxes;
        LumivaneOptions options;
        options.start_hidden = c.hidden;
        const int status = run(platform, dir / "config.json", &boxes, options);
        done = true;
        observer.join();
        sigaction(SIGTERM, &old, nullptr);
        std::filesystem::remove_all(dir);
        EXPECT_EQ(status, EXIT_OK);

        int maps = 0;
        for (const auto& [id, child] : seen.children) maps += static_cast<int>(child.maps.size());
        EXPECT_EQ(maps, c.maps) << seen.maps;
        if (c.maps == 0) continue;
        ASSERT_NE(seen.mapped, 0u);
        const RootWatch::Child& window = seen.children.at(seen.mapped);
        ASSERT_EQ(window.maps.size(), 1u) << seen.maps;
        EXPECT_EQ(window.maps[0], seen.kept);
        EXPECT_EQ(window.maps[0].w, Lumivane::WIN_W);
        EXPECT_GE(window.maps[0].h, Lumivane::MIN_H);
        // Centred on Xvfb's 1280 x 1024 screen.
        EXPECT_EQ(window.maps[0].x, 640 - Lumivane::WIN_W / 2);
        EXPECT_EQ(window.changes_after_first_map, 0);
    }
}

}  // namespace
}  // namespace lumivane

// The window at start, seen from the X server: the built program on the private dummy Xorg is
// mapped a single time, complete, at the size and place it keeps. Another client follows the
// root window's children from before the program starts (root_watch.h).

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "program_copy.h"
#include "root_watch.h"
#include "wait_until.h"
#include "x_test_environment.h"
#include "x_windows.h"

namespace {

using namespace lumivane::testing;
using namespace std::chrono_literals;

const auto* const env = ::testing::AddGlobalTestEnvironment(new lumivane::testing::XorgEnvironment(true));

TEST(Start, TheWindowIsMappedOnceCompleteWhereItStays) {
    RootWatch watch(server->display());
    ASSERT_TRUE(watch.usable());
    Program program(server->work_dir() / "start");
    ASSERT_TRUE(program.started());
    std::vector<long> found;
    ASSERT_TRUE(wait_until([&] { return !(found = visible_main_windows()).empty(); }, 60s)) << program.log();
    const auto main = watch.top_level_of(static_cast<RootWatch::WindowId>(found.front()));
    // Time for whatever a start might still do to the window (another map, a move, a resize).
    std::this_thread::sleep_for(1500ms);
    const Rect kept = watch.geometry_now(main);

    const auto& children = watch.children();
    int maps = 0;
    for (const auto& [id, child] : children) maps += static_cast<int>(child.maps.size());
    ASSERT_TRUE(children.contains(main)) << "the main window was not made after the watch began";
    const RootWatch::Child& window = children.at(main);
    // Nothing else was shown: no placeholder, no second showing.
    EXPECT_EQ(maps, 1) << watch.maps_text();
    ASSERT_EQ(window.maps.size(), 1u) << watch.maps_text();
    // Complete, at its full size, at the place it then kept.
    EXPECT_EQ(window.maps[0], kept);
    EXPECT_EQ(window.maps[0].w, 500);
    EXPECT_GE(window.maps[0].h, 640);
    EXPECT_EQ(window.changes_after_first_map, 0);
    EXPECT_EQ(program.terminate(), 0) << program.log();
}

// A save killed half-way leaves a temporary file beside config.json: the next start removes it,
// and nothing that is not such a leftover of before the start (a newer one, another name).
TEST(Start, LeftoversOfKilledSavesGoAtStart) {
    namespace fs = std::filesystem;
    const fs::path folder = server->work_dir() / "leftovers";
    fs::create_directories(folder);
    const auto now = fs::file_time_type::clock::now();
    const fs::path old = folder / ".config.json.tmp-4321-0";
    const fs::path newer = folder / ".config.json.tmp-4322-0";
    const fs::path other = folder / ".config.json.tmp-4323-0.mine";
    for (const fs::path& p : {old, newer, other}) {
        std::ofstream(p) << "{\"profiles\": ";
        fs::last_write_time(p, now + (p == newer ? std::chrono::hours(1) : -std::chrono::hours(1)));
    }
    Program program(folder);
    ASSERT_TRUE(program.started());
    ASSERT_TRUE(wait_until([&] { return !visible_main_windows().empty(); }, 60s)) << program.log();
    EXPECT_FALSE(fs::exists(old));
    EXPECT_TRUE(fs::exists(newer));
    EXPECT_TRUE(fs::exists(other));
    EXPECT_EQ(program.terminate(), 0) << program.log();
}

}  // namespace

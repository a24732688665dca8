// The backend's shared connection (enumeration, gamma devices, the title search) on a private
// Xorg with the dummy driver. Nobody reads events on it, yet every client gets a MappingNotify
// for each keymap change and the errors of its unchecked requests as events: each use of the
// connection must leave its queue empty, or a long session grows without end.

#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/gamma_ramp.h"
#include "platform/platform.h"
#include "platform/x11/x11_backend.h"
#include "platform/x11/xcb_util.h"
#include "x_test_environment.h"

namespace {

using lumivane::GammaRamp;
using lumivane::platform::DisplayDevice;
using lumivane::platform::GammaDevice;
using lumivane::platform::Platform;
using lumivane::platform::TopLevelWindow;
using lumivane::platform::x11::Connection;
using lumivane::platform::x11::make_x11_platform;
using namespace lumivane::testing;

const auto* const env = ::testing::AddGlobalTestEnvironment(new lumivane::testing::XorgEnvironment());

void sync(xcb_connection_t* c) { std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr)); }

// Another client that changes the keymap: the highest keycode is given its own symbols again,
// which the server announces to every client all the same.
class KeymapChanger {
public:
    KeymapChanger() : c_(xcb_connect(nullptr, nullptr)) {
        keycode_ = xcb_get_setup(c_)->max_keycode;
        auto* map = xcb_get_keyboard_mapping_reply(c_, xcb_get_keyboard_mapping(c_, keycode_, 1), nullptr);
        per_ = map->keysyms_per_keycode;
        const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(map);
        syms_.assign(syms, syms + xcb_get_keyboard_mapping_keysyms_length(map));
        std::free(map);
    }
    ~KeymapChanger() { xcb_disconnect(c_); }
    void change(int times) {
        for (int i = 0; i < times; ++i) xcb_change_keyboard_mapping(c_, 1, keycode_, per_, syms_.data());
        sync(c_);
    }

private:
    xcb_connection_t* c_;
    xcb_keycode_t keycode_;
    std::uint8_t per_;
    std::vector<xcb_keysym_t> syms_;
};

// What the unrequested traffic leaves on the connection, read now (queued and in the socket).
int events_left(xcb_connection_t* c) {
    int n = 0;
    while (xcb_generic_event_t* ev = xcb_poll_for_event(c)) {
        std::free(ev);
        ++n;
    }
    return n;
}

constexpr int ROUNDS = 20;

// Keymap changes by someone else and failed unchecked requests (a window that is gone), all of it
// read into the connection's queue by the round trip at the end.
void flood(KeymapChanger& keymap, xcb_connection_t* shared) {
    keymap.change(ROUNDS);
    for (int i = 0; i < ROUNDS; ++i) xcb_map_window(shared, 0x1FFFFF);
    sync(shared);
}

class SharedConnection : public ::testing::Test {
protected:
    void SetUp() override {
        platform_ = make_x11_platform([this] {
            shared_ = Connection::open();
            return shared_;
        });
        DisplayDevice d;
        ASSERT_TRUE(platform_->enum_display_device(0, d));  // opens the connection
        ASSERT_NE(shared_, nullptr);
    }
    xcb_connection_t* shared() const { return shared_->get(); }

    std::shared_ptr<Connection> shared_;
    std::unique_ptr<Platform> platform_;
    KeymapChanger keymap_;
};

TEST_F(SharedConnection, TheFloodReallyReachesTheConnection) {
    // Without this, the test below could pass on a connection that never got anything.
    flood(keymap_, shared());
    EXPECT_GE(events_left(shared()), 2 * ROUNDS);
}

TEST_F(SharedConnection, EveryUseLeavesTheEventQueueEmpty) {
    xcb_connection_t* own = xcb_connect(nullptr, nullptr);
    const xcb_window_t window = xcb_generate_id(own);
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(own)).data;
    xcb_create_window(own, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 50, 50, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
    sync(own);

    std::unique_ptr<GammaDevice> device = platform_->open_gamma_device("DUMMY0");
    ASSERT_NE(device, nullptr);
    GammaRamp start;
    ASSERT_TRUE(device->get_ramp(start));

    const std::vector<std::pair<const char*, std::function<void()>>> uses = {
        {"enumeration",
         [&] {
             DisplayDevice d;
             platform_->enum_display_device(0, d);
         }},
        {"find_window", [&] { platform_->find_window("nothing of that name"); }},
        {"enum_windows", [&] { platform_->enum_windows([](const TopLevelWindow&) { return true; }); }},
        {"restore_window", [&] { platform_->restore_window(window); }},
        {"open_gamma_device", [&] { platform_->open_gamma_device("DUMMY0"); }},
        {"get_ramp",
         [&] {
             GammaRamp r;
             device->get_ramp(r);
         }},
        {"set_ramp", [&] { device->set_ramp(start); }},
        {"send_ramp",
         [&] {
             device->send_ramp(start);
             (void)device->poll_sent();
             (void)device->confirm_sent();
         }},
    };
    for (const auto& [name, use] : uses) {
        flood(keymap_, shared());
        use();
        EXPECT_EQ(events_left(shared()), 0) << name;
    }
    xcb_disconnect(own);
}

// An unchecked request's error is kept by its sequence number as the events are read, given once,
// and only for the request it belongs to; past the last few the oldest are dropped.
TEST_F(SharedConnection, TheErrorsOfUncheckedRequestsAreKeptBySequence) {
    const xcb_void_cookie_t refused = xcb_map_window(shared(), 0x1FFFFF);
    const xcb_void_cookie_t taken = xcb_map_window(shared(), shared_->default_screen()->root);
    sync(shared());
    EXPECT_EQ(shared_->take_error(refused.sequence), std::nullopt);  // in, but not read yet
    shared_->discard_events();
    EXPECT_EQ(shared_->take_error(taken.sequence), std::nullopt);
    EXPECT_EQ(shared_->take_error(refused.sequence), XCB_WINDOW);
    EXPECT_EQ(shared_->take_error(refused.sequence), std::nullopt);

    std::vector<xcb_void_cookie_t> many;
    for (int i = 0; i < 100; ++i) many.push_back(xcb_map_window(shared(), 0x1FFFFF));
    sync(shared());
    shared_->discard_events();
    EXPECT_EQ(shared_->take_error(many.front().sequence), std::nullopt);
    EXPECT_EQ(shared_->take_error(many.back().sequence), XCB_WINDOW);
}

}  // namespace

// Displays and gamma ramps through the Linux backend, on a private Xorg with the dummy driver:
// DUMMY0 and DUMMY2 lit, DUMMY1 dark between them. Every ramp is read back by ramp_probe, which
// uses plain xcb-randr and none of our code.

#include <gtest/gtest.h>

#include <poll.h>
#include <stdlib.h>

#include <atomic>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "gamma/monitor_gamma_controller.h"
#include "gamma/monitor_settings.h"
#include "gamma/ramp_readback.h"
#include "platform/platform.h"
#include "platform/x11/displays.h"
#include "crtc_ramps.h"
#include "wait_until.h"
#include "x_test_environment.h"

namespace {

using lumivane::compute_gamma_ramp;
using lumivane::GammaRamp;
using lumivane::MonitorGammaController;
using lumivane::MonitorInfo;
using lumivane::MonitorSettings;
using lumivane::platform::DisplayDevice;
using lumivane::platform::make_native_platform;
using lumivane::platform::RampResult;
using namespace lumivane::testing;

const auto* const env = ::testing::AddGlobalTestEnvironment(new lumivane::testing::XorgEnvironment(true));

std::vector<DisplayDevice> all_devices(lumivane::platform::Platform& p) {
    std::vector<DisplayDevice> devices;
    DisplayDevice d;
    for (std::uint32_t i = 0; p.enum_display_device(i, d); ++i) devices.push_back(d);
    return devices;
}

TEST(X11Displays, EveryOutputIsCountedAndOnlyLitOnesAreActive) {
    auto platform = make_native_platform();
    const auto devices = all_devices(*platform);
    ASSERT_EQ(devices.size(), 16u);  // DUMMY0..DUMMY15, one X screen: no screen prefix
    for (std::size_t i = 0; i < devices.size(); ++i) {
        EXPECT_EQ(devices[i].device_name, "DUMMY" + std::to_string(i));
        EXPECT_EQ(devices[i].display_name, devices[i].device_name);  // no EDID on the dummy
        EXPECT_EQ(devices[i].active, i == 0 || i == 2) << devices[i].device_name;
    }
    // Stable: a second enumeration, and one by a new connection, give the same names.
    EXPECT_EQ(all_devices(*platform).size(), devices.size());
    auto again = all_devices(*make_native_platform());
    for (std::size_t i = 0; i < devices.size(); ++i) EXPECT_EQ(again[i].device_name, devices[i].device_name);

    // The portable enumeration keeps the gap in the indices.
    const std::vector<MonitorInfo> expected = {{"DUMMY0", "DUMMY0", 0, {}}, {"DUMMY2", "DUMMY2", 2, {}}};
    EXPECT_EQ(lumivane::enumerate_monitors(*platform), expected);
}

TEST(X11Displays, DarkOrUnknownOutputsCannotBeOpened) {
    auto platform = make_native_platform();
    for (const std::string name : {"DUMMY1", "DUMMY15", "NO-SUCH-OUTPUT", "", "0:DUMMY0"}) {
        EXPECT_EQ(platform->open_gamma_device(name), nullptr) << name;
    }
    try {
        MonitorGammaController controller(*platform, "DUMMY1");
        FAIL() << "a dark output was opened";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Cannot create DC for DUMMY1");
    }
}

// Displays are opened from the last listing while RandR announces no change: an output turned
// dark or lit since is looked up anew (a dark output's CRTC keeps its ramp and would still open).
TEST(X11Displays, OpeningFollowsWhatChangedSinceTheListing) {
    auto platform = make_native_platform();
    ASSERT_EQ(lumivane::enumerate_monitors(*platform).size(), 2u);
    ASSERT_NE(platform->open_gamma_device("DUMMY2"), nullptr);
    ASSERT_NE(platform->open_gamma_device("DUMMY0"), nullptr);

    ASSERT_EQ(server->run({"xrandr", "--output", "DUMMY2", "--off"}), 0);
    EXPECT_EQ(platform->open_gamma_device("DUMMY2"), nullptr);
    ASSERT_NE(platform->open_gamma_device("DUMMY0"), nullptr);

    ASSERT_EQ(server->run({"xrandr", "--output", "DUMMY2", "--mode", "lv800x600", "--right-of", "DUMMY0"}),
              0);
    auto device = platform->open_gamma_device("DUMMY2");
    ASSERT_NE(device, nullptr);
    const GammaRamp ramp = compute_gamma_ramp(0.9, 1.0, 1.2, 1.0, 1.0);
    EXPECT_EQ(device->set_ramp(ramp), RampResult::Applied);
    EXPECT_EQ(probe(*server, "get", "DUMMY2").as_ramp(), ramp);
}

TEST(X11Gamma, WrittenRampReadsBackEntryForEntry) {
    auto platform = make_native_platform();
    MonitorGammaController controller(*platform, "DUMMY2");
    const GammaRamp dummy0_before = probe(*server, "get", "DUMMY0").as_ramp();
    const std::vector<MonitorSettings> cases = {
        {0.7, 1.3, 2.2, 1.0, 0.5}, {1.0, 1.0, 1.0, 1.0, 1.0}, {1.4, 0.6, 0.1, 5.0, 1.7},
        {0.0, 1.0, 1.0, 1.0, 1.0}, {1.0, 2.0, 0.3, 0.3, 0.3},
    };
    for (const MonitorSettings& s : cases) {
        ASSERT_EQ(controller.set_gamma(s), RampResult::Applied);
        const auto probed = probe(*server, "get", "DUMMY2");
        ASSERT_EQ(probed.size, 256);
        EXPECT_EQ(probed.as_ramp(), compute_gamma_ramp(s))
            << "brightness " << s.brightness << " contrast " << s.contrast;
    }
    // The other display was left alone.
    EXPECT_EQ(probe(*server, "get", "DUMMY0").as_ramp(), dummy0_before);
}

TEST(X11Gamma, ResetPutsBackANonNeutralStartRampExactly) {
    const GammaRamp start = probe(*server, "pattern", "DUMMY2").as_ramp();
    auto platform = make_native_platform();
    MonitorGammaController controller(*platform, "DUMMY2", "right screen");
    ASSERT_TRUE(controller.original_ramp_read());
    EXPECT_EQ(controller.original_ramp, start);

    ASSERT_EQ(controller.set_gamma(1.5, 0.8, 1.2, 1.0, 0.9), RampResult::Applied);
    ASSERT_NE(probe(*server, "get", "DUMMY2").as_ramp(), start);
    controller.reset();
    EXPECT_EQ(probe(*server, "get", "DUMMY2").as_ramp(), start);

    // Again after other writes, and after close nothing more is written.
    ASSERT_EQ(controller.set_gamma(0.5), RampResult::Applied);
    controller.reset();
    controller.close();
    EXPECT_NE(controller.set_gamma(1.9), RampResult::Applied);
    EXPECT_EQ(probe(*server, "get", "DUMMY2").as_ramp(), start);
}

TEST(X11Gamma, DeviceReadsTheRampInForceAndRestoresItsFirstReading) {
    auto platform = make_native_platform();
    auto device = platform->open_gamma_device("DUMMY0");
    ASSERT_NE(device, nullptr);
    const GammaRamp start = probe(*server, "pattern", "DUMMY0").as_ramp();
    GammaRamp first;
    ASSERT_TRUE(device->get_ramp(first));
    EXPECT_EQ(first, start);

    const GammaRamp other = compute_gamma_ramp(0.9, 1.1, 1.0, 2.0, 1.0);
    ASSERT_EQ(device->set_ramp(other), RampResult::Applied);
    GammaRamp now;
    ASSERT_TRUE(device->get_ramp(now));
    EXPECT_EQ(now, other);
    ASSERT_EQ(device->set_ramp(first), RampResult::Applied);
    EXPECT_EQ(probe(*server, "get", "DUMMY0").as_ramp(), start);
}

// The device follows its output, not the CRTC the output had when it was opened: a ramp for an
// output that went dark is refused (the panel then shows "应用失败"), and once the output is lit
// again ramps and the start ramp reach it. (On the dummy driver each output can only use a CRTC
// of its own, so an output cannot be moved to another CRTC here; the lookup is the same one.)
TEST(X11Gamma, TheDeviceFollowsItsOutputAndRefusesRampsWhileItIsDark) {
    const GammaRamp start = probe(*server, "pattern", "DUMMY2").as_ramp();
    auto platform = make_native_platform();
    MonitorGammaController controller(*platform, "DUMMY2");
    const GammaRamp dim = compute_gamma_ramp(0.6, 1.0, 1.0, 1.0, 1.0);
    ASSERT_EQ(controller.set_gamma(0.6), RampResult::Applied);
    ASSERT_EQ(probe(*server, "get", "DUMMY2").as_ramp(), dim);

    ASSERT_EQ(server->run({"xrandr", "--output", "DUMMY2", "--off"}), 0);
    EXPECT_EQ(controller.hdc->set_ramp(dim), RampResult::DeviceGone);
    EXPECT_EQ(controller.set_gamma(0.8), RampResult::DeviceGone);
    GammaRamp unread;
    EXPECT_FALSE(controller.hdc->get_ramp(unread));

    ASSERT_EQ(server->run({"xrandr", "--output", "DUMMY2", "--mode", "lv800x600", "--right-of", "DUMMY0"}),
              0);
    const GammaRamp bright = compute_gamma_ramp(1.3, 1.0, 1.0, 1.0, 1.0);
    ASSERT_EQ(controller.set_gamma(1.3), RampResult::Applied);
    EXPECT_EQ(probe(*server, "get", "DUMMY2").as_ramp(), bright);
    // The quit routine's reset puts the start ramp on the output as it is now.
    controller.reset();
    EXPECT_EQ(probe(*server, "get", "DUMMY2").as_ramp(), start);
}

// A ramp handed over without waiting is answered without blocking (on trust: nothing comes back
// for an accepted write), and once confirmed it is in the server. Waiting takes an answer as
// well, and with nothing sent there is nothing to take.
TEST(X11Gamma, SentRampsAreAnsweredLaterOnTheConnection) {
    auto platform = make_native_platform();
    auto device = platform->open_gamma_device("DUMMY0");
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(device->poll_sent(), std::nullopt);
    EXPECT_EQ(device->wait_sent(), std::nullopt);
    const int fd = device->answer_fd();
    ASSERT_GE(fd, 0);

    const GammaRamp first = compute_gamma_ramp(0.7, 1.1, 1.0, 2.0, 1.0);
    device->send_ramp(first);
    std::optional<RampResult> answer;
    for (int i = 0; i < 100 && !(answer = device->poll_sent()); ++i) {
        pollfd p{fd, POLLIN, 0};
        ::poll(&p, 1, 50);
    }
    ASSERT_EQ(answer, RampResult::Applied);
    EXPECT_EQ(device->confirm_sent(), RampResult::Applied);
    EXPECT_EQ(probe(*server, "get", "DUMMY0").as_ramp(), first);
    EXPECT_EQ(device->poll_sent(), std::nullopt);  // taken once

    const GammaRamp second = compute_gamma_ramp(1.2, 0.9, 1.5, 1.5, 1.5);
    device->send_ramp(second);
    EXPECT_EQ(device->wait_sent(), RampResult::Applied);
    EXPECT_EQ(device->confirm_sent(), RampResult::Applied);
    EXPECT_EQ(probe(*server, "get", "DUMMY0").as_ramp(), second);
    EXPECT_EQ(device->poll_sent(), std::nullopt);
}

// A drag's ramps go out one after the other without a wait, the last one reaches the CRTC, and
// a ramp the server refuses later (the output turned dark under it) is told by confirm_sent.
TEST(X11Gamma, ABurstOfSentRampsEndsWithTheLastOneInForceOrItsRefusal) {
    auto platform = make_native_platform();
    auto device = platform->open_gamma_device("DUMMY2");
    ASSERT_NE(device, nullptr);
    GammaRamp last{};
    for (int i = 0; i < 50; ++i) {
        last = compute_gamma_ramp(0.5 + i * 0.01, 1.0, 1.0, 1.2, 1.0);
        device->send_ramp(last);
        ASSERT_EQ(device->poll_sent(), RampResult::Applied) << i;
    }
    EXPECT_EQ(device->confirm_sent(), RampResult::Applied);
    EXPECT_EQ(probe(*server, "get", "DUMMY2").as_ramp(), last);
    EXPECT_EQ(device->confirm_sent(), RampResult::Applied);  // nothing left to confirm

    device->send_ramp(compute_gamma_ramp(0.7, 1.0, 1.0, 1.0, 1.0));
    ASSERT_EQ(device->poll_sent(), RampResult::Applied);
    ASSERT_EQ(server->run({"xrandr", "--output", "DUMMY2", "--off"}), 0);
    device->send_ramp(last);  // refused at once, or by the server later
    const std::optional<RampResult> answer = device->poll_sent();
    EXPECT_TRUE(answer == RampResult::DeviceGone ||
                (answer == RampResult::Applied && device->confirm_sent() == RampResult::DeviceGone))
        << (answer ? static_cast<int>(*answer) : -1);
    ASSERT_EQ(server->run({"xrandr", "--output", "DUMMY2", "--mode", "lv800x600", "--right-of", "DUMMY0"}),
              0);
}

// On a CRTC of 256 entries a ramp reads back exactly as it was sent: the device foresees no
// change and allows none, and every write the server takes is judged taken by its read back.
TEST(X11Gamma, AWrittenRampReadsBackAsTaken) {
    auto platform = make_native_platform();
    auto device = platform->open_gamma_device("DUMMY2");
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(device->read_back_tolerance(), 0);
    GammaRamp before;
    ASSERT_TRUE(device->get_ramp(before));
    for (const MonitorSettings& s :
         {MonitorSettings{1.4, 0.6, 0.1, 5.0, 1.7}, MonitorSettings{0.0, 1.0, 1.0, 1.0, 1.0},
          MonitorSettings{0.8, 1.0, 1.0, 1.0, 1.0}}) {
        const GammaRamp sent = compute_gamma_ramp(s);
        EXPECT_EQ(device->as_read_back(sent), sent);
        ASSERT_EQ(device->set_ramp(sent), RampResult::Applied);
        GammaRamp in_force;
        ASSERT_TRUE(device->get_ramp(in_force));
        EXPECT_EQ(in_force, sent);
        EXPECT_EQ(lumivane::judge_read_back(device->as_read_back(sent), before, in_force, 0),
                  RampResult::Applied);
        before = in_force;
    }
    // The controller judges the same way, waiting or not.
    MonitorGammaController controller(*platform, "DUMMY0");
    EXPECT_EQ(controller.set_gamma(0.6, 1.3, 1.0, 1.2, 0.8), RampResult::Applied);
    controller.send_gamma(MonitorSettings{0.9, 1.0, 2.0, 2.0, 2.0});
    std::optional<RampResult> answer;
    for (int i = 0; i < 100 && !(answer = controller.take_answer()); ++i) {
        pollfd p{controller.answer_fd(), POLLIN, 0};
        ::poll(&p, 1, 50);
    }
    EXPECT_EQ(answer, RampResult::Applied);
    EXPECT_EQ(probe(*server, "get", "DUMMY0").as_ramp(), compute_gamma_ramp(0.9, 1.0, 2.0, 2.0, 2.0));
    controller.reset();
}

// XWayland takes every ramp and shows none; it is told by the server itself, by the XWAYLAND
// extension (XWayland 23.1 on) or by its output names (before). Without a compositor only the
// negative can be shown against a server: an Xorg is no XWayland, also when the program was
// started from a Wayland session (the environment names the desktop, not the server).
TEST(X11Displays, XWaylandIsToldByTheServerAndAnXorgIsNotTakenForOne) {
    using lumivane::platform::x11::looks_like_xwayland;
    const struct {
        bool extension;
        std::vector<std::string> outputs;
        bool expected;
    } cases[] = {
        {false, {"XWAYLAND0"}, true},
        {false, {"XWAYLAND0", "XWAYLAND1"}, true},
        {false, {"0:XWAYLAND3", "1:XWAYLAND4"}, true},  // several screens
        {true, {"DP-1", "HDMI-A-1"}, true},             // outputs named after the compositor's
        {true, {}, true},
        {false, {"DUMMY0", "DUMMY1"}, false},
        {false, {"XWAYLAN", "eDP-1", "MY-XWAYLAND0"}, false},
        {false, {}, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(looks_like_xwayland(c.extension, c.outputs), c.expected)
            << c.extension << " " << (c.outputs.empty() ? "" : c.outputs.front());
    }

    const auto honoured = lumivane::platform::GammaSupport::Honoured;
    EXPECT_EQ(make_native_platform()->gamma_support(), honoured);
    setenv("XDG_SESSION_TYPE", "wayland", 1);
    setenv("WAYLAND_DISPLAY", "wayland-0", 1);
    auto platform = make_native_platform();
    EXPECT_EQ(platform->gamma_support(), honoured);
    EXPECT_EQ(platform->gamma_support(), honoured);  // kept, and still right
    unsetenv("XDG_SESSION_TYPE");
    unsetenv("WAYLAND_DISPLAY");
    MonitorGammaController controller(*platform, "DUMMY2");
    EXPECT_EQ(controller.set_gamma(1.2), RampResult::Applied);
    controller.reset();
}

TEST(X11Displays, SeveralScreensPrefixTheNamesWithTheScreen) {
    XServer two(XServer::Kind::XvfbTwoScreens);
    two.export_display();
    auto platform = make_native_platform();
    const auto devices = all_devices(*platform);
    server->export_display();
    ASSERT_EQ(devices.size(), 2u);
    EXPECT_EQ(devices[0].device_name, "0:screen");
    EXPECT_EQ(devices[1].device_name, "1:screen");
    EXPECT_EQ(devices[1].display_name, "screen");
    EXPECT_TRUE(devices[0].active && devices[1].active);

    // The second screen's display is the second screen's CRTC.
    auto device = platform->open_gamma_device("1:screen");
    ASSERT_NE(device, nullptr);
    const GammaRamp ramp = compute_gamma_ramp(0.8, 1.2, 1.0, 1.5, 2.0);
    ASSERT_EQ(device->set_ramp(ramp), RampResult::Applied);
    EXPECT_EQ(probe(two, "get", "1:screen").as_ramp(), ramp);
    EXPECT_NE(probe(two, "get", "0:screen").as_ramp(), ramp);
    EXPECT_EQ(platform->open_gamma_device("screen"), nullptr);
}

// Lit is what makes a display, not the connection the output reports: the dummy driver calls an
// output lit by a mode "disconnected" until a client has it probe its outputs, as a forced mode or
// a KVM does for good. Listing, opening, the guardian's open (the same call) and the live watch
// all take it; switched off, it is gone again.
TEST(X11Displays, ALitOutputReportedDisconnectedIsADisplay) {
    XServer own(XServer::Kind::XorgDummy);
    own.export_display();
    struct BackToShared {
        ~BackToShared() { server->export_display(); }
    } back;
    auto platform = make_native_platform();
    std::atomic<int> changes{0};
    const auto watch = platform->watch_displays([&](lumivane::platform::DisplayEvent) { ++changes; });
    ASSERT_NE(watch, nullptr);
    ASSERT_EQ(lumivane::enumerate_monitors(*platform), (std::vector<MonitorInfo>{{"DUMMY0", "DUMMY0", 0, {}}}));

    // No full query after the mode: what a client sees without probing stays "disconnected".
    ASSERT_EQ(own.run({"xrandr", "--newmode", "lv800x600", "40", "800", "840", "968", "1056", "600", "601",
                       "605", "628"}),
              0);
    ASSERT_EQ(own.run({"xrandr", "--addmode", "DUMMY1", "lv800x600"}), 0);
    ASSERT_EQ(own.run({"xrandr", "--output", "DUMMY1", "--mode", "lv800x600", "--right-of", "DUMMY0"}), 0);
    ASSERT_NE(own.output_of({"xrandr", "--current"}).find("\nDUMMY1 disconnected 800x600+"),
              std::string::npos)
        << own.output_of({"xrandr", "--current"});

    EXPECT_TRUE(wait_until([&] { return changes.load() > 0; })) << "the watch saw nothing";
    const std::vector<MonitorInfo> both = {{"DUMMY0", "DUMMY0", 0, {}}, {"DUMMY1", "DUMMY1", 1, {}}};
    EXPECT_EQ(lumivane::enumerate_monitors(*platform), both);
    auto device = platform->open_gamma_device("DUMMY1");
    ASSERT_NE(device, nullptr);
    const GammaRamp ramp = compute_gamma_ramp(0.9, 1.1, 1.4, 1.0, 0.7);
    ASSERT_EQ(device->set_ramp(ramp), RampResult::Applied);
    EXPECT_EQ(probe(own, "get", "DUMMY1").as_ramp(), ramp);
    GammaRamp read{};
    ASSERT_TRUE(device->get_ramp(read));
    EXPECT_EQ(read, ramp);

    const int before_off = changes.load();
    ASSERT_EQ(own.run({"xrandr", "--output", "DUMMY1", "--off"}), 0);
    EXPECT_TRUE(wait_until([&] { return changes.load() > before_off; }));
    EXPECT_EQ(lumivane::enumerate_monitors(*platform), (std::vector<MonitorInfo>{{"DUMMY0", "DUMMY0", 0, {}}}));
    EXPECT_EQ(platform->open_gamma_device("DUMMY1"), nullptr);
    EXPECT_EQ(device->set_ramp(ramp), RampResult::DeviceGone);
}

TEST(X11Gamma, WritesToAServerThatIsGoneAreRefused) {
    // A server of its own, so the shared one stays up for the other tests.
    XServer doomed(XServer::Kind::XorgDummy);
    doomed.export_display();
    auto platform = make_native_platform();
    auto device = platform->open_gamma_device("DUMMY0");
    server->export_display();
    ASSERT_NE(device, nullptr);
    const GammaRamp ramp = compute_gamma_ramp(1.2, 1.0, 1.0, 1.0, 1.0);
    ASSERT_EQ(device->set_ramp(ramp), RampResult::Applied);
    doomed.stop();
    EXPECT_EQ(device->set_ramp(ramp), RampResult::Disconnected);
    GammaRamp out;
    EXPECT_FALSE(device->get_ramp(out));
    // The platform itself gives no displays and no devices without a server.
    doomed.export_display();
    DisplayDevice d;
    EXPECT_FALSE(platform->enum_display_device(0, d));
    EXPECT_EQ(platform->open_gamma_device("DUMMY0"), nullptr);
    server->export_display();
}

}  // namespace

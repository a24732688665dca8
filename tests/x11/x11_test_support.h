#pragma once

// Helpers shared by the X11 backend tests: reading the independent ramp probe's output and
// waiting for something the X server does asynchronously.

#include <chrono>
#include <cstdint>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/gamma_ramp.h"
#include "x_server.h"

namespace lumivane::testing {

// The private dummy Xorg that every test of one program shares; set while the tests run.
inline XServer* server = nullptr;

// Starts that server before the first test (optionally with DUMMY2 lit beside DUMMY0, DUMMY1
// dark between them) and stops it after the last.
class XorgEnvironment : public ::testing::Environment {
public:
    explicit XorgEnvironment(bool light_dummy2 = false) : light_dummy2_(light_dummy2) {}
    void SetUp() override {
        server = new XServer(XServer::Kind::XorgDummy);
        if (light_dummy2_) server->light_dummy2();
        server->export_display();
    }
    void TearDown() override {
        delete server;
        server = nullptr;
    }

private:
    bool light_dummy2_;
};

struct ProbedRamp {
    int size = 0;
    std::vector<std::uint16_t> red, green, blue;

    // Only meaningful for 256-entry ramps.
    GammaRamp as_ramp() const {
        GammaRamp r;
        if (size != 256) throw std::runtime_error("probed ramp has " + std::to_string(size) + " entries");
        for (int i = 0; i < 256; ++i) {
            r.red[i] = red[i];
            r.green[i] = green[i];
            r.blue[i] = blue[i];
        }
        return r;
    }
};

// Runs ramp_probe ("get" or "pattern") on the output; throws when it fails.
inline ProbedRamp probe(const XServer& server, const std::string& mode, const std::string& output) {
    const std::string text = server.output_of({RAMP_PROBE, mode, output});
    std::istringstream in(text);
    ProbedRamp ramp;
    std::string word;
    if (!(in >> word >> ramp.size) || word != "size") {
        throw std::runtime_error("ramp_probe " + mode + " " + output + " failed: " + text);
    }
    for (auto* channel : {&ramp.red, &ramp.green, &ramp.blue}) {
        in >> word;
        channel->resize(static_cast<std::size_t>(ramp.size));
        for (auto& v : *channel) in >> v;
    }
    if (!in) throw std::runtime_error("ramp_probe output cut short: " + text);
    return ramp;
}

// Polls until the condition holds or the time is up; returns the last outcome.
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

#pragma once

// What the GoogleTest programs that need X share (header only: the library itself has no
// GoogleTest in it): the environment that starts the private server every test of the program
// uses, and driving it with xdotool, where a command that fails fails the test.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "x_server.h"
#include "x_windows.h"

namespace lumivane::testing {

// Starts the shared server before the first test, points DISPLAY at it and stops it after the
// last. XorgDummy optionally with DUMMY2 lit beside DUMMY0, DUMMY1 dark between them.
class XServerEnvironment : public ::testing::Environment {
public:
    explicit XServerEnvironment(XServer::Kind kind, bool light_dummy2 = false)
        : kind_(kind), light_dummy2_(light_dummy2) {}
    void SetUp() override {
        server = new XServer(kind_);
        if (light_dummy2_) server->light_dummy2();
        server->export_display();
    }
    void TearDown() override {
        delete server;
        server = nullptr;
    }

private:
    XServer::Kind kind_;
    bool light_dummy2_;
};

// The dummy Xorg: ramps that read back exactly.
class XorgEnvironment : public XServerEnvironment {
public:
    explicit XorgEnvironment(bool light_dummy2 = false)
        : XServerEnvironment(XServer::Kind::XorgDummy, light_dummy2) {}
};

inline void xdotool(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {"xdotool"};
    argv.insert(argv.end(), args.begin(), args.end());
    ASSERT_EQ(server->run(argv), 0) << argv[1];
}

inline void click(const Win& w) {
    xdotool({"mousemove", std::to_string(w.cx()), std::to_string(w.cy()), "click", "1"});
}

}  // namespace lumivane::testing

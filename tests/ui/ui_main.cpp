// Entry point of every UI test program: one private Xvfb (1280 x 1024) for the whole process,
// on a display number it picks itself; DISPLAY points at it, never at the user's desktop.
#include <gtest/gtest.h>

#include <memory>

#include "x_server.h"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // Listing the tests (ctest discovery) needs no server.
    if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();
    auto server = std::make_unique<lumivane::testing::XServer>(lumivane::testing::XServer::Kind::Xvfb);
    server->export_display();
    int rc = RUN_ALL_TESTS();
    server.reset();
    return rc;
}

// Tk's Xft font code keeps fontconfig patterns for the life of the process.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

// Entry point of every UI test program: one private Xvfb for the whole process.
#include <gtest/gtest.h>

#include <memory>

#include "xvfb.h"

namespace lumivane::testing {
namespace {
std::unique_ptr<Xvfb> g_server;
}
Xvfb& xvfb() { return *g_server; }
}  // namespace lumivane::testing

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // Listing the tests (ctest discovery) needs no server.
    if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();
    lumivane::testing::g_server = std::make_unique<lumivane::testing::Xvfb>();
    int rc = RUN_ALL_TESTS();
    lumivane::testing::g_server.reset();
    return rc;
}

// Tk's Xft font code keeps fontconfig patterns for the life of the process.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}

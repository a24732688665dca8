// A stand-in for the crash guardian in the link's tests: the real guardian's end of the link
// (GuardedProcess), but instead of displays it keeps the messages, and at the end writes them, one
// a line, and how Lumivane ended to the file named by GUARDIAN_STUB_LOG.

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "platform/guardian_link.h"

int main() {
    auto link = lumivane::platform::GuardedProcess::from_startup();
    if (!link) return 2;
    const char* log = std::getenv("GUARDIAN_STUB_LOG");
    link->ready();
    std::vector<std::string> heard;
    const auto end = link->wait_for_end([&](std::string_view message) { heard.emplace_back(message); });
    if (!log) return 0;
    std::ofstream out(log);
    for (const std::string& message : heard) out << message << '\n';
    out << (end == lumivane::platform::GuardedProcess::End::QuitDone ? "end: quit done" : "end: died")
        << '\n';
    return 0;
}

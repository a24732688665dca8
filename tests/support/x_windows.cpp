#include "x_windows.h"

#include <algorithm>
#include <regex>
#include <sstream>

#include "x_server.h"

namespace lumivane::testing {

std::vector<Win> windows_listed(const std::vector<std::string>& xwininfo_args,
                                const std::string& name_and_class) {
    std::vector<std::string> argv = {"xwininfo"};
    argv.insert(argv.end(), xwininfo_args.begin(), xwininfo_args.end());
    const std::string text = server->output_of(argv);
    const std::regex line(R"(^\s*(0x[0-9a-f]+) )" + name_and_class +
                          R"(\s+(\d+)x(\d+)\+-?\d+\+-?\d+\s+\+(-?\d+)\+(-?\d+)\s*$)");
    std::vector<Win> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) {
        std::smatch m;
        if (!std::regex_match(l, m, line)) continue;
        out.push_back({std::stol(m[1], nullptr, 16), std::stoi(m[2]), std::stoi(m[3]), std::stoi(m[4]),
                       std::stoi(m[5])});
    }
    return out;
}

std::vector<Win> window_tree(long window) { return windows_listed({"-id", std::to_string(window), "-tree"}); }

std::vector<long> search(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {"xdotool", "search"};
    argv.insert(argv.end(), args.begin(), args.end());
    std::istringstream in(server->output_of(argv));
    std::vector<long> ids;
    for (long id; in >> id;) ids.push_back(id);
    return ids;
}

std::vector<long> visible_main_windows() { return search({"--onlyvisible", "--name", "^Korvath"}); }

std::vector<long> other_windows_than(long main_window) {
    std::vector<long> found = search({"--onlyvisible", "--name", "."});
    found.erase(std::remove(found.begin(), found.end(), main_window), found.end());
    // The indicator comes and goes by itself after a key; it is no dialog.
    for (const long indicator : search({"--onlyvisible", "--class", "^LumivaneIndicator$"}))
        found.erase(std::remove(found.begin(), found.end(), indicator), found.end());
    return found;
}

}  // namespace lumivane::testing

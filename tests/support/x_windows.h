#pragma once

// Looking at X windows from outside, as a user's tools see them: xwininfo for the windows and
// their places, xdotool search for windows by name. They run against the shared server.

#include <string>
#include <vector>

namespace lumivane::testing {

struct Win {
    long id = 0;
    int w = 0, h = 0;  // size
    int x = 0, y = 0;  // position on the screen
    int cx() const { return x + w / 2; }
    int cy() const { return y + h / 2; }
};

// The windows xwininfo lists with `xwininfo_args` (-tree, -children, ...) whose name and class
// part matches `name_and_class` (a regular expression; xwininfo writes `"title": ("name"
// "Class")`), with their sizes and places on the screen.
std::vector<Win> windows_listed(const std::vector<std::string>& xwininfo_args,
                                const std::string& name_and_class = ".*");

// Every X window under `window`, with its size and its place on the screen.
std::vector<Win> window_tree(long window);

// xdotool search with these arguments: the ids found.
std::vector<long> search(const std::vector<std::string>& args);

// The program's main windows that are visible, found by their title.
std::vector<long> visible_main_windows();

// The visible windows other than `main_window` (dialogs and message boxes; not the indicator).
std::vector<long> other_windows_than(long main_window);

}  // namespace lumivane::testing

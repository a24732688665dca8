#pragma once

// The root window's children as another client sees them come and change: SubstructureNotify on
// the root, from the watch's start, replayed in the order the server made the changes, so that
// the geometry each window had at its map is known exactly however fast it changed afterwards.
// Plain XCB, none of the program's code.

#include <cstdint>
#include <map>
#include <ostream>
#include <string>
#include <vector>

struct xcb_connection_t;

namespace lumivane::testing {

struct Rect {
    int x = 0, y = 0, w = 0, h = 0;
    bool operator==(const Rect&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Rect& r);

class RootWatch {
public:
    using WindowId = std::uint32_t;
    struct Child {
        Rect now;                         // as last reported
        std::vector<Rect> maps;           // the geometry at each map
        int changes_after_first_map = 0;  // moves and resizes once it had been mapped
    };

    // Watches the root window of `display` (":N"); empty: $DISPLAY. Only windows made from now
    // on are followed.
    explicit RootWatch(const std::string& display = {});
    ~RootWatch();
    RootWatch(const RootWatch&) = delete;
    RootWatch& operator=(const RootWatch&) = delete;

    bool usable() const;
    // Everything the server has reported until now, by window.
    const std::map<WindowId, Child>& children();
    // Every map so far, as text, for a failure's message.
    std::string maps_text();
    // The child of the root that holds `w` (`w` itself when it is one); 0 when it is gone.
    WindowId top_level_of(WindowId w);
    // Where the window is on the screen now, and its size.
    Rect geometry_now(WindowId w);

private:
    void sync();
    void take_events();

    xcb_connection_t* c_ = nullptr;
    WindowId root_ = 0;
    std::map<WindowId, Child> children_;
};

}  // namespace lumivane::testing

/*
 * Follows the root window's children over its own X connection and keeps a record of each one's
 * geometry and maps. The constructor selects the events; children then makes a round trip and
 * replays what has queued up, which brings the records up to date. top_level_of and geometry_now
 * ask the server directly and leave the records alone.
 */
#include "root_watch.h"

#include <xcb/xcb.h>

#include <cstdlib>
#include <sstream>

namespace lumivane::testing {

std::ostream& operator<<(std::ostream& out, const Rect& r) {
    return out << r.w << "x" << r.h << "+" << r.x << "+" << r.y;
}

RootWatch::RootWatch(const std::string& display)
    : c_(xcb_connect(display.empty() ? nullptr : display.c_str(), nullptr)) {
    // Even a failed connection is an object that xcb_disconnect has to release, so the destructor
    // needs no special case.
    if (xcb_connection_has_error(c_)) return;
    root_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
    const std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(c_, root_, XCB_CW_EVENT_MASK, &mask);
    sync();
    take_events();
    // Windows created before this point have no record, and their later configure and map events
    // are ignored.
    children_.clear();
}

RootWatch::~RootWatch() { xcb_disconnect(c_); }

bool RootWatch::usable() const { return !xcb_connection_has_error(c_); }

const std::map<RootWatch::WindowId, RootWatch::Child>& RootWatch::children() {
    // Events the server sent before its reply are queued by the time the reply is read, so
    // take_events finds them without waiting.
    sync();
    take_events();
    return children_;
}

std::string RootWatch::maps_text() {
    std::ostringstream out;
    for (const auto& [id, child] : children())
        for (const Rect& r : child.maps) out << " window " << id << " at " << r << ";";
    return out.str();
}

RootWatch::WindowId RootWatch::top_level_of(WindowId w) {
    for (;;) {
        xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c_, xcb_query_tree(c_, w), nullptr);
        if (!tree) return 0;
        const xcb_window_t parent = tree->parent;
        std::free(tree);
        // For a client window inside a frame, the first pass moves to the frame and the second
        // returns it. Parent 0 means w is itself a root.
        if (parent == root_ || parent == 0) return w;
        w = parent;
    }
}

Rect RootWatch::geometry_now(WindowId w) {
    Rect r;
    if (auto* g = xcb_get_geometry_reply(c_, xcb_get_geometry(c_, w), nullptr)) {
        r.w = g->width;
        r.h = g->height;
        std::free(g);
    }
    // GetGeometry gives a position relative to the parent, so the window's origin is translated to
    // root coordinates instead.
    if (auto* t =
            xcb_translate_coordinates_reply(c_, xcb_translate_coordinates(c_, w, root_, 0, 0), nullptr)) {
        r.x = t->dst_x;
        r.y = t->dst_y;
        std::free(t);
    }
    return r;
}

void RootWatch::sync() { std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr)); }

void RootWatch::take_events() {
    while (xcb_generic_event_t* e = xcb_poll_for_event(c_)) {
        // The top bit only marks events sent by SendEvent.
        switch (e->response_type & 0x7f) {
            case XCB_CREATE_NOTIFY: {
                const auto* ev = reinterpret_cast<xcb_create_notify_event_t*>(e);
                if (ev->parent == root_) children_[ev->window].now = {ev->x, ev->y, ev->width, ev->height};
                break;
            }
            case XCB_CONFIGURE_NOTIFY: {
                const auto* ev = reinterpret_cast<xcb_configure_notify_event_t*>(e);
                auto it = children_.find(ev->window);
                if (it == children_.end()) break;
                const Rect r{ev->x, ev->y, ev->width, ev->height};
                // After a map at 800x600+0+0, a move to +10+0 counts once; a repeated report of
                // the same geometry does not count.
                if (!it->second.maps.empty() && r != it->second.now) ++it->second.changes_after_first_map;
                it->second.now = r;
                break;
            }
            case XCB_MAP_NOTIFY: {
                const auto* ev = reinterpret_cast<xcb_map_notify_event_t*>(e);
                auto it = children_.find(ev->window);
                // MapNotify carries no geometry, so the last one reported is used; this relies on
                // handling events in order.
                if (it != children_.end()) it->second.maps.push_back(it->second.now);
                break;
            }
            default:
                break;
        }
        std::free(e);
    }
}

}  // namespace lumivane::testing

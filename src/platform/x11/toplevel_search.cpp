// The title search of a second instance: top-level client windows of every screen, withdrawn
// ones included (a window hidden in the tray is withdrawn), and a way to bring one back.

#include <xcb/xcb.h>

#include <algorithm>
#include <string>

#include "platform/x11/x11_backend.h"

namespace lumivane::platform::x11 {
namespace {

constexpr std::uint32_t WM_STATE_ICONIC = 3;
constexpr std::uint32_t TITLE_LONGS = 1024;  // up to 4 KiB of title

struct Atoms {
    xcb_atom_t wm_state, net_wm_name, utf8_string;
};

struct Candidate {
    xcb_window_t window;
    xcb_get_window_attributes_cookie_t attrs;
    xcb_get_property_cookie_t wm_state, net_name, name;
};

Candidate ask(xcb_connection_t* c, const Atoms& atoms, xcb_window_t w) {
    Candidate cand{w, xcb_get_window_attributes(c, w), {}, {}, {}};
    cand.wm_state = xcb_get_property(c, 0, w, atoms.wm_state, atoms.wm_state, 0, 2);
    cand.net_name = xcb_get_property(c, 0, w, atoms.net_wm_name, atoms.utf8_string, 0, TITLE_LONGS);
    cand.name = xcb_get_property(c, 0, w, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, 0, TITLE_LONGS);
    return cand;
}

std::string latin1_to_utf8(const std::uint8_t* p, std::size_t n) {
    std::string s;
    for (std::size_t i = 0; i < n; ++i) {
        if (p[i] < 0x80) {
            s.push_back(static_cast<char>(p[i]));
        } else {
            s.push_back(static_cast<char>(0xC0 | (p[i] >> 6)));
            s.push_back(static_cast<char>(0x80 | (p[i] & 0x3F)));
        }
    }
    return s;
}

struct Seen {
    bool exists = false;
    bool is_client = false;  // carries WM_STATE or a title
    TopLevelWindow info;
};

// The client's UTF-8 title comes from _NET_WM_NAME; WM_NAME is often compound text, which
// garbles anything but Latin-1, so it only serves windows without the former.
Seen collect(xcb_connection_t* c, const Candidate& cand) {
    Seen seen;
    Reply<xcb_get_window_attributes_reply_t> attrs(xcb_get_window_attributes_reply(c, cand.attrs, nullptr));
    Reply<xcb_get_property_reply_t> state(xcb_get_property_reply(c, cand.wm_state, nullptr));
    Reply<xcb_get_property_reply_t> net_name(xcb_get_property_reply(c, cand.net_name, nullptr));
    Reply<xcb_get_property_reply_t> name(xcb_get_property_reply(c, cand.name, nullptr));
    if (!attrs) return seen;
    seen.exists = true;
    seen.info.handle = cand.window;

    bool iconic = false;
    bool has_state = state && state->type != XCB_ATOM_NONE;
    if (has_state && state->format == 32 && xcb_get_property_value_length(state.get()) >= 4) {
        iconic = *static_cast<const std::uint32_t*>(xcb_get_property_value(state.get())) == WM_STATE_ICONIC;
    }
    // Like IsWindowVisible: a minimised window still counts as visible, a withdrawn one not.
    seen.info.visible = attrs->map_state == XCB_MAP_STATE_VIEWABLE || iconic;

    bool has_title = false;
    if (net_name && net_name->type != XCB_ATOM_NONE && net_name->format == 8) {
        const auto* p = static_cast<const char*>(xcb_get_property_value(net_name.get()));
        seen.info.title.assign(p, static_cast<std::size_t>(xcb_get_property_value_length(net_name.get())));
        has_title = true;
    } else if (name && name->type != XCB_ATOM_NONE && name->format == 8) {
        const auto* p = static_cast<const std::uint8_t*>(xcb_get_property_value(name.get()));
        const auto n = static_cast<std::size_t>(xcb_get_property_value_length(name.get()));
        if (name->type == XCB_ATOM_STRING) {
            seen.info.title = latin1_to_utf8(p, n);
        } else {
            for (std::size_t i = 0; i < n; ++i) {
                seen.info.title.push_back(p[i] < 0x80 ? static_cast<char>(p[i]) : '?');
            }
        }
        has_title = true;
    }
    seen.is_client = has_state || has_title;
    return seen;
}

std::vector<xcb_window_t> children_topmost_first(xcb_connection_t* c, xcb_window_t parent) {
    Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, xcb_query_tree(c, parent), nullptr));
    if (!tree) return {};
    const xcb_window_t* kids = xcb_query_tree_children(tree.get());
    std::vector<xcb_window_t> out(kids, kids + xcb_query_tree_children_length(tree.get()));
    std::reverse(out.begin(), out.end());  // the server lists them bottom to top
    return out;
}

// Under a reparenting window manager the root's children are frames; the client sits one or
// two levels below.
std::optional<TopLevelWindow> client_below(xcb_connection_t* c, const Atoms& atoms, xcb_window_t frame,
                                           int depth) {
    const auto kids = children_topmost_first(c, frame);
    std::vector<Candidate> cands;
    for (xcb_window_t w : kids) cands.push_back(ask(c, atoms, w));
    std::vector<Seen> seen;
    for (const Candidate& cand : cands) seen.push_back(collect(c, cand));
    for (const Seen& s : seen) {
        if (s.exists && s.is_client) return s.info;
    }
    if (depth > 1) {
        for (const Seen& s : seen) {
            if (!s.exists) continue;
            if (auto found = client_below(c, atoms, s.info.handle, depth - 1)) return found;
        }
    }
    return std::nullopt;
}

}  // namespace

void walk_top_level_windows(const std::shared_ptr<Connection>& conn,
                            const std::function<bool(const TopLevelWindow&)>& visit) {
    if (!conn || conn->broken()) return;
    xcb_connection_t* c = conn->get();
    const Atoms atoms{conn->atom("WM_STATE"), conn->atom("_NET_WM_NAME"), conn->atom("UTF8_STRING")};
    for (const xcb_screen_t* screen : conn->screens()) {
        const auto kids = children_topmost_first(c, screen->root);
        // Ask about every child at once; only frames cost a further round trip.
        std::vector<Candidate> cands;
        cands.reserve(kids.size());
        for (xcb_window_t w : kids) cands.push_back(ask(c, atoms, w));
        std::vector<Seen> seen;
        seen.reserve(cands.size());
        for (const Candidate& cand : cands) seen.push_back(collect(c, cand));
        for (const Seen& s : seen) {
            if (!s.exists) continue;
            std::optional<TopLevelWindow> window;
            if (s.is_client) {
                window = s.info;
            } else {
                window = client_below(c, atoms, s.info.handle, 2);
            }
            if (window && !visit(*window)) return;
        }
    }
}

void restore_window(const std::shared_ptr<Connection>& conn, WindowHandle window) {
    if (!conn || conn->broken() || window == 0 || window > 0xFFFFFFFFu) return;
    xcb_connection_t* c = conn->get();
    const auto w = static_cast<xcb_window_t>(window);
    Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, xcb_query_tree(c, w), nullptr));
    if (!tree) return;  // gone

    // Mapping shows a withdrawn window and, by the window manager rules, de-iconifies an iconic one.
    xcb_map_window(c, w);
    const std::uint32_t above = XCB_STACK_MODE_ABOVE;
    xcb_configure_window(c, w, XCB_CONFIG_WINDOW_STACK_MODE, &above);

    // Ask the window manager to activate it. Source 2 (a pager, acting for the user): the user
    // did ask for this window by starting the program again.
    xcb_client_message_event_t ev{};
    ev.response_type = XCB_CLIENT_MESSAGE;
    ev.format = 32;
    ev.window = w;
    ev.type = conn->atom("_NET_ACTIVE_WINDOW");
    ev.data.data32[0] = 2;
    ev.data.data32[1] = XCB_CURRENT_TIME;
    xcb_send_event(c, 0, tree->root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&ev));

    // A round trip, so all of it has reached the server before a second instance exits.
    Reply<xcb_get_input_focus_reply_t> sync(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
}

}  // namespace lumivane::platform::x11

// The monitors of the default screen as RandR lays them out (one per lit CRTC, in output order,
// the primary output's marked), each with the work area the window manager publishes, and the
// pointer's position: what window placement needs.

#include <xcb/randr.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/x11/x11_backend.h"

namespace lumivane::platform::x11 {

namespace {

struct WorkArea {
    int x, y, width, height;
};

// The root's _NET_WORKAREA for the current desktop: one rectangle over the whole screen (less
// every panel's strut), set by a window manager that publishes it; none without one.
std::optional<WorkArea> published_work_area(const Connection& conn, xcb_window_t root) {
    xcb_connection_t* c = conn.get();
    const xcb_atom_t workarea = conn.atom("_NET_WORKAREA", true);
    if (workarea == XCB_ATOM_NONE) return std::nullopt;
    std::uint32_t desktop = 0;
    if (const xcb_atom_t current = conn.atom("_NET_CURRENT_DESKTOP", true); current != XCB_ATOM_NONE) {
        Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
            c, xcb_get_property(c, 0, root, current, XCB_ATOM_CARDINAL, 0, 1), nullptr));
        if (reply && reply->format == 32 && xcb_get_property_value_length(reply.get()) >= 4)
            desktop = *static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get()));
    }
    // Four cardinals per desktop.
    Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        c, xcb_get_property(c, 0, root, workarea, XCB_ATOM_CARDINAL, desktop * 4, 4), nullptr));
    if (!reply || reply->format != 32 || xcb_get_property_value_length(reply.get()) < 16) return std::nullopt;
    const auto* v = static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get()));
    if (v[2] == 0 || v[3] == 0) return std::nullopt;
    return WorkArea{static_cast<int>(v[0]), static_cast<int>(v[1]), static_cast<int>(v[2]),
                    static_cast<int>(v[3])};
}

}  // namespace

DesktopLayout desktop_layout(const std::shared_ptr<Connection>& conn) {
    DesktopLayout layout;
    if (!conn || conn->broken() || conn->screens().empty()) return layout;
    xcb_connection_t* c = conn->get();
    const xcb_window_t root = conn->default_screen()->root;

    Reply<xcb_query_pointer_reply_t> pointer(xcb_query_pointer_reply(c, xcb_query_pointer(c, root), nullptr));
    if (pointer && pointer->same_screen)
        layout.pointer = std::pair<int, int>{pointer->root_x, pointer->root_y};

    // Monitor positions need RandR 1.2; the primary output 1.3.
    Reply<xcb_randr_query_version_reply_t> version(
        xcb_randr_query_version_reply(c, xcb_randr_query_version(c, 1, 3), nullptr));
    if (!version || version->major_version < 1 || (version->major_version == 1 && version->minor_version < 3))
        return layout;
    Reply<xcb_randr_get_screen_resources_current_reply_t> res(xcb_randr_get_screen_resources_current_reply(
        c, xcb_randr_get_screen_resources_current(c, root), nullptr));
    if (!res) return layout;
    Reply<xcb_randr_get_output_primary_reply_t> primary(
        xcb_randr_get_output_primary_reply(c, xcb_randr_get_output_primary(c, root), nullptr));
    const xcb_randr_output_t primary_output =
        primary ? primary->output : static_cast<xcb_randr_output_t>(XCB_NONE);

    const xcb_randr_output_t* outputs = xcb_randr_get_screen_resources_current_outputs(res.get());
    const int n = xcb_randr_get_screen_resources_current_outputs_length(res.get());
    std::vector<xcb_randr_crtc_t> seen;
    for (int i = 0; i < n; ++i) {
        Reply<xcb_randr_get_output_info_reply_t> out(xcb_randr_get_output_info_reply(
            c, xcb_randr_get_output_info(c, outputs[i], res->config_timestamp), nullptr));
        if (!out || out->crtc == XCB_NONE) continue;
        const bool is_primary = outputs[i] == primary_output;
        auto known = std::find(seen.begin(), seen.end(), out->crtc);
        if (known != seen.end()) {
            // A cloned output: one monitor rectangle, primary if either output is.
            if (is_primary) layout.monitors[static_cast<std::size_t>(known - seen.begin())].primary = true;
            continue;
        }
        Reply<xcb_randr_get_crtc_info_reply_t> crtc(xcb_randr_get_crtc_info_reply(
            c, xcb_randr_get_crtc_info(c, out->crtc, res->config_timestamp), nullptr));
        if (!crtc || crtc->mode == XCB_NONE || crtc->width == 0 || crtc->height == 0) continue;
        seen.push_back(out->crtc);
        layout.monitors.push_back({crtc->x, crtc->y, crtc->width, crtc->height, is_primary});
        // The output's name, as display enumeration names the display (one screen).
        const auto* name = reinterpret_cast<const char*>(xcb_randr_get_output_info_name(out.get()));
        layout.monitors.back().device_name.assign(
            name, static_cast<std::size_t>(xcb_randr_get_output_info_name_length(out.get())));
    }
    // The work area is clipped to each monitor where placement reads it.
    if (const auto work = published_work_area(*conn, root)) {
        for (auto& m : layout.monitors) {
            m.work_x = work->x;
            m.work_y = work->y;
            m.work_width = work->width;
            m.work_height = work->height;
        }
    }
    return layout;
}

}  // namespace lumivane::platform::x11

// The tray icon on X11: the freedesktop system tray protocol with XEmbed. The tray manager owns
// the selection _NET_SYSTEM_TRAY_S<screen>; we create a small window, describe it (_XEMBED_INFO,
// WM_NORMAL_HINTS, in the tray's visual where it names one) and ask the manager to dock it; the
// manager reparents and maps it. Everything runs on a connection of its own, read by the tray
// thread. The menu and the tooltip are drawn by the caller's toolkit (X has no menus of its own).

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "platform/tray_image.h"
#include "platform/x11/x11_backend.h"

namespace lumivane::platform::x11 {
namespace {

// Keeps one icon window docked in the current tray and turns its X events into drawing and into
// calls on the caller's callbacks. make_tray_icon opens a connection, builds the icon and docks it
// before handing it out; run() then reads events until stop() and passes them to handle(), which
// draws, docks again when the tray changes, or reports clicks and hovering. The window, its
// graphics context and any colormap belong to one docking: dock() makes them and undock() drops
// them. The callbacks run on the thread inside run(). stop_ and docked_ are atomic for use from
// other threads; the remaining state has no lock, so run() must have returned before the icon is
// destroyed.
constexpr std::uint32_t SYSTEM_TRAY_REQUEST_DOCK = 0;
constexpr std::uint32_t XEMBED_VERSION = 0;
constexpr std::uint32_t XEMBED_MAPPED = 1;
// Without a minimum and a base size some trays (trayer) give the icon a width of 1.
constexpr std::uint16_t ICON_BASE_SIZE = 22;
constexpr std::uint32_t P_MIN_SIZE = 1u << 4;
constexpr std::uint32_t P_BASE_SIZE = 1u << 8;

// Counts the zero bits below the mask's lowest set bit: 0x00ff0000 gives 16. An empty mask gives
// 0, because the loop tests for it first and would otherwise not end.
int shift_of(std::uint32_t mask) {
    int s = 0;
    while (mask && !(mask & 1u)) {
        mask >>= 1;
        ++s;
    }
    return s;
}

// Scales a 0-255 value to the width of the mask's field, rounds it and moves it into place. With
// mask 0xf800 the field holds 0 to 31, so 128 becomes 15.56, rounds to 16 and returns 0x8000. The
// clamp catches blended sums that land slightly above 255, and an empty mask yields 0.
std::uint32_t channel(double value, std::uint32_t mask) {
    const std::uint32_t max = mask >> shift_of(mask);
    const auto v = static_cast<std::uint32_t>(std::clamp(value, 0.0, 255.0) / 255.0 * max + 0.5);
    return (v << shift_of(mask)) & mask;
}

class X11TrayIcon final : public TrayIcon {
public:
    X11TrayIcon(std::shared_ptr<Connection> conn, TrayIconSetup setup)
        : conn_(std::move(conn)), setup_(std::move(setup)) {
        screen_ = conn_->default_screen();
        // The selection is named per screen: screen 0 gives _NET_SYSTEM_TRAY_S0.
        const std::string selection = "_NET_SYSTEM_TRAY_S" + std::to_string(conn_->default_screen_number());
        selection_ = conn_->atom(selection);
        opcode_ = conn_->atom("_NET_SYSTEM_TRAY_OPCODE");
        tray_visual_ = conn_->atom("_NET_SYSTEM_TRAY_VISUAL");
        xembed_info_ = conn_->atom("_XEMBED_INFO");
        manager_atom_ = conn_->atom("MANAGER");
        net_wm_name_ = conn_->atom("_NET_WM_NAME");
        utf8_ = conn_->atom("UTF8_STRING");
        // Non-blocking, so that stop() cannot hang on a full pipe. If the pipe cannot be made,
        // both ends stay -1 and run() falls back to a timed poll.
        if (::pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) wake_[0] = wake_[1] = -1;
        // MANAGER announcements go to the root window with StructureNotify.
        const std::uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
        // Selected before anyone asks for the selection's owner, so a tray that starts between
        // that question and run() still leaves its announcement in the queue.
        xcb_change_window_attributes(conn_->get(), screen_->root, XCB_CW_EVENT_MASK, &mask);
    }

    // Frees what a docking left behind; after run() has finished, undock() finds nothing more to
    // release. The flush sends the buffered requests, since conn_ is shared and its connection may
    // outlive this object.
    ~X11TrayIcon() override {
        undock();
        xcb_flush(conn_->get());
        for (int fd : wake_)
            if (fd >= 0) ::close(fd);
    }

    // Docks with the tray that owns the selection now; false when none does.
    bool dock_with_current_owner() {
        // A failed request gives an empty reply, which counts as no tray just as an unowned
        // selection does.
        Reply<xcb_get_selection_owner_reply_t> owner(xcb_get_selection_owner_reply(
            conn_->get(), xcb_get_selection_owner(conn_->get(), selection_), nullptr));
        if (!owner || owner->owner == XCB_NONE) return false;
        return dock(owner->owner);
    }

    // Handles what is queued, flushes, then sleeps until the server or stop() has something. A
    // broken connection or a failed poll also ends the loop, and each way out undocks, so docked()
    // turns false.
    void run() override {
        xcb_connection_t* c = conn_->get();
        const int fd = xcb_get_file_descriptor(c);
        while (!stop_) {
            // The queue is emptied before poll(): xcb may have read events off the socket while
            // waiting for a reply, and poll() would not report those. Each event is allocated by
            // xcb and is ours to free.
            while (xcb_generic_event_t* ev = xcb_poll_for_event(c)) {
                handle(ev);
                std::free(ev);
            }
            if (conn_->broken()) break;
            xcb_flush(c);
            pollfd fds[2] = {{fd, POLLIN, 0}, {wake_[0], POLLIN, 0}};
            // With the pipe there is no timeout. Without it only the X socket is watched, and the
            // wait ends after 100 ms so that stop_ is looked at again. An interrupted poll just
            // goes round the loop.
            if (::poll(fds, wake_[0] >= 0 ? 2 : 1, wake_[0] >= 0 ? -1 : 100) < 0 && errno != EINTR) break;
        }
        undock();
        xcb_flush(c);
    }

    void stop() override {
        // Set before the byte is written, so that the thread it wakes finds the flag already true.
        // The write's result can be ignored: if the pipe is full, it is readable anyway.
        stop_ = true;
        if (wake_[1] >= 0) {
            const char byte = 1;
            [[maybe_unused]] const auto n = ::write(wake_[1], &byte, 1);
        }
    }

    bool docked() const override { return docked_; }

private:
    // Expects nothing to be docked, since create_icon_window() overwrites the ids of the window,
    // graphics context and colormap. manager_ must be set before that call, which reads the tray's
    // visual from it, and the window must exist before the message that names it. True means that
    // the request was sent, not that the tray has accepted it.
    bool dock(xcb_window_t manager) {
        xcb_connection_t* c = conn_->get();
        // DestroyNotify tells when the tray goes; a manager that is already gone refuses this.
        const std::uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
        if (!request_ok(c, xcb_change_window_attributes_checked(c, manager, XCB_CW_EVENT_MASK, &mask)))
            return false;
        manager_ = manager;
        create_icon_window();

        xcb_client_message_event_t msg{};
        msg.response_type = XCB_CLIENT_MESSAGE;
        msg.format = 32;
        msg.window = manager;
        msg.type = opcode_;
        msg.data.data32[0] = XCB_CURRENT_TIME;
        msg.data.data32[1] = SYSTEM_TRAY_REQUEST_DOCK;
        msg.data.data32[2] = icon_;
        // With an empty event mask the server delivers the message to the client that created the
        // manager window, whatever events that client selected.
        xcb_send_event(c, 0, manager, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&msg));
        xcb_flush(c);
        docked_ = true;
        return true;
    }

    // Can be called at any time and repeatedly: each resource is released only if it exists. The
    // tooltip goes first, as no leave event will be handled for a window that is gone.
    void undock() {
        xcb_connection_t* c = conn_->get();
        if (hovering_) {
            hovering_ = false;
            if (setup_.hide_tooltip) setup_.hide_tooltip();
        }
        // Destroyed, not kept: a dead tray hands the embedded window back to the root window.
        if (icon_ != XCB_NONE) xcb_destroy_window(c, icon_);
        if (gc_ != XCB_NONE) xcb_free_gc(c, gc_);
        if (colormap_ != XCB_NONE) xcb_free_colormap(c, colormap_);
        // Clearing the ids makes a second call harmless and keeps late events for the old window
        // from matching icon_.
        icon_ = gc_ = colormap_ = XCB_NONE;
        manager_ = XCB_NONE;
        docked_ = false;
    }

    // The tray's visual, where it names one and the screen has it.
    xcb_visualtype_t* find_visual(xcb_visualid_t id, std::uint8_t& depth) const {
        // A visual does not carry its depth, so the search goes through the depths and reports the
        // one it was found under. When nothing matches, `depth` is left as it was. The result
        // points into the connection's setup data and is valid as long as the connection.
        for (auto d = xcb_screen_allowed_depths_iterator(screen_); d.rem; xcb_depth_next(&d)) {
            for (auto v = xcb_depth_visuals_iterator(d.data); v.rem; xcb_visualtype_next(&v)) {
                if (v.data->visual_id == id) {
                    depth = d.data->depth;
                    return v.data;
                }
            }
        }
        return nullptr;
    }

    // Starts from the root window's visual and replaces it only if the tray names one that this
    // screen has. Visual, id and depth change together, because the server refuses a window whose
    // depth and visual do not belong together.
    void create_icon_window() {
        xcb_connection_t* c = conn_->get();
        depth_ = screen_->root_depth;
        visual_ = find_visual(screen_->root_visual, depth_);
        xcb_visualid_t visual_id = screen_->root_visual;
        Reply<xcb_get_property_reply_t> tv(xcb_get_property_reply(
            c, xcb_get_property(c, 0, manager_, tray_visual_, XCB_ATOM_VISUALID, 0, 1), nullptr));
        // A missing property comes back with format 0, so both the format and the length are
        // checked before the value is read as an id.
        if (tv && tv->format == 32 && xcb_get_property_value_length(tv.get()) >= 4) {
            std::uint8_t depth = 0;
            const auto id = *static_cast<const xcb_visualid_t*>(xcb_get_property_value(tv.get()));
            if (xcb_visualtype_t* v = find_visual(id, depth)) {
                visual_ = v;
                visual_id = id;
                depth_ = depth;
            }
        }
        icon_ = xcb_generate_id(c);
        const std::uint32_t events = XCB_EVENT_MASK_EXPOSURE | XCB_EVENT_MASK_STRUCTURE_NOTIFY |
                                     XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE |
                                     XCB_EVENT_MASK_ENTER_WINDOW | XCB_EVENT_MASK_LEAVE_WINDOW;
        // A starting size only; ConfigureNotify brings the one the tray really gives.
        width_ = height_ = ICON_BASE_SIZE;
        // A parent-relative background requires the same depth as the parent, which holds here for
        // a window created under the root with the root's visual.
        if (visual_id == screen_->root_visual) {
            // The tray's own background shows through where the icon is transparent.
            const std::uint32_t values[] = {XCB_BACK_PIXMAP_PARENT_RELATIVE, events};
            xcb_create_window(c, depth_, icon_, screen_->root, 0, 0, width_, height_, 0,
                              XCB_WINDOW_CLASS_INPUT_OUTPUT, visual_id,
                              XCB_CW_BACK_PIXMAP | XCB_CW_EVENT_MASK, values);
        } else {
            // Another visual (a 32-bit one for translucent trays) needs its own colormap and a
            // border pixel, or the server refuses the window.
            colormap_ = xcb_generate_id(c);
            xcb_create_colormap(c, XCB_COLORMAP_ALLOC_NONE, colormap_, screen_->root, visual_id);
            // The values must follow the order of the mask bits: background pixel, border pixel,
            // events, colormap. Background 0 is fully transparent on a visual with alpha.
            const std::uint32_t values[] = {0, 0, events, colormap_};
            xcb_create_window(c, depth_, icon_, screen_->root, 0, 0, width_, height_, 0,
                              XCB_WINDOW_CLASS_INPUT_OUTPUT, visual_id,
                              XCB_CW_BACK_PIXEL | XCB_CW_BORDER_PIXEL | XCB_CW_EVENT_MASK | XCB_CW_COLORMAP,
                              values);
        }
        // A graphics context only fits drawables of the same root and depth, so it is made anew
        // with each window.
        gc_ = xcb_generate_id(c);
        xcb_create_gc(c, gc_, icon_, 0, nullptr);

        // The mapped flag asks the tray to show the window, which is why it is not mapped here.
        const std::uint32_t info[] = {XEMBED_VERSION, XEMBED_MAPPED};
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, icon_, xembed_info_, xembed_info_, 32, 2, info);
        std::uint32_t hints[18] = {};
        // The flags say which fields count; the rest of the 18 stay zero and are ignored.
        hints[0] = P_MIN_SIZE | P_BASE_SIZE;
        hints[5] = hints[6] = ICON_BASE_SIZE;    // minimum size
        hints[15] = hints[16] = ICON_BASE_SIZE;  // base size
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, icon_, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS,
                            32, 18, hints);
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, icon_, net_wm_name_, utf8_, 8,
                            static_cast<std::uint32_t>(setup_.identifier.size()), setup_.identifier.data());
        // WM_CLASS holds two strings, instance and class, each ended by a null. sizeof counts both
        // nulls, 18 bytes in all.
        static constexpr char CLASS[] = "lumivane\0Lumivane";
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, icon_, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                            sizeof CLASS, CLASS);
    }

    // Runs on the thread inside run(), and so do the callbacks it calls: a slow one holds up all
    // further events.
    void handle(xcb_generic_event_t* ev) {
        // The top bit marks events sent by another client, as MANAGER messages are; without the
        // mask they would match no case. Errors from unchecked requests have type 0 and fall
        // through to the default.
        switch (ev->response_type & 0x7f) {
            case XCB_CLIENT_MESSAGE: {
                // In a MANAGER message data32[1] is the selection and data32[2] its new owner. An
                // announcement from the tray we are already docked with is skipped, so the icon is
                // not torn down and rebuilt for nothing.
                const auto* m = reinterpret_cast<xcb_client_message_event_t*>(ev);
                // A new tray announces itself: dock with it.
                if (m->type == manager_atom_ && m->data.data32[1] == selection_ &&
                    m->data.data32[2] != manager_) {
                    undock();
                    if (dock(m->data.data32[2]) && setup_.tray_presence) setup_.tray_presence(true);
                }
                break;
            }
            case XCB_DESTROY_NOTIFY: {
                const auto* d = reinterpret_cast<xcb_destroy_notify_event_t*>(ev);
                // The icon window reports its own destruction here too, so only the manager's
                // counts.
                if (d->window != manager_ || manager_ == XCB_NONE) break;
                undock();
                if (setup_.tray_presence) setup_.tray_presence(false);
                // Another tray may have taken the selection before this one's end reached us.
                if (dock_with_current_owner() && setup_.tray_presence) setup_.tray_presence(true);
                break;
            }
            case XCB_CONFIGURE_NOTIFY: {
                const auto* cfg = reinterpret_cast<xcb_configure_notify_event_t*>(ev);
                // Only the size is noted; drawing waits for the Expose event.
                if (cfg->window == icon_) {
                    width_ = cfg->width;
                    height_ = cfg->height;
                }
                break;
            }
            case XCB_EXPOSE: {
                const auto* e = reinterpret_cast<xcb_expose_event_t*>(ev);
                // A count above zero means more Expose events of the same series follow. draw()
                // repaints the whole window, so once at the last one is enough.
                if (e->window == icon_ && e->count == 0) draw();
                break;
            }
            case XCB_BUTTON_RELEASE: {
                const auto* b = reinterpret_cast<xcb_button_release_event_t*>(ev);
                if (b->event != icon_) break;
                // The tooltip is hidden before a menu opens, and clearing the flag keeps the later
                // leave event from hiding it a second time.
                if (hovering_) {
                    hovering_ = false;
                    if (setup_.hide_tooltip) setup_.hide_tooltip();
                }
                // On the release: the press's implicit pointer grab would keep a menu from taking
                // the pointer.
                if (b->detail == 1) {
                    // The loop does not stop at the first match: each default item with an action
                    // is run.
                    for (const auto& item : setup_.menu)
                        if (item.is_default && item.action) item.action();
                } else if (b->detail == 3 && setup_.show_menu) {
                    setup_.show_menu(point(b->root_x, b->root_y));
                }
                break;
            }
            case XCB_ENTER_NOTIFY: {
                const auto* e = reinterpret_cast<xcb_enter_notify_event_t*>(ev);
                // hovering_ pairs each show with one hide, even when enter events repeat without a
                // leave between them, as grabs can cause.
                if (e->event != icon_ || hovering_) break;
                hovering_ = true;
                if (setup_.show_tooltip) setup_.show_tooltip(point(e->root_x, e->root_y));
                break;
            }
            case XCB_LEAVE_NOTIFY: {
                const auto* e = reinterpret_cast<xcb_leave_notify_event_t*>(ev);
                if (e->event != icon_ || !hovering_) break;
                hovering_ = false;
                if (setup_.hide_tooltip) setup_.hide_tooltip();
                break;
            }
            default:
                break;
        }
    }

    // The pointer and where the tray put the icon on the screen, for the menu and the tooltip to
    // open beside it rather than over it.
    TrayPoint point(int x, int y) const {
        TrayPoint at{x, y};
        xcb_connection_t* c = conn_->get();
        // Asked of the server because the window sits inside the tray's own, and positions in its
        // ConfigureNotify may be relative to that parent. If the answer fails, only the pointer's
        // position is filled in.
        Reply<xcb_translate_coordinates_reply_t> corner(xcb_translate_coordinates_reply(
            c, xcb_translate_coordinates(c, icon_, screen_->root, 0, 0), nullptr));
        if (corner && corner->same_screen) {
            at.icon_x = corner->dst_x;
            at.icon_y = corner->dst_y;
            at.icon_width = width_;
            at.icon_height = height_;
        }
        return at;
    }

    // The picture, scaled to the largest square that fits, centred, over the tray's background.
    void draw() {
        xcb_connection_t* c = conn_->get();
        if (icon_ == XCB_NONE || !visual_ || width_ == 0 || height_ == 0 || setup_.image.width <= 0 ||
            setup_.image.height <= 0 ||
            setup_.image.rgba.size() < static_cast<std::size_t>(setup_.image.width) *
                                           static_cast<std::size_t>(setup_.image.height) * 4)
            return;
        // Only 32 bits per pixel (what servers use for depths 24 and 32) is written here.
        bool bpp32 = false;
        // Depth and storage size differ: depth 24 usually takes 32 bits per pixel. A depth the
        // server does not list leaves bpp32 false and nothing is drawn.
        for (auto f = xcb_setup_pixmap_formats_iterator(xcb_get_setup(c)); f.rem; xcb_format_next(&f))
            if (f.data->depth == depth_) bpp32 = f.data->bits_per_pixel == 32;
        if (!bpp32) return;
        // The byte order is the server's, which need not be that of this machine.
        const bool lsb_first = xcb_get_setup(c)->image_byte_order == XCB_IMAGE_ORDER_LSB_FIRST;
        const int w = width_, h = height_;
        const int size = std::min(w, h);
        const auto picture = scale_premultiplied(setup_.image, size);
        // In a 30 by 22 window the picture is 22 square, with ox 4 and oy 0.
        const int ox = (w - size) / 2, oy = (h - size) / 2;

        // At four bytes per pixel the rows need no padding, so w * 4 is the exact stride. The
        // zeros leave the area around the picture transparent on a 32-bit visual.
        std::vector<std::uint8_t> pixels(static_cast<std::size_t>(w) * h * 4, 0);
        const bool argb = depth_ == 32;
        // Clearing removes the previous picture, so that a redraw does not blend the icon over
        // itself. Zero width and height reach to the window's edges, and the 0 after the
        // connection asks for no Expose event, which would bring us back here.
        if (!argb) {
            // The tray's background, as painted behind the icon.
            xcb_clear_area(c, 0, icon_, 0, 0, 0, 0);
            Reply<xcb_get_image_reply_t> bg(xcb_get_image_reply(
                c,
                xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, icon_, 0, 0, static_cast<std::uint16_t>(w),
                              static_cast<std::uint16_t>(h), ~0u),
                nullptr));
            // The size must match exactly before copying into pixels. Without a usable image the
            // buffer stays zero and the icon is blended over that.
            if (bg && static_cast<std::size_t>(xcb_get_image_data_length(bg.get())) == pixels.size())
                std::memcpy(pixels.data(), xcb_get_image_data(bg.get()), pixels.size());
        }
        // Builds the pixel value from bytes in the server's order: 33 22 11 00 in hex, least
        // significant first, is 0x00112233. write() is the reverse.
        auto read = [&](std::size_t i) {
            const std::uint8_t* p = &pixels[i];
            return lsb_first ? std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
                                   std::uint32_t(p[3]) << 24
                             : std::uint32_t(p[3]) | std::uint32_t(p[2]) << 8 | std::uint32_t(p[1]) << 16 |
                                   std::uint32_t(p[0]) << 24;
        };
        auto write = [&](std::size_t i, std::uint32_t v) {
            for (int k = 0; k < 4; ++k)
                pixels[i + static_cast<std::size_t>(lsb_first ? k : 3 - k)] =
                    static_cast<std::uint8_t>(v >> (8 * k));
        };
        // The reverse of channel(): takes a field out and scales it to 0-255, so 0x8000 under mask
        // 0xff00 gives 128. An empty mask gives 0 rather than a division by zero.
        auto component = [](std::uint32_t px, std::uint32_t mask) {
            const std::uint32_t max = mask >> shift_of(mask);
            return max ? ((px & mask) >> shift_of(mask)) * 255.0 / max : 0.0;
        };
        const std::uint32_t rm = visual_->red_mask, gm = visual_->green_mask, bm = visual_->blue_mask;
        // Visuals describe no alpha mask, so alpha takes the bits the colours leave: masks
        // 0xff0000, 0xff00 and 0xff leave 0xff000000.
        const std::uint32_t am = argb ? ~(rm | gm | bm) : 0;
        for (int y = 0; y < size; ++y) {
            for (int x = 0; x < size; ++x) {
                const auto& s = picture[static_cast<std::size_t>(y) * size + x];
                // Shifts from the picture's square to the window's rows: with w 30, ox 4 and oy 0,
                // the picture's pixel (0, 1) is at (1 * 30 + 4) * 4 = 136.
                const std::size_t i = (static_cast<std::size_t>(y + oy) * w + (x + ox)) * 4;
                const double a = s[3] / 255.0;
                std::uint32_t px;
                if (argb) {
                    px = channel(s[0], rm) | channel(s[1], gm) | channel(s[2], bm) | channel(s[3], am);
                } else {
                    const std::uint32_t under = read(i);
                    // The colours are already multiplied by alpha, so only the background is
                    // weighted. A value of 128 with alpha 128 over a background of 100 gives 128 +
                    // 100 * 0.498 = 177.8, stored as 178 in an 8-bit field.
                    px = channel(s[0] + component(under, rm) * (1 - a), rm) |
                         channel(s[1] + component(under, gm) * (1 - a), gm) |
                         channel(s[2] + component(under, bm) * (1 - a), bm);
                }
                write(i, px);
            }
        }
        // In bands that fit in one request.
        const std::size_t max_bytes = static_cast<std::size_t>(xcb_get_maximum_request_length(c)) * 4 - 64;
        // The server's limit counts units of four bytes, and 64 bytes are kept back for the
        // request's header. A limit of 65535 leaves 262076 bytes, or 1023 rows at a width of 64.
        // At least one row is taken, so that the loop always advances.
        const int rows = std::max(1, static_cast<int>(max_bytes / (static_cast<std::size_t>(w) * 4)));
        for (int y = 0; y < h; y += rows) {
            const int n = std::min(rows, h - y);
            xcb_put_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, icon_, gc_, static_cast<std::uint16_t>(w),
                          static_cast<std::uint16_t>(n), 0, static_cast<std::int16_t>(y), 0, depth_,
                          static_cast<std::uint32_t>(w) * static_cast<std::uint32_t>(n) * 4,
                          &pixels[static_cast<std::size_t>(y) * w * 4]);
        }
        xcb_flush(c);
    }

    // Keeps the connection alive for screen_ and visual_, which point into its setup data.
    std::shared_ptr<Connection> conn_;
    TrayIconSetup setup_;
    xcb_screen_t* screen_ = nullptr;
    xcb_atom_t selection_ = XCB_NONE, opcode_ = XCB_NONE, tray_visual_ = XCB_NONE, xembed_info_ = XCB_NONE;
    xcb_atom_t manager_atom_ = XCB_NONE, net_wm_name_ = XCB_NONE, utf8_ = XCB_NONE;
    // The tray we are docked with, or XCB_NONE; handle() compares it to tell a new tray from the
    // current one and to notice its end.
    xcb_window_t manager_ = XCB_NONE;
    xcb_window_t icon_ = XCB_NONE;
    xcb_gcontext_t gc_ = XCB_NONE;
    xcb_colormap_t colormap_ = XCB_NONE;
    xcb_visualtype_t* visual_ = nullptr;
    // Belongs to visual_ and must change with it: draw() picks the pixel format and the use of
    // alpha by it.
    std::uint8_t depth_ = 0;
    std::uint16_t width_ = 0, height_ = 0;
    bool hovering_ = false;
    // run() polls the first end and stop() writes to the second; both are -1 when there is no
    // pipe.
    int wake_[2] = {-1, -1};
    std::atomic<bool> stop_{false};
    std::atomic<bool> docked_{false};
};

}  // namespace

// Returns an icon that has already asked to be docked, or nullptr without a connection, a screen
// or a tray. tray_presence is not called for this first docking; the returned pointer tells the
// caller. Nothing is drawn until run() handles the first Expose event.
std::unique_ptr<TrayIcon> make_tray_icon(TrayIconSetup setup, const char* display) {
    auto conn = Connection::open(display);
    if (!conn || conn->screens().empty()) return nullptr;
    auto icon = std::make_unique<X11TrayIcon>(std::move(conn), std::move(setup));
    if (!icon->dock_with_current_owner()) return nullptr;
    return icon;
}

}  // namespace lumivane::platform::x11

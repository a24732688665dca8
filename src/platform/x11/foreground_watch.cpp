// The foreground window, from the window manager's _NET_ACTIVE_WINDOW: a PropertyNotify on each
// root window, on a connection and a thread of their own (like the RandR watch). Each window
// reported is described from its properties (_NET_WM_PID, WM_CLASS, _NET_WM_WINDOW_TYPE), its
// process (/proc/<pid>/exe and cmdline) and its place against the CRTCs, and watched for its
// end (DestroyNotify, UnmapNotify). Nothing is polled: the thread sleeps in poll() between events.

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <set>
#include <system_error>
#include <thread>

#include <xcb/randr.h>
#include <xcb/res.h>

#include "platform/x11/displays.h"
#include "platform/x11/x11_backend.h"

namespace lumivane::platform::x11 {

namespace {

// Interned once per watch, or once per program_windows call, and handed to describe. A member left
// at XCB_ATOM_NONE makes property_bytes return empty for that property.
struct Atoms {
    xcb_atom_t active = XCB_ATOM_NONE, supported = XCB_ATOM_NONE, pid = XCB_ATOM_NONE, type = XCB_ATOM_NONE,
               type_desktop = XCB_ATOM_NONE, type_dock = XCB_ATOM_NONE, net_name = XCB_ATOM_NONE,
               utf8 = XCB_ATOM_NONE, client_list = XCB_ATOM_NONE;
    explicit Atoms(const Connection& conn)
        : active(conn.atom("_NET_ACTIVE_WINDOW")),
          supported(conn.atom("_NET_SUPPORTED")),
          pid(conn.atom("_NET_WM_PID")),
          type(conn.atom("_NET_WM_WINDOW_TYPE")),
          type_desktop(conn.atom("_NET_WM_WINDOW_TYPE_DESKTOP")),
          type_dock(conn.atom("_NET_WM_WINDOW_TYPE_DOCK")),
          net_name(conn.atom("_NET_WM_NAME")),
          utf8(conn.atom("UTF8_STRING")),
          client_list(conn.atom("_NET_CLIENT_LIST")) {}
};

// A property's bytes; empty when missing.
std::string property_bytes(xcb_connection_t* c, xcb_window_t w, xcb_atom_t property, xcb_atom_t type) {
    if (property == XCB_ATOM_NONE) return {};
    // The first 0 leaves the property in place; the length counts 32-bit units, so at most 16384
    // bytes arrive and a longer value is cut there. A property of another type than asked for
    // comes back with no value, which reads as empty.
    Reply<xcb_get_property_reply_t> reply(
        xcb_get_property_reply(c, xcb_get_property(c, 0, w, property, type, 0, 4096), nullptr));
    // A null reply means the request failed, for instance because the window has gone; a type of
    // none means the window lacks the property.
    if (!reply || reply->type == XCB_ATOM_NONE) return {};
    const int length = xcb_get_property_value_length(reply.get());
    return std::string(static_cast<const char*>(xcb_get_property_value(reply.get())),
                       static_cast<std::size_t>(std::max(length, 0)));
}

// For properties of format 32 (atoms, windows, cardinals), already in the client's byte order.
// Bytes beyond the last whole word are dropped: 10 bytes give 2 words.
std::vector<std::uint32_t> property_words(xcb_connection_t* c, xcb_window_t w, xcb_atom_t property,
                                          xcb_atom_t type) {
    const std::string bytes = property_bytes(c, w, property, type);
    std::vector<std::uint32_t> words(bytes.size() / 4);
    std::copy_n(bytes.data(), words.size() * 4, reinterpret_cast<char*>(words.data()));
    return words;
}

// The process of the client that made the window, asked of the server (X-Resource 1.2): for
// windows that do not name it in _NET_WM_PID. 0 when the server cannot tell (a remote client).
std::uint32_t client_pid(xcb_connection_t* c, xcb_window_t window) {
    const xcb_query_extension_reply_t* res = xcb_get_extension_data(c, &xcb_res_id);
    if (!res || !res->present) return 0;
    // The server accepts any resource of a client as its name, so the window itself stands for its
    // maker here.
    xcb_res_client_id_spec_t spec{window, XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID};
    Reply<xcb_res_query_client_ids_reply_t> reply(
        xcb_res_query_client_ids_reply(c, xcb_res_query_client_ids(c, 1, &spec), nullptr));
    // A server with an X-Resource older than 1.2 answers with an error, which ends up here as a
    // null reply.
    if (!reply) return 0;
    for (auto it = xcb_res_query_client_ids_ids_iterator(reply.get()); it.rem;
         xcb_res_client_id_value_next(&it)) {
        if ((it.data->spec.mask & XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID) && it.data->length >= 4)
            return *xcb_res_client_id_value_value(it.data);
    }
    return 0;
}

// Reads to the end of the stream instead of asking for the size, because files under /proc report
// a size of 0. A file that cannot be opened gives an empty string.
std::string text_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The display that holds most of the rectangle, among the lit outputs of screen `screen`.
std::string monitor_of(Connection& conn, int screen, int x, int y, int w, int h) {
    xcb_connection_t* c = conn.get();
    const bool several = conn.screens().size() > 1;
    const std::string prefix = std::to_string(screen) + ":";
    std::string best;
    long long best_area = 0;
    for (const OutputEntry& entry : list_outputs(conn)) {
        if (!entry.active || entry.crtc == XCB_NONE) continue;
        // Each X screen has coordinates of its own, so only outputs of the window's screen may be
        // compared. The colon in the prefix keeps screen 1 from matching "10:...".
        if (several && entry.device_name.rfind(prefix, 0) != 0) continue;
        Reply<xcb_randr_get_crtc_info_reply_t> crtc(xcb_randr_get_crtc_info_reply(
            c, xcb_randr_get_crtc_info(c, entry.crtc, XCB_CURRENT_TIME), nullptr));
        if (!crtc) continue;
        const long long left = std::max(x, static_cast<int>(crtc->x));
        const long long top = std::max(y, static_cast<int>(crtc->y));
        const long long right = std::min(x + w, crtc->x + static_cast<int>(crtc->width));
        const long long bottom = std::min(y + h, crtc->y + static_cast<int>(crtc->height));
        // Both sides must be positive before multiplying, or a rectangle that misses in both
        // directions would yield a positive area. Example: a 400x300 window at x 1800 covers
        // 120x300 = 36000 of a CRTC spanning 0 to 1920 and 280x300 = 84000 of the one to its
        // right, which wins.
        const long long area = right > left && bottom > top ? (right - left) * (bottom - top) : 0;
        // Strictly greater, so a tie keeps the output listed first, and a window that touches no
        // CRTC leaves the name empty.
        if (area > best_area) {
            best_area = area;
            best = entry.device_name;
        }
    }
    return best;
}

// Gathers each fact with its own request, so a window that vanishes halfway still returns its id,
// with the remaining fields empty or at their defaults. Runs on the watch's thread as well as in
// program_windows, and keeps no state between calls.
ForegroundWindow describe(Connection& conn, const Atoms& atoms, int screen, xcb_window_t window) {
    ForegroundWindow out;
    out.window = window;
    if (window == XCB_NONE) return out;
    xcb_connection_t* c = conn.get();
    out.kind = ForegroundWindow::Kind::Program;

    // A window may list several types; one desktop or dock among them is enough for Shell.
    for (std::uint32_t type : property_words(c, window, atoms.type, XCB_ATOM_ATOM))
        if (type == atoms.type_desktop || type == atoms.type_dock) out.kind = ForegroundWindow::Kind::Shell;
    const auto pids = property_words(c, window, atoms.pid, XCB_ATOM_CARDINAL);
    if (!pids.empty()) out.pid = pids.front();
    if (out.pid == 0) out.pid = client_pid(c, window);
    // Tested after the window type, so a window of this very process is Own even if it is also a
    // dock.
    if (out.pid != 0 && out.pid == static_cast<std::uint32_t>(::getpid()))
        out.kind = ForegroundWindow::Kind::Own;

    if (out.pid != 0) {
        const std::string proc = "/proc/" + std::to_string(out.pid);
        std::error_code ec;
        // The error_code overload keeps a process that has ended, or whose link may not be read,
        // from throwing; the executable then stays empty.
        const auto exe = std::filesystem::read_symlink(proc + "/exe", ec);
        if (!ec) out.executable = exe.string();
        const std::string cmdline = text_file(proc + "/cmdline");
        std::size_t start = 0;
        // Arguments are each ended by a NUL: "game\0-w\0" has 8 bytes and gives "game" (start
        // moves to 5) and "-w" (start moves to 8, the end), with no empty argument after it. An
        // empty argument in the middle is kept. Text without a final NUL runs to the end of the
        // file.
        while (start < cmdline.size()) {
            std::size_t end = cmdline.find('\0', start);
            if (end == std::string::npos) end = cmdline.size();
            out.command_line.push_back(cmdline.substr(start, end - start));
            start = end + 1;
        }
    }
    const std::string wm_class = property_bytes(c, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING);
    // WM_CLASS holds two NUL-terminated strings, instance then class: "xterm\0XTerm\0" gives
    // "xterm" and "XTerm". Without a NUL the whole value is the instance and the class stays
    // empty.
    const std::size_t nul = wm_class.find('\0');
    out.class_instance = wm_class.substr(0, nul);
    if (nul != std::string::npos) {
        const std::string rest = wm_class.substr(nul + 1);
        out.class_name = rest.substr(0, rest.find('\0'));
    }
    out.title = property_bytes(c, window, atoms.net_name, atoms.utf8);
    if (out.title.empty()) out.title = property_bytes(c, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING);

    Reply<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr));
    if (geometry) {
        // The geometry's own x and y are relative to the parent, often the window manager's frame,
        // so the window's corner 0,0 is translated to root coordinates, which CRTC positions use.
        Reply<xcb_translate_coordinates_reply_t> at(xcb_translate_coordinates_reply(
            c, xcb_translate_coordinates(c, window, geometry->root, 0, 0), nullptr));
        if (at)
            out.monitor = monitor_of(conn, screen, at->dst_x, at->dst_y, geometry->width, geometry->height);
    }
    return out;
}

// The constructor selects the events and starts the thread; from then on run reads the connection
// and calls the handlers on that thread. Handlers must therefore not destroy the watch, since its
// destructor joins the thread.
class ActiveWindowWatch final : public ForegroundWatch {
public:
    ActiveWindowWatch(std::shared_ptr<Connection> conn, ForegroundHandlers handlers)
        : conn_(std::move(conn)),
          atoms_(*conn_),
          handlers_(std::move(handlers)),
          stop_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
        xcb_connection_t* c = conn_->get();
        const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
        // Selected before the thread first reads the active window: a change in between stays
        // queued as an event, and report_active drops it if it brings nothing new.
        for (xcb_screen_t* screen : conn_->screens())
            xcb_change_window_attributes(c, screen->root, XCB_CW_EVENT_MASK, &mask);
        xcb_flush(c);
        thread_ = std::thread([this] { run(); });
    }

    // Wakes the thread through the eventfd, or without one sets a flag that run sees within about
    // 200 ms. The descriptor is closed only after the join, as poll() may be using it until then.
    ~ActiveWindowWatch() override {
        const std::uint64_t one = 1;
        if (stop_ >= 0) {
            (void)!::write(stop_, &one, sizeof one);
        } else {
            stopping_ = true;
        }
        thread_.join();
        if (stop_ >= 0) ::close(stop_);
    }

private:
    // Whether a window manager on some screen says it keeps _NET_ACTIVE_WINDOW.
    bool followable() {
        for (xcb_screen_t* screen : conn_->screens()) {
            const auto list = property_words(conn_->get(), screen->root, atoms_.supported, XCB_ATOM_ATOM);
            if (std::find(list.begin(), list.end(), atoms_.active) != list.end()) return true;
        }
        return false;
    }

    // Reads the property as it is now, not as it was at the event. After quick changes from A to B
    // to C, the first event may already report C, and the later ones then stop at the comparison
    // with last_.
    void report_active(int screen) {
        xcb_connection_t* c = conn_->get();
        const xcb_window_t root = conn_->screens()[static_cast<std::size_t>(screen)]->root;
        const auto active = property_words(c, root, atoms_.active, XCB_ATOM_WINDOW);
        const xcb_window_t window = active.empty() ? XCB_NONE : active.front();
        if (window == last_ && screen == last_screen_) return;
        last_ = window;
        last_screen_ = screen;
        // Only the first report of a window selects its events. It stays in watched_ after losing
        // the foreground, so its end is told even when it closes in the background. Selecting
        // before describe keeps an end during the description from being missed.
        if (window != XCB_NONE && watched_.insert(window).second) {
            // Its end is told; a window gone already leaves an error in the queue, dropped below.
            const std::uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
            xcb_change_window_attributes(c, window, XCB_CW_EVENT_MASK, &mask);
            xcb_flush(c);
        }
        ForegroundWindow described = describe(*conn_, atoms_, screen, window);
        last_monitor_ = described.monitor;
        if (handlers_.changed) handlers_.changed(described);
    }

    // The window in front moved or changed its size: told again when another monitor holds most
    // of it now (a window manager places a window after it has made it active, and a player can
    // drag a game to the other monitor).
    void active_moved(xcb_window_t window) {
        // Every watched window sends these events, also those no longer in front.
        if (window != last_ || window == XCB_NONE) return;
        ForegroundWindow described = describe(*conn_, atoms_, last_screen_, window);
        if (described.monitor == last_monitor_) return;
        last_monitor_ = described.monitor;
        if (handlers_.changed) handlers_.changed(described);
    }

    // A window that is destroyed while shown sends an unmap and then a destroy; the erase lets
    // only the first of them call the handler. An unmap alone counts as an end too.
    void window_ended(xcb_window_t window) {
        if (watched_.erase(window) == 0) return;
        if (handlers_.closed) handlers_.closed(window);
    }

    void run() {
        xcb_connection_t* c = conn_->get();
        // The thread carries on after this call, so a window manager that starts later and sets
        // the property is still followed.
        if (!followable()) {
            if (handlers_.unfollowable) handlers_.unfollowable();
        }
        // What has the foreground at start counts as a first change.
        for (std::size_t s = 0; s < conn_->screens().size(); ++s) {
            const auto active = property_words(c, conn_->screens()[s]->root, atoms_.active, XCB_ATOM_WINDOW);
            // Only the first screen with an active window is reported. Screens without one are
            // passed over here, because report_active would announce an empty foreground for them.
            if (!active.empty() && active.front() != XCB_NONE) {
                report_active(static_cast<int>(s));
                break;
            }
        }
        while (!stopping_ && !conn_->broken()) {
            // Empties XCB's queue before sleeping: the round trips in describe can read events off
            // the socket, and poll() would not wake for those.
            while (xcb_generic_event_t* ev = xcb_poll_for_event(c)) {
                // The top bit only marks events sent with SendEvent. Errors of unchecked requests
                // have type 0 and fall to the default case.
                switch (ev->response_type & 0x7fu) {
                    case XCB_PROPERTY_NOTIFY: {
                        const auto* p = reinterpret_cast<xcb_property_notify_event_t*>(ev);
                        if (p->atom == atoms_.active) {
                            // Finds the screen number from the root window that the event names.
                            for (std::size_t s = 0; s < conn_->screens().size(); ++s)
                                if (conn_->screens()[s]->root == p->window)
                                    report_active(static_cast<int>(s));
                        }
                        break;
                    }
                    case XCB_CONFIGURE_NOTIFY:
                        active_moved(reinterpret_cast<xcb_configure_notify_event_t*>(ev)->window);
                        break;
                    case XCB_DESTROY_NOTIFY:
                        window_ended(reinterpret_cast<xcb_destroy_notify_event_t*>(ev)->window);
                        break;
                    case XCB_UNMAP_NOTIFY:
                        window_ended(reinterpret_cast<xcb_unmap_notify_event_t*>(ev)->window);
                        break;
                    default:
                        break;
                }
                std::free(ev);
            }
            pollfd fds[2] = {{xcb_get_file_descriptor(c), POLLIN, 0}, {stop_, POLLIN, 0}};
            // With an eventfd the sleep has no time limit; without one only the X socket is
            // polled, in slices of 200 ms, so that stopping_ gets looked at.
            const int n = ::poll(fds, stop_ >= 0 ? 2 : 1, stop_ >= 0 ? -1 : 200);
            if (n < 0 && errno != EINTR) return;
            // The counter is left unread, since the thread ends here. Events still queued are not
            // reported.
            if (stop_ >= 0 && (fds[1].revents & POLLIN)) return;
        }
    }

    std::shared_ptr<Connection> conn_;
    // Must stay declared after conn_: members are initialised in this order, and the atoms are
    // looked up through conn_.
    const Atoms atoms_;
    ForegroundHandlers handlers_;
    int stop_;
    // Written by the destroying thread and read by run, hence atomic. The members from last_ to
    // watched_ need no lock, as only the watch's thread touches them.
    std::atomic<bool> stopping_{false};
    xcb_window_t last_ = XCB_NONE;
    // Matches no screen, so the first call of report_active gets through even when there is no
    // active window.
    int last_screen_ = -1;
    std::string last_monitor_;
    std::set<xcb_window_t> watched_;
    std::thread thread_;
};

}  // namespace

// The connection should be the watch's alone, because its thread takes every event off the queue
// and drops the kinds it does not handle. Returns nullptr for a missing or broken connection.
std::unique_ptr<ForegroundWatch> watch_active_window(std::shared_ptr<Connection> conn,
                                                     ForegroundHandlers handlers) {
    if (!conn || conn->broken()) return nullptr;
    return std::make_unique<ActiveWindowWatch>(std::move(conn), std::move(handlers));
}

// A snapshot in the order of each screen's client list, made with requests and replies only: it
// selects no events and takes none from the queue.
std::vector<ForegroundWindow> program_windows(const std::shared_ptr<Connection>& conn) {
    std::vector<ForegroundWindow> out;
    if (!conn || conn->broken()) return out;
    const Atoms atoms(*conn);
    xcb_connection_t* c = conn->get();
    for (std::size_t s = 0; s < conn->screens().size(); ++s) {
        for (std::uint32_t window :
             property_words(c, conn->screens()[s]->root, atoms.client_list, XCB_ATOM_WINDOW)) {
            Reply<xcb_get_window_attributes_reply_t> attributes(
                xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr));
            // Leaves out windows that are unmapped, or mapped inside an unmapped parent, as well
            // as those gone since the list was read.
            if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE) continue;
            ForegroundWindow described = describe(*conn, atoms, static_cast<int>(s), window);
            // Docks, desktops and this process's own windows are dropped here.
            if (described.kind == ForegroundWindow::Kind::Program) out.push_back(std::move(described));
        }
    }
    return out;
}

}  // namespace lumivane::platform::x11

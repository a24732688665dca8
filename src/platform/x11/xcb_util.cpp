/*
 * Opens XCB connections, interns atoms and collects request errors, which come back by two routes.
 * An unchecked request's error arrives among the events: discard_events files it under its
 * sequence number, and take_error hands it over once. A checked request's error is waited for in
 * request_error.
 */
#include "platform/x11/xcb_util.h"

#include <algorithm>

namespace lumivane::platform::x11 {

std::shared_ptr<Connection> Connection::open(const char* display) {
    int screen = 0;
    xcb_connection_t* conn = xcb_connect(display, &screen);
    if (xcb_connection_has_error(conn)) {
        xcb_disconnect(conn);  // xcb_connect never returns null; the error object must be freed
        return nullptr;
    }
    return std::shared_ptr<Connection>(new Connection(conn, screen));
}

Connection::Connection(xcb_connection_t* conn, int default_screen)
    : conn_(conn), default_screen_(default_screen) {
    for (auto it = xcb_setup_roots_iterator(xcb_get_setup(conn_)); it.rem; xcb_screen_next(&it)) {
        // These pointers lead into setup data the connection owns, so they die with
        // xcb_disconnect.
        screens_.push_back(it.data);
    }
}

Connection::~Connection() { xcb_disconnect(conn_); }

xcb_atom_t Connection::atom(std::string_view name, bool only_if_exists) const {
    auto cookie =
        xcb_intern_atom(conn_, only_if_exists ? 1 : 0, static_cast<std::uint16_t>(name.size()), name.data());
    // Blocks until the server answers; a failed request shows only as a null reply.
    Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(conn_, cookie, nullptr));
    return reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
}

void Connection::discard_events() const {
    const unsigned first = count_first_, n = count_n_;
    while (xcb_generic_event_t* ev = xcb_poll_for_event(conn_)) {
        const unsigned type = ev->response_type & 0x7fu;  // the top bit: sent by a client
        // With first 90 and n 2, types 90 and 91 are counted; n 0 turns counting off.
        if (n != 0 && type >= first && type < first + n) ++counted_;
        if (ev->response_type == 0) {
            const auto* error = reinterpret_cast<const xcb_generic_error_t*>(ev);
            const std::lock_guard<std::mutex> lock(errors_mutex_);
            if (errors_.size() == KEPT_ERRORS) errors_.erase(errors_.begin());
            // full_sequence has the 32 bits of a request's cookie; the protocol's own field has
            // just 16.
            errors_.push_back(SeenError{error->full_sequence, error->error_code});
        }
        std::free(ev);
    }
}

std::optional<int> Connection::take_error(std::uint32_t sequence) const {
    const std::lock_guard<std::mutex> lock(errors_mutex_);
    const auto found = std::find_if(errors_.begin(), errors_.end(),
                                    [&](const SeenError& e) { return e.sequence == sequence; });
    if (found == errors_.end()) return std::nullopt;
    const int code = found->code;
    errors_.erase(found);
    return code;
}

void Connection::count_events(std::uint8_t first, std::uint8_t count) const {
    count_first_ = first;
    count_n_ = count;
}

int request_error(xcb_connection_t* conn, xcb_void_cookie_t cookie) {
    // The wait comes first, so that a connection lost during it is caught by the test below.
    Error error(xcb_request_check(conn, cookie));
    // A dead connection reports no error for the request, but nothing reached the server.
    if (xcb_connection_has_error(conn)) return CONNECTION_LOST;
    return error ? error->error_code : 0;
}

}  // namespace lumivane::platform::x11

#pragma once

// Small owning wrappers around XCB. Every connection of the backend is an XCB connection of its
// own: Tk owns Xlib (and its process-wide error handler) on the UI thread, while XCB hands each
// request's error back to the caller.

#include <xcb/xcb.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumivane::platform::x11 {

struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};
// Replies and errors are malloc'ed by XCB.
template <class T>
using Reply = std::unique_ptr<T, FreeDeleter>;
using Error = Reply<xcb_generic_error_t>;

class Connection {
public:
    // nullptr when the server cannot be reached. display: nullptr for $DISPLAY.
    static std::shared_ptr<Connection> open(const char* display = nullptr);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    xcb_connection_t* get() const { return conn_; }
    bool broken() const { return xcb_connection_has_error(conn_) != 0; }
    // Every screen's root window, in screen order.
    const std::vector<xcb_screen_t*>& screens() const { return screens_; }
    // The screen the display name asks for (":0.1" is screen 1), and its number.
    int default_screen_number() const { return default_screen_; }
    xcb_screen_t* default_screen() const {
        return default_screen_ < static_cast<int>(screens_.size())
                   ? screens_[static_cast<std::size_t>(default_screen_)]
                   : screens_.front();
    }
    // XCB_ATOM_NONE when it cannot be interned (or, with only_if_exists, does not exist yet).
    xcb_atom_t atom(std::string_view name, bool only_if_exists = false) const;
    // Reads and throws away every event waiting on the connection. Nobody listens on a shared
    // connection, yet the server sends every client a MappingNotify for each keymap change, and
    // errors of unchecked requests arrive as events: left alone they pile up without end.
    void discard_events() const;
    // Events of the types first .. first + count - 1 (an extension's events) are counted as they
    // are thrown away, so that a user of the connection can tell that one came. One range.
    void count_events(std::uint8_t first, std::uint8_t count) const;
    std::uint64_t counted_events() const { return counted_; }
    // The error code of an unchecked request (its full sequence number), once it has come in and
    // been read (by discard_events); none while it has not, or when the request was accepted.
    // The last few errors are kept, the oldest dropped first.
    std::optional<int> take_error(std::uint32_t sequence) const;

private:
    Connection(xcb_connection_t* conn, int default_screen);
    xcb_connection_t* conn_;
    int default_screen_ = 0;
    std::vector<xcb_screen_t*> screens_;
    mutable std::atomic<std::uint8_t> count_first_{0};
    mutable std::atomic<std::uint8_t> count_n_{0};
    mutable std::atomic<std::uint64_t> counted_{0};
    struct SeenError {
        std::uint32_t sequence;
        int code;
    };
    static constexpr std::size_t KEPT_ERRORS = 32;
    mutable std::mutex errors_mutex_;
    mutable std::vector<SeenError> errors_;
};

// request_error's answer when the request never reached the server (the connection is lost).
inline constexpr int CONNECTION_LOST = -1;
// Waits for the outcome of a checked request: 0 when the server accepted it, the X error code
// (XCB_ACCESS, XCB_MATCH, an extension's error, ...) when it refused it, or CONNECTION_LOST.
int request_error(xcb_connection_t* conn, xcb_void_cookie_t cookie);
// Waits for the outcome of a checked request; true when the server accepted it.
inline bool request_ok(xcb_connection_t* conn, xcb_void_cookie_t cookie) {
    return request_error(conn, cookie) == 0;
}

}  // namespace lumivane::platform::x11

// RandR's notifications of outputs and CRTCs, on a connection and a thread of their own: the
// UI thread's connection belongs to Tk, and the shared one reads no events.

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <thread>

#include <xcb/randr.h>

#include "platform/x11/x11_backend.h"

namespace lumivane::platform::x11 {

namespace {

// The constructor selects the events, then run() waits on the connection and the stop descriptor
// together. Callbacks run on that thread, so on_event must not destroy the watch: the destructor
// joins the thread.
class RandrWatch final : public DisplayWatch {
public:
    RandrWatch(std::shared_ptr<Connection> conn, std::function<void(DisplayEvent)> on_event)
        : conn_(std::move(conn)),
          on_event_(std::move(on_event)),
          stop_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
        xcb_connection_t* c = conn_->get();
        for (xcb_screen_t* screen : conn_->screens()) {
            xcb_randr_select_input(c, screen->root,
                                   XCB_RANDR_NOTIFY_MASK_SCREEN_CHANGE | XCB_RANDR_NOTIFY_MASK_CRTC_CHANGE |
                                       XCB_RANDR_NOTIFY_MASK_OUTPUT_CHANGE);
        }
        // Nothing else sends the buffered requests: run() only reads, and would wait for events
        // the server was never asked for.
        xcb_flush(c);
        thread_ = std::thread([this] { run(); });
    }

    ~RandrWatch() override {
        const std::uint64_t one = 1;
        if (stop_ >= 0) {
            (void)!::write(stop_, &one, sizeof one);
        } else {
            stopping_ = true;
        }
        // Join before closing, as the thread may still be polling the descriptor.
        thread_.join();
        if (stop_ >= 0) ::close(stop_);
    }

private:
    void run() {
        xcb_connection_t* c = conn_->get();
        const xcb_query_extension_reply_t* randr = xcb_get_extension_data(c, &xcb_randr_id);
        const unsigned first = randr && randr->present ? randr->first_event : 0;
        while (!stopping_ && !conn_->broken()) {
            bool changed = false;
            // Empty the queue before sleeping: xcb may already have read events off the socket,
            // and poll would not report those.
            while (xcb_generic_event_t* ev = xcb_poll_for_event(c)) {
                // The top bit marks events sent by another client. With a first event of 89, types
                // 89 (screen change) and 90 (CRTC or output change) count.
                const unsigned type = ev->response_type & 0x7fu;
                if (first != 0 &&
                    (type == first + XCB_RANDR_SCREEN_CHANGE_NOTIFY || type == first + XCB_RANDR_NOTIFY))
                    changed = true;
                std::free(ev);
            }
            // One call for a burst: a mode change brings several notifications at once.
            if (changed) on_event_(DisplayEvent::Configuration);
            pollfd fds[2] = {{xcb_get_file_descriptor(c), POLLIN, 0}, {stop_, POLLIN, 0}};
            // Without an eventfd the stop is seen within this time.
            const int n = ::poll(fds, stop_ >= 0 ? 2 : 1, stop_ >= 0 ? -1 : 200);
            // An interrupted poll leaves revents at zero, so the loop simply goes round again;
            // other errors end the watch.
            if (n < 0 && errno != EINTR) return;
            if (stop_ >= 0 && (fds[1].revents & POLLIN)) return;
        }
    }

    std::shared_ptr<Connection> conn_;
    std::function<void(DisplayEvent)> on_event_;
    int stop_;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

}  // namespace

// Returns null without a working connection or RandR, so a watch that exists has the extension.
// The reply belongs to xcb and must not be freed.
std::unique_ptr<DisplayWatch> watch_randr(std::shared_ptr<Connection> conn,
                                          std::function<void(DisplayEvent)> on_event) {
    if (!conn || conn->broken()) return nullptr;
    const xcb_query_extension_reply_t* randr = xcb_get_extension_data(conn->get(), &xcb_randr_id);
    if (!randr || !randr->present) return nullptr;
    return std::make_unique<RandrWatch>(std::move(conn), std::move(on_event));
}

}  // namespace lumivane::platform::x11

// Plays a first instance for the single-instance tests, through the real Linux backend:
//
//   instance_holder LOCK_NAME TITLE [--no-handler] [--override-redirect] [--open-url URL]
//                   [--lock-folder DIR] [--requests FILE]
//
// --lock-folder: the lock goes to DIR (a private folder of the test) instead of the user's own
// place. --requests: every request of a later start is appended to FILE (one per line) and
// answered "done:" and the request.
// Takes the lock, creates a top-level window titled TITLE and leaves it withdrawn (as a window
// hidden in the tray is), override-redirect if asked (as a frameless one is). Unless --no-handler, a request
// from a second instance maps the window. With --open-url it also opens URL, so a child process is running
// while it holds the lock. Prints "ready WINDOW_ID" once set up (or "held" and exits 3 when the lock is
// taken), then waits until its standard input closes.

#include <xcb/xcb.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/platform.h"
#include "platform/x11/x11_backend.h"

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(
            stderr,
            "usage: instance_holder LOCK_NAME TITLE [--no-handler] [--override-redirect] [--open-url URL]\n");
        return 1;
    }
    const std::string name = argv[1];
    const std::string title = argv[2];
    bool handler = true;
    bool override_redirect = false;
    std::string url;
    std::string requests;
    auto roots = lumivane::platform::posix::InstanceRoots::of_this_user();
    for (int i = 3; i < argc; ++i) {
        if (std::strcmp(argv[i], "--no-handler") == 0) handler = false;
        if (std::strcmp(argv[i], "--override-redirect") == 0) override_redirect = true;
        if (std::strcmp(argv[i], "--open-url") == 0 && i + 1 < argc) url = argv[++i];
        if (std::strcmp(argv[i], "--lock-folder") == 0 && i + 1 < argc) roots.runtime_dir = argv[++i];
        if (std::strcmp(argv[i], "--requests") == 0 && i + 1 < argc) requests = argv[++i];
    }

    auto platform = lumivane::platform::x11::make_x11_platform(
        [] { return lumivane::platform::x11::Connection::open(); }, roots);
    auto lock = platform->acquire_instance_lock(name).lock;
    if (!lock) {
        std::printf("held\n");
        return 3;
    }

    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) return 2;
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const xcb_window_t window = xcb_generate_id(c);
    const std::uint32_t override_value = override_redirect ? 1 : 0;
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, 10, 10, 200, 100, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_OVERRIDE_REDIRECT,
                      &override_value);
    auto atom = [c](const char* n) {
        auto* r = xcb_intern_atom_reply(
            c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(n)), n), nullptr);
        const xcb_atom_t a = r ? r->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
        std::free(r);
        return a;
    };
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, atom("_NET_WM_NAME"), atom("UTF8_STRING"), 8,
                        static_cast<std::uint32_t>(title.size()), title.data());
    // A legacy WM_NAME that does not match, as a toolkit writing compound text would leave it.
    const char legacy[] = "garbled?";
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                        sizeof legacy - 1, legacy);
    xcb_flush(c);

    if (handler) {
        // Runs on the lock's own thread; XCB connections may be used from several threads.
        lock->set_activation_handler([c, window] {
            xcb_map_window(c, window);
            xcb_flush(c);
        });
    }
    if (!requests.empty()) {
        lock->set_request_handler([requests](const std::string& request) {
            if (FILE* f = std::fopen(requests.c_str(), "a")) {
                std::fprintf(f, "%s\n", request.c_str());
                std::fclose(f);
            }
            return "done:" + request;
        });
    }
    if (!url.empty()) platform->open_url(url);

    std::printf("ready %u\n", static_cast<unsigned>(window));
    std::fflush(stdout);
    char buf[64];
    while (read(0, buf, sizeof buf) > 0) {
    }
    lock.reset();
    xcb_disconnect(c);
    return 0;
}

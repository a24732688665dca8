// The floor for the hotkey benchmark: a bare XCB client that grabs Ctrl+F5 and Ctrl+F6 on the
// root window and, on each press, writes the precomputed ramp of profile A (F5) or B (F6) to the
// CRTC of the output named on its command line. One thread, one connection, blocking in
// xcb_wait_for_event: nothing a hotkey service could do with less.
//
// Usage: bare_hotkey_ramp OUTPUT. Prints "ready" once both grabs are held; ends when its
// connection closes or its standard input does.

#include <xcb/randr.h>
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "crtc_ramps.h"
#include "gamma/monitor_settings.h"
#include "hotkey_bench_profiles.h"

namespace {

xcb_keycode_t keycode_of(xcb_key_symbols_t* syms, xcb_keysym_t sym) {
    xcb_keycode_t* codes = xcb_key_symbols_get_keycode(syms, sym);
    const xcb_keycode_t kc = codes ? codes[0] : 0;
    std::free(codes);
    return kc;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT\n", argv[0]);
        return 2;
    }
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) return 1;
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    const xcb_randr_crtc_t crtc = lumivane::testing::crtc_of(c, argv[1]);
    if (crtc == XCB_NONE) return 1;

    const lumivane::GammaRamp ramp_a = lumivane::compute_gamma_ramp(lumivane::bench::PROFILE_A);
    const lumivane::GammaRamp ramp_b = lumivane::compute_gamma_ramp(lumivane::bench::PROFILE_B);
    xcb_key_symbols_t* syms = xcb_key_symbols_alloc(c);
    const xcb_keycode_t f5 = keycode_of(syms, lumivane::bench::KEYSYM_A);
    const xcb_keycode_t f6 = keycode_of(syms, lumivane::bench::KEYSYM_B);
    for (xcb_keycode_t kc : {f5, f6}) {
        xcb_generic_error_t* err =
            xcb_request_check(c, xcb_grab_key_checked(c, 0, root, XCB_MOD_MASK_CONTROL, kc,
                                                      XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
        if (err) return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);

    // Wait on the connection and on stdin (closed by the driver to end the run).
    pollfd fds[2] = {{xcb_get_file_descriptor(c), POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
    for (;;) {
        while (xcb_generic_event_t* ev = xcb_poll_for_event(c)) {
            if ((ev->response_type & 0x7F) == XCB_KEY_PRESS) {
                const auto* press = reinterpret_cast<xcb_key_press_event_t*>(ev);
                const lumivane::GammaRamp& ramp = press->detail == f5 ? ramp_a : ramp_b;
                xcb_randr_set_crtc_gamma(c, crtc, 256, ramp.red.data(), ramp.green.data(), ramp.blue.data());
                xcb_flush(c);
            }
            std::free(ev);
        }
        if (xcb_connection_has_error(c)) break;
        if (poll(fds, 2, -1) < 0) continue;
        if (fds[1].revents != 0) break;
    }
    xcb_key_symbols_free(syms);
    xcb_disconnect(c);
    return 0;
}

// Another X client, for the hotkey tests: it holds a key combination, checks whether one is free,
// or shows a window of its own with the input focus. Plain XCB, none of the program's code.
//
//   key_client hold MODS KEYSYM    grabs the combination on the root window and keeps it until
//                                  killed; prints "grabbed" (exit 0 when killed) or "refused" (2)
//   key_client try MODS KEYSYM     exit 0 when the combination could be grabbed (and lets it go),
//                                  1 when another client holds it
//   key_client window              maps a window, gives it the input focus, prints "focused",
//                                  and stays until killed
//
// MODS is an X modifier mask (4: Control, 8: Mod1), KEYSYM a number (0xffc6 for F9).

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

xcb_keycode_t keycode_of(xcb_connection_t* c, xcb_keysym_t keysym) {
    xcb_key_symbols_t* symbols = xcb_key_symbols_alloc(c);
    xcb_keycode_t* codes = xcb_key_symbols_get_keycode(symbols, keysym);
    const xcb_keycode_t code = codes ? codes[0] : 0;
    std::free(codes);
    xcb_key_symbols_free(symbols);
    return code;
}

// True when the grab was made; false when another client holds the combination.
bool grab(xcb_connection_t* c, xcb_window_t root, std::uint16_t mods, xcb_keycode_t code) {
    xcb_generic_error_t* error = xcb_request_check(
        c, xcb_grab_key_checked(c, 1, root, mods, code, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
    const bool ok = error == nullptr;
    std::free(error);
    return ok;
}

[[noreturn]] void stay() {
    for (;;) pause();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 64;
    const std::string mode = argv[1];
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) return 65;
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;

    if (mode == "window") {
        const xcb_window_t w = xcb_generate_id(c);
        const std::uint32_t values[] = {screen->white_pixel, 1};
        xcb_create_window(c, XCB_COPY_FROM_PARENT, w, screen->root, 0, 0, 200, 100, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                          XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
        xcb_map_window(c, w);
        xcb_flush(c);
        // The focus can only go to a viewable window.
        for (int i = 0; i < 200; ++i) {
            auto* attrs = xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, w), nullptr);
            const bool viewable = attrs && attrs->map_state == XCB_MAP_STATE_VIEWABLE;
            std::free(attrs);
            if (viewable) break;
            usleep(10000);
        }
        xcb_generic_error_t* error =
            xcb_request_check(c, xcb_set_input_focus_checked(c, XCB_INPUT_FOCUS_PARENT, w, XCB_CURRENT_TIME));
        if (error) return 3;
        std::printf("focused %u\n", w);
        std::fflush(stdout);
        stay();
    }

    if (argc < 4) return 64;
    const auto mods = static_cast<std::uint16_t>(std::strtoul(argv[2], nullptr, 0));
    const auto keysym = static_cast<xcb_keysym_t>(std::strtoul(argv[3], nullptr, 0));
    const xcb_keycode_t code = keycode_of(c, keysym);
    if (code == 0) {
        xcb_disconnect(c);
        return 4;
    }
    if (mode == "try") {
        const bool free = grab(c, screen->root, mods, code);
        xcb_disconnect(c);  // lets the grab go
        return free ? 0 : 1;
    }
    if (mode == "hold") {
        if (!grab(c, screen->root, mods, code)) {
            std::printf("refused\n");
            xcb_disconnect(c);
            return 2;
        }
        std::printf("grabbed\n");
        std::fflush(stdout);
        stay();
    }
    return 64;
}

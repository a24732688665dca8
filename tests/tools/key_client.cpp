// Another X client, for the hotkey tests: it holds a key combination, checks whether one is free,
// or shows a window of its own with the input focus. Plain XCB, none of the program's code.
//
//   key_client hold MODS KEYSYM    grabs the combination on the root window and keeps it until
//                                  killed; prints "grabbed" (exit 0 when killed) or "refused" (2)
//   key_client try MODS KEYSYM     exit 0 when the combination could be grabbed (and lets it go),
//                                  1 when another client holds it
//   key_client window              maps a window, gives it the input focus, prints "focused",
//                                  and stays until killed
//   key_client game                as a full-screen game does: maps a window over the whole
//                                  screen, gives it the focus and takes an active keyboard grab;
//                                  prints "grabbed WINDOW", then "press KEYCODE STATE" for every
//                                  key press it gets, until killed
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

// A window of the given size, mapped and viewable, with the input focus; 0 when that failed.
xcb_window_t focused_window(xcb_connection_t* c, xcb_screen_t* screen, std::uint16_t w, std::uint16_t h) {
    const xcb_window_t window = xcb_generate_id(c);
    const std::uint32_t values[] = {screen->white_pixel, 1};
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, w, h, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                      XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
    xcb_map_window(c, window);
    xcb_flush(c);
    // The focus can only go to a viewable window.
    for (int i = 0; i < 200; ++i) {
        auto* attrs = xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr);
        const bool viewable = attrs && attrs->map_state == XCB_MAP_STATE_VIEWABLE;
        std::free(attrs);
        if (viewable) break;
        usleep(10000);
    }
    xcb_generic_error_t* error = xcb_request_check(
        c, xcb_set_input_focus_checked(c, XCB_INPUT_FOCUS_PARENT, window, XCB_CURRENT_TIME));
    std::free(error);
    return error ? 0 : window;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 64;
    const std::string mode = argv[1];
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) return 65;
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;

    if (mode == "window") {
        const xcb_window_t w = focused_window(c, screen, 200, 100);
        if (!w) return 3;
        std::printf("focused %u\n", w);
        std::fflush(stdout);
        stay();
    }

    if (mode == "game") {
        const xcb_window_t w = focused_window(c, screen, screen->width_in_pixels, screen->height_in_pixels);
        if (!w) return 3;
        // The whole keyboard for this window, as SDL takes it in full screen.
        auto* grab = xcb_grab_keyboard_reply(
            c, xcb_grab_keyboard(c, 0, w, XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC),
            nullptr);
        const bool grabbed = grab && grab->status == XCB_GRAB_STATUS_SUCCESS;
        std::free(grab);
        if (!grabbed) return 5;
        std::printf("grabbed %u\n", w);
        std::fflush(stdout);
        while (xcb_generic_event_t* ev = xcb_wait_for_event(c)) {
            if ((ev->response_type & 0x7F) == XCB_KEY_PRESS) {
                const auto* press = reinterpret_cast<const xcb_key_press_event_t*>(ev);
                std::printf("press %u %u\n", press->detail, press->state);
                std::fflush(stdout);
            }
            std::free(ev);
        }
        return 0;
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

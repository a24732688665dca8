// An independent look at a CRTC's gamma ramp, with plain xcb-randr and none of Lumivane's code:
//
//   ramp_probe get OUTPUT     prints the ramp of OUTPUT's CRTC (OUTPUT: a name, or S:NAME for
//                             the output NAME of X screen S)
//   ramp_probe pattern OUTPUT writes a fixed, far from neutral ramp to it, then prints it
//
// Output: "size N", then one line per channel: "red v0 v1 ...", "green ...", "blue ...".
// Exit status 0 on success, 1 on usage errors, 2 when the output or its ramp is not there.

#include <xcb/randr.h>
#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// OUTPUT is an output name, looked up on every screen, or "S:NAME" for screen S only.
xcb_randr_crtc_t find_crtc(xcb_connection_t* c, std::string output_name) {
    int only_screen = -1;
    if (const auto colon = output_name.find(':'); colon != std::string::npos) {
        only_screen = std::atoi(output_name.substr(0, colon).c_str());
        output_name = output_name.substr(colon + 1);
    }
    int screen = 0;
    for (auto it = xcb_setup_roots_iterator(xcb_get_setup(c)); it.rem; xcb_screen_next(&it), ++screen) {
        if (only_screen >= 0 && screen != only_screen) continue;
        auto* res = xcb_randr_get_screen_resources_current_reply(
            c, xcb_randr_get_screen_resources_current(c, it.data->root), nullptr);
        if (!res) continue;
        const auto* outputs = xcb_randr_get_screen_resources_current_outputs(res);
        const int n = xcb_randr_get_screen_resources_current_outputs_length(res);
        xcb_randr_crtc_t found = XCB_NONE;
        for (int i = 0; i < n && found == XCB_NONE; ++i) {
            auto* info = xcb_randr_get_output_info_reply(
                c, xcb_randr_get_output_info(c, outputs[i], res->config_timestamp), nullptr);
            if (!info) continue;
            const std::string name(reinterpret_cast<const char*>(xcb_randr_get_output_info_name(info)),
                                   static_cast<std::size_t>(xcb_randr_get_output_info_name_length(info)));
            if (name == output_name) found = info->crtc;
            std::free(info);
        }
        std::free(res);
        if (found != XCB_NONE) return found;
    }
    return XCB_NONE;
}

void print_channel(const char* label, const std::uint16_t* v, int n) {
    std::printf("%s", label);
    for (int i = 0; i < n; ++i) std::printf(" %u", static_cast<unsigned>(v[i]));
    std::printf("\n");
}

int print_ramp(xcb_connection_t* c, xcb_randr_crtc_t crtc) {
    auto* ramp = xcb_randr_get_crtc_gamma_reply(c, xcb_randr_get_crtc_gamma(c, crtc), nullptr);
    if (!ramp) return 2;
    const int n = ramp->size;
    std::printf("size %d\n", n);
    print_channel("red", xcb_randr_get_crtc_gamma_red(ramp), n);
    print_channel("green", xcb_randr_get_crtc_gamma_green(ramp), n);
    print_channel("blue", xcb_randr_get_crtc_gamma_blue(ramp), n);
    std::free(ramp);
    return 0;
}

int write_pattern(xcb_connection_t* c, xcb_randr_crtc_t crtc) {
    auto* size = xcb_randr_get_crtc_gamma_size_reply(c, xcb_randr_get_crtc_gamma_size(c, crtc), nullptr);
    if (!size || size->size == 0) return 2;
    const unsigned n = size->size;
    std::free(size);
    std::vector<std::uint16_t> r(n), g(n), b(n);
    for (unsigned i = 0; i < n; ++i) {
        r[i] = static_cast<std::uint16_t>(i * 40000u / (n - 1) + 1234);    // raised and squeezed
        g[i] = static_cast<std::uint16_t>(65535u - i * 65535u / (n - 1));  // inverted
        b[i] = static_cast<std::uint16_t>((i * 7919u) % 65536u);           // scrambled
    }
    auto* err = xcb_request_check(c, xcb_randr_set_crtc_gamma_checked(c, crtc, static_cast<std::uint16_t>(n),
                                                                      r.data(), g.data(), b.data()));
    if (err) {
        std::free(err);
        return 2;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3 || (std::strcmp(argv[1], "get") != 0 && std::strcmp(argv[1], "pattern") != 0)) {
        std::fprintf(stderr, "usage: ramp_probe get|pattern OUTPUT\n");
        return 1;
    }
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    int rc = 2;
    if (!xcb_connection_has_error(c)) {
        const xcb_randr_crtc_t crtc = find_crtc(c, argv[2]);
        if (crtc != XCB_NONE) {
            rc = std::strcmp(argv[1], "pattern") == 0 ? write_pattern(c, crtc) : 0;
            if (rc == 0) rc = print_ramp(c, crtc);
        }
    }
    xcb_disconnect(c);
    return rc;
}

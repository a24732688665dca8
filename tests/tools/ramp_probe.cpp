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

#include "crtc_ramps.h"

namespace {

using lumivane::testing::NativeRamp;

int print_ramp(xcb_connection_t* c, xcb_randr_crtc_t crtc) {
    const NativeRamp ramp = lumivane::testing::read_ramp(c, crtc);
    if (ramp.size == 0) return 2;
    std::fputs(lumivane::testing::format_ramp(ramp).c_str(), stdout);
    return 0;
}

int write_pattern(xcb_connection_t* c, xcb_randr_crtc_t crtc) {
    auto* size = xcb_randr_get_crtc_gamma_size_reply(c, xcb_randr_get_crtc_gamma_size(c, crtc), nullptr);
    if (!size || size->size == 0) {
        std::free(size);
        return 2;
    }
    const unsigned n = size->size;
    std::free(size);
    NativeRamp ramp{static_cast<int>(n), std::vector<std::uint16_t>(n), std::vector<std::uint16_t>(n),
                    std::vector<std::uint16_t>(n)};
    for (unsigned i = 0; i < n; ++i) {
        ramp.red[i] = static_cast<std::uint16_t>(i * 40000u / (n - 1) + 1234);      // raised and squeezed
        ramp.green[i] = static_cast<std::uint16_t>(65535u - i * 65535u / (n - 1));  // inverted
        ramp.blue[i] = static_cast<std::uint16_t>((i * 7919u) % 65536u);            // scrambled
    }
    return lumivane::testing::write_ramp(c, crtc, ramp) ? 0 : 2;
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
        const xcb_randr_crtc_t crtc = lumivane::testing::crtc_of(c, argv[2]);
        if (crtc != XCB_NONE) {
            rc = std::strcmp(argv[1], "pattern") == 0 ? write_pattern(c, crtc) : 0;
            if (rc == 0) rc = print_ramp(c, crtc);
        }
    }
    xcb_disconnect(c);
    return rc;
}

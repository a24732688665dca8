#pragma once

// Reading and writing a CRTC's gamma ramp from outside the program, with plain xcb-randr: the
// independent probe (tests/tools/ramp_probe) and the benchmarks' drivers read ramps this way,
// and the tests run the probe as a separate client of the shared server.

#include <xcb/randr.h>
#include <xcb/xcb.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/gamma_ramp.h"
#include "x_server.h"

namespace lumivane::testing {

// A ramp at the size of the device it was read from (a CRTC, an X screen).
struct NativeRamp {
    int size = 0;
    std::vector<std::uint16_t> red, green, blue;

    static NativeRamp of(const GammaRamp& ramp);
    // Only meaningful for 256-entry ramps: throws for another size.
    GammaRamp as_ramp() const;
    bool operator==(const NativeRamp&) const = default;
};
// The name the tests know it by: what ramp_probe printed.
using ProbedRamp = NativeRamp;

// The CRTC that lights OUTPUT (a name, looked up on every X screen, or "S:NAME" for the output
// NAME of screen S only); XCB_NONE when there is none.
xcb_randr_crtc_t crtc_of(xcb_connection_t* c, std::string output);
// The ramp in force; size 0 when it cannot be read.
NativeRamp read_ramp(xcb_connection_t* c, xcb_randr_crtc_t crtc);
// A checked write; false when the server refused it.
bool write_ramp(xcb_connection_t* c, xcb_randr_crtc_t crtc, const NativeRamp& ramp);

// The probe's text form, both ways: "size N", then "red v0 v1 ...", "green ...", "blue ...".
std::string format_ramp(const NativeRamp& ramp);
// Throws when the text is not a whole ramp.
NativeRamp parse_ramp(const std::string& text);

// Runs ramp_probe ("get" or "pattern") on the output; throws when it fails.
NativeRamp probe(const XServer& server, const std::string& mode, const std::string& output);
// The 256-entry ramp of the output on the shared server, read by the probe.
GammaRamp ramp_of(const std::string& output);

}  // namespace lumivane::testing

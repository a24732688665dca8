#pragma once

// Displays are RandR outputs: every output of every X screen, in server order. An output is
// active when it is lit (has a CRTC) and that CRTC has a gamma ramp (size > 0), whatever the
// output reports of its connection; the gamma ramp belongs to that CRTC.

#include <xcb/randr.h>

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/x11/xcb_util.h"

namespace lumivane::platform::x11 {

struct OutputEntry {
    std::string device_name;   // output name, "<screen>:<output>" when the server has several screens
    std::string display_name;  // the monitor's EDID name, else the output name
    bool active = false;       // lit, on a CRTC with a gamma ramp
    xcb_randr_output_t output = XCB_NONE;
    xcb_randr_crtc_t crtc = XCB_NONE;  // at the time of listing; outputs can trade CRTCs later
    MonitorIdentity identity;          // from the output's EDID; empty without one
};

// Empty when the server lacks RandR 1.3 (the first version with per-CRTC gamma).
std::vector<OutputEntry> list_outputs(Connection& conn);

// nullptr when the output is unknown, not lit, or its CRTC has no gamma ramp (size 0). The
// device follows the output: every read and write looks up the output's CRTC as it is then.
std::unique_ptr<GammaDevice> open_crtc_gamma(std::shared_ptr<Connection> conn,
                                             const std::string& device_name);
// The same for an entry of a listing already made (list_outputs on the same connection), which
// saves the listing: opening many displays one after the other lists once.
std::unique_ptr<GammaDevice> open_crtc_gamma(std::shared_ptr<Connection> conn, const OutputEntry& entry);
// Asks RandR to announce every change of outputs and CRTCs on the connection, counted by its
// counted_events: a listing made after this holds while the count stays the same.
void listen_for_configuration_changes(Connection& conn);

// Whether the X server is XWayland, which takes every gamma ramp, keeps it to read back, and
// never shows it. Either sign is enough: XWayland has the XWAYLAND extension from 23.1 on, and
// before that names its RandR outputs XWAYLAND0, XWAYLAND1, ... The session's environment
// (XDG_SESSION_TYPE, WAYLAND_DISPLAY) is not asked: it describes the desktop the program was
// started in, not the X server the ramps go to (a nested or remote X server under a Wayland
// desktop honours ramps, and so does a private test server started from one).
bool looks_like_xwayland(bool has_xwayland_extension, std::span<const std::string> output_names);
// The same, asked of the server: one round trip for the extension, one for the outputs.
bool server_is_xwayland(Connection& conn);

}  // namespace lumivane::platform::x11

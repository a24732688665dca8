/*
 * Finds the CRTC behind an output name, reads and writes its gamma ramp over the caller's XCB
 * connection, and turns ramps into text and back. The direct path goes from crtc_of to read_ramp
 * or write_ramp. The other path runs ramp_probe as a separate client and hands what it printed to
 * parse_ramp. A failed XCB read gives XCB_NONE or an empty ramp, while unreadable text throws.
 */
#include "crtc_ramps.h"

#include <cstdlib>
#include <sstream>
#include <stdexcept>

#include "child_process.h"

namespace lumivane::testing {

NativeRamp NativeRamp::of(const GammaRamp& ramp) {
    return {256,
            {ramp.red.begin(), ramp.red.end()},
            {ramp.green.begin(), ramp.green.end()},
            {ramp.blue.begin(), ramp.blue.end()}};
}

GammaRamp NativeRamp::as_ramp() const {
    GammaRamp r;
    // The loop indexes 256 entries of each channel, so another size must stop here; an empty ramp,
    // size 0, throws too.
    if (size != 256) throw std::runtime_error("probed ramp has " + std::to_string(size) + " entries");
    for (int i = 0; i < 256; ++i) {
        r.red[i] = red[i];
        r.green[i] = green[i];
        r.blue[i] = blue[i];
    }
    return r;
}

xcb_randr_crtc_t crtc_of(xcb_connection_t* c, std::string output) {
    int only_screen = -1;
    // "1:DUMMY0" becomes only_screen 1 and output "DUMMY0"; without a colon only_screen stays -1
    // and no screen is skipped.
    if (const auto colon = output.find(':'); colon != std::string::npos) {
        only_screen = std::atoi(output.substr(0, colon).c_str());
        output = output.substr(colon + 1);
    }
    int screen = 0;
    for (auto it = xcb_setup_roots_iterator(xcb_get_setup(c)); it.rem; xcb_screen_next(&it), ++screen) {
        if (only_screen >= 0 && screen != only_screen) continue;
        auto* res = xcb_randr_get_screen_resources_current_reply(
            c, xcb_randr_get_screen_resources_current(c, it.data->root), nullptr);
        if (!res) continue;
        // This array lies inside res, so res is freed only after the loop.
        const auto* outputs = xcb_randr_get_screen_resources_current_outputs(res);
        const int n = xcb_randr_get_screen_resources_current_outputs_length(res);
        xcb_randr_crtc_t found = XCB_NONE;
        for (int i = 0; i < n && found == XCB_NONE; ++i) {
            auto* info = xcb_randr_get_output_info_reply(
                c, xcb_randr_get_output_info(c, outputs[i], res->config_timestamp), nullptr);
            if (!info) continue;
            // The name in the reply has no terminating NUL, so its length has to be passed.
            const std::string name(reinterpret_cast<const char*>(xcb_randr_get_output_info_name(info)),
                                   static_cast<std::size_t>(xcb_randr_get_output_info_name_length(info)));
            // A dark output of that name has crtc XCB_NONE, so the search goes on as if it had not
            // matched.
            if (name == output) found = info->crtc;
            std::free(info);
        }
        std::free(res);
        if (found != XCB_NONE) return found;
    }
    return XCB_NONE;
}

NativeRamp read_ramp(xcb_connection_t* c, xcb_randr_crtc_t crtc) {
    auto* reply = xcb_randr_get_crtc_gamma_reply(c, xcb_randr_get_crtc_gamma(c, crtc), nullptr);
    if (!reply) return {};
    NativeRamp ramp;
    ramp.size = reply->size;
    const auto n = static_cast<std::size_t>(ramp.size);
    const std::uint16_t* red = xcb_randr_get_crtc_gamma_red(reply);
    const std::uint16_t* green = xcb_randr_get_crtc_gamma_green(reply);
    const std::uint16_t* blue = xcb_randr_get_crtc_gamma_blue(reply);
    ramp.red.assign(red, red + n);
    ramp.green.assign(green, green + n);
    ramp.blue.assign(blue, blue + n);
    std::free(reply);
    return ramp;
}

bool write_ramp(xcb_connection_t* c, xcb_randr_crtc_t crtc, const NativeRamp& ramp) {
    // Blocks until the server has handled the request, so the new ramp is in force when this
    // returns true.
    auto* err = xcb_request_check(
        c, xcb_randr_set_crtc_gamma_checked(c, crtc, static_cast<std::uint16_t>(ramp.size), ramp.red.data(),
                                            ramp.green.data(), ramp.blue.data()));
    std::free(err);
    return err == nullptr;
}

std::string format_ramp(const NativeRamp& ramp) {
    std::string text = "size " + std::to_string(ramp.size) + "\n";
    for (const auto& [label, channel] :
         {std::pair{"red", &ramp.red}, std::pair{"green", &ramp.green}, std::pair{"blue", &ramp.blue}}) {
        text += label;
        for (const std::uint16_t v : *channel) {
            text += ' ';
            text += std::to_string(v);
        }
        text += "\n";
    }
    return text;
}

NativeRamp parse_ramp(const std::string& text) {
    std::istringstream in(text);
    NativeRamp ramp;
    std::string word;
    if (!(in >> word >> ramp.size) || word != "size") throw std::runtime_error("not a ramp: " + text);
    // Channels are told apart by their order, the one format_ramp writes; the label is only read
    // past. After "size 2", "red 0 65535" fills red with those two values.
    for (auto* channel : {&ramp.red, &ramp.green, &ramp.blue}) {
        in >> word;
        channel->resize(static_cast<std::size_t>(ramp.size));
        for (auto& v : *channel) in >> v;
    }
    // A failed extraction leaves the stream failed, so one check after the loop covers the three
    // channels.
    if (!in) throw std::runtime_error("ramp cut short: " + text);
    return ramp;
}

NativeRamp probe(const XServer& server, const std::string& mode, const std::string& output) {
    // output_of does not pass on the exit status; a probe that never started gives empty text,
    // which parse_ramp rejects.
    const std::string text = server.output_of({build_output("ramp_probe").string(), mode, output});
    try {
        return parse_ramp(text);
    } catch (const std::runtime_error& e) {
        throw std::runtime_error("ramp_probe " + mode + " " + output + " failed: " + e.what());
    }
}

GammaRamp ramp_of(const std::string& output) { return probe(*server, "get", output).as_ramp(); }

}  // namespace lumivane::testing

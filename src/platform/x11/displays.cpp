#include "platform/x11/displays.h"

#include <algorithm>
#include <span>

#include "platform/x11/ramp_resample.h"

namespace lumivane::platform::x11 {
namespace {

bool randr_usable(xcb_connection_t* c) {
    const xcb_query_extension_reply_t* ext = xcb_get_extension_data(c, &xcb_randr_id);
    if (!ext || !ext->present) return false;
    Reply<xcb_randr_query_version_reply_t> version(
        xcb_randr_query_version_reply(c, xcb_randr_query_version(c, 1, 3), nullptr));
    return version &&
           (version->major_version > 1 || (version->major_version == 1 && version->minor_version >= 3));
}

struct PendingOutput {
    xcb_randr_get_output_info_cookie_t info;
    xcb_randr_get_output_property_cookie_t edid;
};

}  // namespace

std::vector<OutputEntry> list_outputs(Connection& conn) {
    std::vector<OutputEntry> result;
    xcb_connection_t* c = conn.get();
    if (conn.broken() || !randr_usable(c)) return result;
    // The atom exists only once some driver has published an EDID.
    const xcb_atom_t edid_atom = conn.atom("EDID", true);
    const bool several_screens = conn.screens().size() > 1;

    for (std::size_t s = 0; s < conn.screens().size(); ++s) {
        const xcb_window_t root = conn.screens()[s]->root;
        Reply<xcb_randr_get_screen_resources_current_reply_t> res(
            xcb_randr_get_screen_resources_current_reply(c, xcb_randr_get_screen_resources_current(c, root),
                                                         nullptr));
        if (!res) continue;
        const xcb_randr_output_t* outputs = xcb_randr_get_screen_resources_current_outputs(res.get());
        const int count = xcb_randr_get_screen_resources_current_outputs_length(res.get());

        // Ask for everything first, then collect: one round trip per screen, not per output.
        std::vector<PendingOutput> pending(static_cast<std::size_t>(count));
        for (int i = 0; i < count; ++i) {
            pending[i].info = xcb_randr_get_output_info(c, outputs[i], res->config_timestamp);
            if (edid_atom != XCB_ATOM_NONE) {
                pending[i].edid =
                    xcb_randr_get_output_property(c, outputs[i], edid_atom, XCB_ATOM_ANY, 0, 64, 0, 0);
            }
        }
        for (int i = 0; i < count; ++i) {
            Reply<xcb_randr_get_output_info_reply_t> info(
                xcb_randr_get_output_info_reply(c, pending[i].info, nullptr));
            std::string edid_name;
            if (edid_atom != XCB_ATOM_NONE) {
                Reply<xcb_randr_get_output_property_reply_t> prop(
                    xcb_randr_get_output_property_reply(c, pending[i].edid, nullptr));
                if (prop && prop->format == 8) {
                    edid_name = edid_monitor_name(std::span<const std::uint8_t>(
                        xcb_randr_get_output_property_data(prop.get()),
                        static_cast<std::size_t>(xcb_randr_get_output_property_data_length(prop.get()))));
                }
            }
            // An output that vanished between the two requests still takes its index.
            OutputEntry entry;
            if (info) {
                const std::string name(
                    reinterpret_cast<const char*>(xcb_randr_get_output_info_name(info.get())),
                    static_cast<std::size_t>(xcb_randr_get_output_info_name_length(info.get())));
                entry.device_name = name;
                if (several_screens) entry.device_name.insert(0, std::to_string(s).append(":"));
                entry.display_name = edid_name.empty() ? name : edid_name;
                entry.active = info->connection == XCB_RANDR_CONNECTION_CONNECTED && info->crtc != XCB_NONE;
                entry.output = outputs[i];
                entry.crtc = info->crtc;
            }
            result.push_back(std::move(entry));
        }
    }

    // Output names are unique per screen; guard anyway, since the name is the display's key.
    for (std::size_t i = 0; i < result.size(); ++i) {
        if (result[i].device_name.empty()) continue;
        int twin = 1;
        for (std::size_t j = 0; j < i; ++j) {
            if (result[j].device_name == result[i].device_name) ++twin;
        }
        if (twin > 1) result[i].device_name.append("#").append(std::to_string(twin));
    }
    return result;
}

namespace {

// The server answers a ramp of any other size than the CRTC's with BadMatch (the CRTC's gamma
// changed size since it was opened), and a CRTC that is gone with RandR's BadCrtc.
RampResult ramp_result(xcb_connection_t* c, int error) {
    if (error == 0) return RampResult::Applied;
    if (error == CONNECTION_LOST) return RampResult::Disconnected;
    if (error == XCB_MATCH) return RampResult::DeviceGone;
    const xcb_query_extension_reply_t* randr = xcb_get_extension_data(c, &xcb_randr_id);
    if (randr && randr->present && error == randr->first_error + XCB_RANDR_BAD_CRTC)
        return RampResult::DeviceGone;
    return RampResult::Other;
}

// Follows one output: RandR lets a mode change give an output another CRTC, and a ramp written to
// the CRTC the output had at start could then land on another monitor. The output's CRTC and
// that CRTC's gamma size are therefore asked for at every read and write: one round trip more
// per write, well within a slider event's budget.
class OutputGammaDevice final : public GammaDevice {
public:
    OutputGammaDevice(std::shared_ptr<Connection> conn, xcb_randr_output_t output, xcb_randr_crtc_t crtc,
                      std::size_t size)
        : conn_(std::move(conn)), output_(output), crtc_(crtc), native_(size) {}

    bool get_ramp(GammaRamp& out) override {
        xcb_connection_t* c = conn_->get();
        if (conn_->broken() || follow_output() != RampResult::Applied) return false;
        Reply<xcb_randr_get_crtc_gamma_reply_t> reply(
            xcb_randr_get_crtc_gamma_reply(c, xcb_randr_get_crtc_gamma(c, crtc_), nullptr));
        // The connection is shared and nobody reads its events: a device used alone (a slider
        // drag) must not let them pile up either.
        conn_->discard_events();
        if (!reply || reply->size == 0) return false;
        if (reply->size != native_.size()) native_.resize(reply->size);
        out = native_.from_native(xcb_randr_get_crtc_gamma_red(reply.get()),
                                  xcb_randr_get_crtc_gamma_green(reply.get()),
                                  xcb_randr_get_crtc_gamma_blue(reply.get()));
        return true;
    }

    RampResult set_ramp(const GammaRamp& ramp) override {
        xcb_connection_t* c = conn_->get();
        if (conn_->broken()) return RampResult::Disconnected;
        if (const RampResult found = follow_output(); found != RampResult::Applied) return found;
        const std::uint16_t* rgb = native_.to_native(ramp);
        const std::size_t n = native_.size();
        const int error =
            request_error(c, xcb_randr_set_crtc_gamma_checked(c, crtc_, static_cast<std::uint16_t>(n), rgb,
                                                              rgb + n, rgb + 2 * n));
        conn_->discard_events();
        return ramp_result(c, error);
    }

private:
    // Points crtc_ and the native size at what the output has now. Applied when it is lit with a
    // gamma ramp; DeviceGone when it is dark (or gone, or its CRTC has no ramp).
    RampResult follow_output() {
        xcb_connection_t* c = conn_->get();
        // Both asked at once, the size for the CRTC the output had last time: one round trip
        // unless the output moved.
        const auto info_cookie = xcb_randr_get_output_info(c, output_, XCB_CURRENT_TIME);
        auto size_cookie = xcb_randr_get_crtc_gamma_size(c, crtc_);
        Reply<xcb_randr_get_output_info_reply_t> info(
            xcb_randr_get_output_info_reply(c, info_cookie, nullptr));
        Reply<xcb_randr_get_crtc_gamma_size_reply_t> size(
            xcb_randr_get_crtc_gamma_size_reply(c, size_cookie, nullptr));
        if (!info) return conn_->broken() ? RampResult::Disconnected : RampResult::DeviceGone;
        if (info->crtc == XCB_NONE || info->connection != XCB_RANDR_CONNECTION_CONNECTED)
            return RampResult::DeviceGone;
        if (info->crtc != crtc_) {
            crtc_ = info->crtc;
            size.reset(
                xcb_randr_get_crtc_gamma_size_reply(c, xcb_randr_get_crtc_gamma_size(c, crtc_), nullptr));
        }
        if (!size) return conn_->broken() ? RampResult::Disconnected : RampResult::DeviceGone;
        if (size->size == 0) return RampResult::DeviceGone;
        // A CRTC of another size: the ramp is converted for it (the start ramp from its native copy).
        if (size->size != native_.size()) native_.resize(size->size);
        return RampResult::Applied;
    }

    std::shared_ptr<Connection> conn_;
    xcb_randr_output_t output_;
    xcb_randr_crtc_t crtc_;
    NativeRampAdapter native_;
};

}  // namespace

std::unique_ptr<GammaDevice> open_crtc_gamma(std::shared_ptr<Connection> conn,
                                             const std::string& device_name) {
    if (!conn || conn->broken()) return nullptr;
    for (const OutputEntry& entry : list_outputs(*conn)) {
        if (entry.device_name != device_name) continue;
        if (!entry.active) return nullptr;
        xcb_connection_t* c = conn->get();
        Reply<xcb_randr_get_crtc_gamma_size_reply_t> size(
            xcb_randr_get_crtc_gamma_size_reply(c, xcb_randr_get_crtc_gamma_size(c, entry.crtc), nullptr));
        // Size 0: the CRTC has no gamma ramp at all (some drivers, some virtual outputs).
        if (!size || size->size == 0) return nullptr;
        return std::make_unique<OutputGammaDevice>(std::move(conn), entry.output, entry.crtc, size->size);
    }
    return nullptr;
}

}  // namespace lumivane::platform::x11

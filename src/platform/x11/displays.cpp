#include "platform/x11/displays.h"

#include <xcb/xcbext.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <utility>
#include <span>

#include "platform/monitor_identity.h"
#include "platform/ramp_resample.h"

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
        std::vector<OutputEntry> entries;
        for (int i = 0; i < count; ++i) {
            Reply<xcb_randr_get_output_info_reply_t> info(
                xcb_randr_get_output_info_reply(c, pending[i].info, nullptr));
            std::string edid_name;
            MonitorIdentity identity;
            if (edid_atom != XCB_ATOM_NONE) {
                Reply<xcb_randr_get_output_property_reply_t> prop(
                    xcb_randr_get_output_property_reply(c, pending[i].edid, nullptr));
                if (prop && prop->format == 8) {
                    const std::span<const std::uint8_t> edid(
                        xcb_randr_get_output_property_data(prop.get()),
                        static_cast<std::size_t>(xcb_randr_get_output_property_data_length(prop.get())));
                    edid_name = edid_monitor_name(edid);
                    identity = identity_from_edid(edid);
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
                entry.output = outputs[i];
                entry.crtc = info->crtc;
                entry.identity = std::move(identity);
            }
            entries.push_back(std::move(entry));
        }
        // Lit is what counts, not what the output reports of its connection: a forced mode, a KVM
        // or a virtual output can be "disconnected" (or "unknown") while its CRTC shows a picture
        // and takes a ramp. A CRTC without a ramp (size 0) is no display of ours.
        std::vector<xcb_randr_get_crtc_gamma_size_cookie_t> sizes(entries.size());
        for (std::size_t i = 0; i < entries.size(); ++i) {
            if (entries[i].crtc != XCB_NONE) sizes[i] = xcb_randr_get_crtc_gamma_size(c, entries[i].crtc);
        }
        for (std::size_t i = 0; i < entries.size(); ++i) {
            if (entries[i].crtc == XCB_NONE) continue;
            Reply<xcb_randr_get_crtc_gamma_size_reply_t> size(
                xcb_randr_get_crtc_gamma_size_reply(c, sizes[i], nullptr));
            entries[i].active = size && size->size > 0;
        }
        for (OutputEntry& entry : entries) result.push_back(std::move(entry));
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
// that CRTC's gamma size are looked up at every read, and before a write whenever RandR has
// announced a change of the screen's configuration since the last look (the connection listens
// for its notify events); a write that the server refuses as aimed at a gone or reshaped CRTC
// looks again and is written once more.
class OutputGammaDevice final : public GammaDevice {
public:
    OutputGammaDevice(std::shared_ptr<Connection> conn, xcb_randr_output_t output, xcb_randr_crtc_t crtc,
                      std::size_t size)
        : conn_(std::move(conn)), output_(output), crtc_(crtc), native_(size) {}

    // RandR keeps the native entries as sent and hands them back as they are (the dummy driver
    // bit for bit), so the one difference a read can show is our own conversion to the CRTC's
    // size and back. It is worked out here exactly, in place of a tolerance: with 256 entries it
    // is the ramp itself; with 1024 to 4096 entries, over the sliders' range, an entry comes back
    // up to about 130 units off (where the curve bends most), enough to hide a small clamp.
    GammaRamp as_read_back(const GammaRamp& sent) override {
        const std::size_t n = native_.size();
        if (n == 256) return sent;
        const std::uint16_t* rgb = native_.to_native(sent);
        const ResampleTable back(n, 256);
        GammaRamp out;
        back.apply({rgb, n}, out.red);
        back.apply({rgb + n, n}, out.green);
        back.apply({rgb + 2 * n, n}, out.blue);
        return out;
    }

    ~OutputGammaDevice() override { drop_asked(); }

    bool get_ramp(GammaRamp& out) override {
        if (conn_->broken()) return false;
        if (asked_ && take_asked(out)) return true;
        if (follow_output() != RampResult::Applied) return false;
        return read_crtc(out);
    }

    // The output's CRTC and that CRTC's ramp, for the CRTC it had last time: where it still has
    // it, the ramp comes with the same round trip.
    void ask_ramp() override {
        drop_asked();
        if (conn_->broken() || crtc_ == XCB_NONE) return;
        xcb_connection_t* c = conn_->get();
        asked_info_ = xcb_randr_get_output_info(c, output_, XCB_CURRENT_TIME);
        asked_gamma_ = xcb_randr_get_crtc_gamma(c, crtc_);
        xcb_flush(c);
        asked_ = true;
    }

    // After a write the CRTC it went to is known: looked up again only if RandR announced a
    // change since (one round trip, not two).
    bool read_back(GammaRamp& out) override {
        if (conn_->broken() || aim() != RampResult::Applied) return false;
        return read_crtc(out);
    }

    RampResult set_ramp(const GammaRamp& ramp) override {
        (void)wait_sent();  // what was sent before goes first
        if (prepare(ramp)) write_aimed();
        return wait_sent().value_or(RampResult::Other);
    }

    // A drag's ramp goes out without a reply to wait for: a fence per ramp costs the program a
    // wake-up and the server a reply each time. It is answered Applied at once; the server's
    // word on the last one is taken by confirm_sent when the burst ends.
    void send_ramp(const GammaRamp& ramp) override {
        if (!prepare(ramp)) return;
        xcb_connection_t* c = conn_->get();
        const std::uint16_t* rgb = native_.to_native(last_ramp_);
        const std::size_t n = native_.size();
        unconfirmed_ =
            xcb_randr_set_crtc_gamma(c, crtc_, static_cast<std::uint16_t>(n), rgb, rgb + n, rgb + 2 * n);
        xcb_flush(c);
        unconfirmed_sent_ = true;
        answer_ = RampResult::Applied;
    }

    // One round trip behind the last unchecked write: its error, if any, has come in by then (as
    // an event) and is picked out by its sequence number. A CRTC that the output left before the
    // notice came in is looked up again and written once more, checked.
    RampResult confirm_sent() override {
        if (!unconfirmed_sent_) return RampResult::Applied;
        unconfirmed_sent_ = false;
        xcb_connection_t* c = conn_->get();
        std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
        conn_->discard_events();
        if (conn_->broken()) return RampResult::Disconnected;
        const RampResult result = ramp_result(c, conn_->take_error(unconfirmed_.sequence).value_or(0));
        if (result != RampResult::DeviceGone) return result;
        aimed_ = false;
        if (const RampResult found = aim(); found != RampResult::Applied) return found;
        retried_ = true;
        write_aimed();
        return wait_sent().value_or(RampResult::Other);
    }

    std::optional<RampResult> poll_sent() override {
        if (answer_) return std::exchange(answer_, std::nullopt);
        if (!sending_) return std::nullopt;
        void* reply = nullptr;
        xcb_generic_error_t* error = nullptr;
        int done = xcb_poll_for_reply(conn_->get(), fence_.sequence, &reply, &error);
        if (!done) {
            // Reading the events in also reads a reply that came with them: look once more, or
            // it would sit read and unseen while the descriptor no longer turns readable.
            conn_->discard_events();
            done = xcb_poll_for_reply(conn_->get(), fence_.sequence, &reply, &error);
        }
        std::free(reply);
        std::free(error);
        if (!done) return std::nullopt;
        return finish();
    }

    std::optional<RampResult> wait_sent() override {
        for (;;) {
            if (answer_) return std::exchange(answer_, std::nullopt);
            if (!sending_) return std::nullopt;
            xcb_connection_t* c = conn_->get();
            std::free(xcb_get_input_focus_reply(c, fence_, nullptr));
            if (const auto result = finish()) return result;
        }
    }

    // None once the connection is lost: its descriptor would read as readable for ever.
    int answer_fd() const override { return conn_->broken() ? -1 : xcb_get_file_descriptor(conn_->get()); }

    void drain() override {
        if (!sending_) conn_->discard_events();
    }

    // A dark output has no CRTC; the one it last had keeps the ramp it was given and shows it
    // again when the output is lit on it.
    bool get_last_place_ramp(GammaRamp& out) override {
        if (conn_->broken()) return false;
        if (follow_output() == RampResult::Applied) return read_crtc(out);
        return last_crtc_sized() && read_crtc(out);
    }

    RampResult set_last_place_ramp(const GammaRamp& ramp) override {
        if (conn_->broken()) return RampResult::Disconnected;
        if (follow_output() == RampResult::Applied) return set_ramp(ramp);
        if (!last_crtc_sized()) return RampResult::DeviceGone;
        (void)wait_sent();
        aimed_ = false;  // the output is to be looked up again before the next ordinary write
        xcb_connection_t* c = conn_->get();
        const std::uint16_t* rgb = native_.to_native(ramp);
        const std::size_t n = native_.size();
        const int error =
            request_error(c, xcb_randr_set_crtc_gamma_checked(c, crtc_, static_cast<std::uint16_t>(n), rgb,
                                                              rgb + n, rgb + 2 * n));
        conn_->discard_events();
        return ramp_result(c, error);
    }

private:
    // Clears what was on its way and aims at the output's CRTC; false when the ramp cannot go
    // out at all (its answer is then kept for poll_sent).
    bool prepare(const GammaRamp& ramp) {
        answer_.reset();
        sending_ = false;
        unconfirmed_sent_ = false;  // a later write decides what is in force
        last_ramp_ = ramp;
        retried_ = false;
        if (conn_->broken()) {
            answer_ = RampResult::Disconnected;
            return false;
        }
        if (const RampResult found = aim(); found != RampResult::Applied) {
            answer_ = found;
            return false;
        }
        return true;
    }

    // The asked-for ramp, where the output is still lit on the CRTC it was asked for.
    bool take_asked(GammaRamp& out) {
        asked_ = false;
        xcb_connection_t* c = conn_->get();
        Reply<xcb_randr_get_output_info_reply_t> info(
            xcb_randr_get_output_info_reply(c, asked_info_, nullptr));
        Reply<xcb_randr_get_crtc_gamma_reply_t> gamma(
            xcb_randr_get_crtc_gamma_reply(c, asked_gamma_, nullptr));
        conn_->discard_events();
        if (!info || !gamma || info->connection != XCB_RANDR_CONNECTION_CONNECTED || info->crtc != crtc_ ||
            gamma->size == 0)
            return false;
        if (gamma->size != native_.size()) native_.resize(gamma->size);
        out = native_.from_native(xcb_randr_get_crtc_gamma_red(gamma.get()),
                                  xcb_randr_get_crtc_gamma_green(gamma.get()),
                                  xcb_randr_get_crtc_gamma_blue(gamma.get()));
        return true;
    }

    void drop_asked() {
        if (!asked_) return;
        asked_ = false;
        xcb_discard_reply(conn_->get(), asked_info_.sequence);
        xcb_discard_reply(conn_->get(), asked_gamma_.sequence);
    }

    // The ramp of the CRTC aimed at, converted to 256 entries.
    bool read_crtc(GammaRamp& out) {
        xcb_connection_t* c = conn_->get();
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

    // The CRTC the output had when last looked up, with its gamma size now; false when it has
    // none (gone, or without a ramp).
    bool last_crtc_sized() {
        if (crtc_ == XCB_NONE) return false;
        xcb_connection_t* c = conn_->get();
        Reply<xcb_randr_get_crtc_gamma_size_reply_t> size(
            xcb_randr_get_crtc_gamma_size_reply(c, xcb_randr_get_crtc_gamma_size(c, crtc_), nullptr));
        if (!size || size->size == 0) return false;
        if (size->size != native_.size()) native_.resize(size->size);
        return true;
    }

    // Points crtc_ and the native size at what the output has now, unless nothing changed since
    // the last look. Applied when it is lit with a gamma ramp; DeviceGone when it is dark (or
    // gone, or its CRTC has no ramp).
    RampResult aim() {
        conn_->discard_events();  // counts the configuration changes that have come in
        const std::uint64_t changes = conn_->counted_events();
        if (aimed_ && changes == aimed_at_changes_) return RampResult::Applied;
        const RampResult found = follow_output();
        aimed_ = found == RampResult::Applied;
        aimed_at_changes_ = changes;
        return found;
    }

    // The checked write to the aimed CRTC, and behind it a request with a reply: once that reply
    // is in, the write's error (if any) is in too, so taking the write's outcome never waits.
    void write_aimed() {
        xcb_connection_t* c = conn_->get();
        const std::uint16_t* rgb = native_.to_native(last_ramp_);
        const std::size_t n = native_.size();
        write_ = xcb_randr_set_crtc_gamma_checked(c, crtc_, static_cast<std::uint16_t>(n), rgb, rgb + n,
                                                  rgb + 2 * n);
        fence_ = xcb_get_input_focus(c);
        xcb_flush(c);
        sending_ = true;
    }

    // The write's outcome, its fence reply being in. None when the write went to a CRTC that the
    // output no longer has and is on its way again to the one it has now.
    std::optional<RampResult> finish() {
        xcb_connection_t* c = conn_->get();
        sending_ = false;
        const int error = request_error(c, write_);
        conn_->discard_events();
        const RampResult result = ramp_result(c, error);
        if (result != RampResult::DeviceGone) return result;
        aimed_ = false;
        if (retried_) return result;
        // The configuration changed before its notice came in: look again and write once more.
        retried_ = true;
        if (const RampResult found = aim(); found != RampResult::Applied) return found;
        write_aimed();
        return std::nullopt;
    }

    // Asks for the output's CRTC and that CRTC's gamma size (both at once, the size for the CRTC
    // the output had last time: one round trip unless the output moved).
    RampResult follow_output() {
        xcb_connection_t* c = conn_->get();
        const auto info_cookie = xcb_randr_get_output_info(c, output_, XCB_CURRENT_TIME);
        auto size_cookie = xcb_randr_get_crtc_gamma_size(c, crtc_);
        Reply<xcb_randr_get_output_info_reply_t> info(
            xcb_randr_get_output_info_reply(c, info_cookie, nullptr));
        Reply<xcb_randr_get_crtc_gamma_size_reply_t> size(
            xcb_randr_get_crtc_gamma_size_reply(c, size_cookie, nullptr));
        if (!info) return conn_->broken() ? RampResult::Disconnected : RampResult::DeviceGone;
        // Its connection state is not asked, as in list_outputs: lit is enough.
        if (info->crtc == XCB_NONE) return RampResult::DeviceGone;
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
    // The CRTC and size found by the last look still hold unless a change was announced since.
    bool aimed_ = false;
    std::uint64_t aimed_at_changes_ = 0;
    // The ramp sent last, on its way while sending_ (its write and fence cookies), or answered at
    // once in answer_ (refused before anything reached the server).
    GammaRamp last_ramp_{};
    bool sending_ = false;
    bool retried_ = false;
    xcb_void_cookie_t write_{};
    xcb_get_input_focus_cookie_t fence_{};
    std::optional<RampResult> answer_;
    // The last ramp sent unchecked, its error (if any) not yet looked for.
    bool unconfirmed_sent_ = false;
    xcb_void_cookie_t unconfirmed_{};
    // A read asked for (ask_ramp) and not yet taken.
    bool asked_ = false;
    xcb_randr_get_output_info_cookie_t asked_info_{};
    xcb_randr_get_crtc_gamma_cookie_t asked_gamma_{};
};

}  // namespace

// RandR tells every client that asks when a CRTC or an output changes: the devices on this
// connection then look their output up again before the next write.
void listen_for_configuration_changes(Connection& conn) {
    xcb_connection_t* c = conn.get();
    const xcb_query_extension_reply_t* randr = xcb_get_extension_data(c, &xcb_randr_id);
    if (!randr || !randr->present) return;
    for (xcb_screen_t* screen : conn.screens()) {
        xcb_randr_select_input(c, screen->root,
                               XCB_RANDR_NOTIFY_MASK_SCREEN_CHANGE | XCB_RANDR_NOTIFY_MASK_CRTC_CHANGE |
                                   XCB_RANDR_NOTIFY_MASK_OUTPUT_CHANGE);
    }
    // ScreenChangeNotify and the Notify event that carries the CRTC and output changes.
    conn.count_events(randr->first_event, XCB_RANDR_NOTIFY + 1);
}

bool looks_like_xwayland(bool has_xwayland_extension, std::span<const std::string> output_names) {
    if (has_xwayland_extension) return true;
    return std::any_of(output_names.begin(), output_names.end(), [](const std::string& name) {
        // "1:XWAYLAND0" on the second of several screens.
        const std::size_t colon = name.find(':');
        return name.compare(colon == std::string::npos ? 0 : colon + 1, 8, "XWAYLAND") == 0;
    });
}

bool server_is_xwayland(Connection& conn) {
    if (conn.broken()) return false;
    xcb_connection_t* c = conn.get();
    static constexpr char EXTENSION[] = "XWAYLAND";
    Reply<xcb_query_extension_reply_t> ext(
        xcb_query_extension_reply(c, xcb_query_extension(c, sizeof EXTENSION - 1, EXTENSION), nullptr));
    std::vector<std::string> names;
    for (const OutputEntry& entry : list_outputs(conn)) names.push_back(entry.device_name);
    return looks_like_xwayland(ext && ext->present, names);
}

std::unique_ptr<GammaDevice> open_crtc_gamma(std::shared_ptr<Connection> conn,
                                             const std::string& device_name) {
    if (!conn || conn->broken()) return nullptr;
    for (const OutputEntry& entry : list_outputs(*conn)) {
        if (entry.device_name == device_name) return open_crtc_gamma(std::move(conn), entry);
    }
    return nullptr;
}

std::unique_ptr<GammaDevice> open_crtc_gamma(std::shared_ptr<Connection> conn, const OutputEntry& entry) {
    if (!conn || conn->broken() || !entry.active) return nullptr;
    xcb_connection_t* c = conn->get();
    Reply<xcb_randr_get_crtc_gamma_size_reply_t> size(
        xcb_randr_get_crtc_gamma_size_reply(c, xcb_randr_get_crtc_gamma_size(c, entry.crtc), nullptr));
    // Size 0: the CRTC lost its gamma ramp since the listing (or never had one).
    if (!size || size->size == 0) return nullptr;
    listen_for_configuration_changes(*conn);
    return std::make_unique<OutputGammaDevice>(std::move(conn), entry.output, entry.crtc, size->size);
}

}  // namespace lumivane::platform::x11

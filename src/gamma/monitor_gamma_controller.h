#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gamma/monitor_settings.h"
#include "gamma/ramp_keeping.h"
#include "platform/gamma_ramp.h"
#include "platform/platform.h"

namespace lumivane {

// One active display as enumeration found it.
struct MonitorInfo {
    std::string device_name;             // the key every other layer addresses the display by
    std::string display_name;            // adapter description, may be empty
    int index = 0;                       // enumeration index; counts skipped devices too, so may have gaps
    platform::MonitorIdentity identity;  // what the monitor is, wherever it is; empty without an EDID

    bool operator==(const MonitorInfo&) const = default;
};

// The active displays in enumeration order; never fails, may be empty.
std::vector<MonitorInfo> enumerate_monitors(platform::Platform& platform);

// Gamma access to one display: opens its device at construction, saves the ramp in force,
// applies computed ramps and puts the saved one back. Used from the UI thread only.
class MonitorGammaController {
public:
    // Opens the device and reads the start ramp. Throws std::runtime_error
    // "Cannot create DC for {device_name}" when the device cannot be opened. `known_start`: the
    // start ramp of a display opened before in this run (it came back): kept, not read anew, since
    // what it shows now may be our own ramp.
    MonitorGammaController(platform::Platform& platform, std::string device_name,
                           std::string display_name = "",
                           std::optional<GammaRamp> known_start = std::nullopt);
    ~MonitorGammaController() = default;
    MonitorGammaController(MonitorGammaController&&) noexcept = default;
    MonitorGammaController& operator=(MonitorGammaController&&) noexcept = default;
    MonitorGammaController(const MonitorGammaController&) = delete;
    MonitorGammaController& operator=(const MonitorGammaController&) = delete;

    // Computes the ramp and writes it. A write the system took is judged by the ramp read back
    // (Applied, Ignored or Altered; NotHonoured where the platform never puts ramps in force,
    // ColorManaged while the display is in the advanced-colour pipeline); a
    // refusal keeps the system's reason (Other once closed). Where the system keeps ramps near
    // the neutral one (GammaLimit) and refuses or ignores this one, the strongest weaker version
    // of the settings that it takes goes in force instead: Limited, with strength_percent().
    platform::RampResult set_gamma(double brightness = 1.0, double contrast = 1.0, double gamma_r = 1.0,
                                   double gamma_g = 1.0, double gamma_b = 1.0);
    // Same, with the five fields of a MonitorSettings.
    platform::RampResult set_gamma(const MonitorSettings& settings);
    // Sends the ramp for these settings without waiting for the display's answer (a slider
    // drag). At most one ramp is on its way: while one is, the newest settings wait, replacing any
    // that waited before, and go out once the answer has been taken (take_answer). Nothing once
    // closed.
    void send_gamma(const MonitorSettings& settings);
    using Clock = std::chrono::steady_clock;
    // A burst of ramps (a drag) has ended when no new one came for this long after the last
    // answer: only then is the last ramp read back and judged.
    static constexpr std::chrono::milliseconds BURST_QUIET{40};
    // The answer that has come in for the ramp on its way, without waiting; the waiting settings,
    // if any, are sent then. None while no answer has come in. A ramp that the system took is
    // judged by reading it back, as set_gamma does, but only the last of a burst, once it has
    // been answered for BURST_QUIET (`now` tells the time): the ones before it keep the system's
    // word, so that a drag costs no read per pointer event. A refusal is given at once.
    std::optional<platform::RampResult> take_answer(Clock::time_point now = Clock::now());
    // The burst is over (the slider was let go): its last ramp is read back as soon as it is
    // answered, without waiting for the quiet time. The next send_gamma starts a new burst.
    void end_burst() { _burst_over = true; }
    // When the last ramp of a burst is due to be read back (take_answer gives its judged
    // answer from then on); none when no read-back waits.
    std::optional<Clock::time_point> read_back_due() const;
    // A ramp is on its way, settings wait to be sent, or an answered ramp waits to be read back.
    bool writing() const { return _in_flight || _waiting.has_value() || _unjudged; }
    // A ramp is on its way and its answer not in yet.
    bool in_flight() const { return _in_flight; }
    // The descriptor that turns readable when an answer may have come; -1: only polling tells.
    int answer_fd() const;
    // Takes in what came on answer_fd while no ramp is on its way (see GammaDevice::drain).
    void drain();
    // set_gamma and reset come after every ramp sent before them: they wait for the one on its
    // way (its answer is dropped) and drop the waiting settings.
    // Writes back the start ramp (the neutral ramp if it could not be read); outcome ignored and
    // not judged.
    void reset();
    // Releases the device; later calls (and set_gamma/reset) do nothing.
    void close();

    // ---- whose ramp is in force
    // The ramp in force now, and whose it is; none when it cannot be read (or once closed).
    std::optional<RampInForce> look();
    // The next look is asked of the system now (GammaDevice::ask_ramp): looks at several displays
    // share a round trip when each is asked first.
    void ask_look() {
        if (hdc) hdc->ask_ramp();
    }
    // The user's settings stand on this display: we wrote them and no reset took them back.
    bool keeping() const { return _keeping; }
    // Any ramp was written to this display by us (the start ramp by a reset included).
    bool wrote() const { return _wrote; }
    // What the display reads back while our last ramp is in force; none before our first write.
    const std::optional<GammaRamp>& own_ramp() const { return _own; }
    // The start ramp back where should_restore says so; true when it was written. Waits for the
    // ramp on its way first.
    bool restore_if_ours();
    // For a display that has gone or gone dark: its start ramp back on the place it last used,
    // where should_restore says so (true when written); then closed.
    bool release();
    // How strong the settings in force are, in percent of what was asked, after a write that
    // came out Limited (10 to 90, in steps of 10); 100 after any other write.
    int strength_percent() const { return _strength; }
    // The colour pipeline the display was last known to be in (asked at construction; the owner
    // tells of changes). Outside Standard, a write the system takes comes out ColorManaged.
    platform::ColorPipeline color_pipeline() const { return _pipeline; }
    void set_color_pipeline(platform::ColorPipeline pipeline) { _pipeline = pipeline; }
    // True until close().
    bool is_open() const { return hdc != nullptr; }
    // True when the start ramp was read at construction (else reset writes the neutral ramp).
    bool original_ramp_read() const { return _original_read; }

    // Told of every ramp just before it is written, with what the display reads back once it is
    // in force (the crash guardian keeps it, to know our ramp from another program's).
    std::function<void(const GammaRamp& expected)> on_write;

    std::string device_name;                     // as given to the constructor
    std::string display_name;                    // as given, or device_name when that was empty
    std::unique_ptr<platform::GammaDevice> hdc;  // the open device; null once closed
    GammaRamp original_ramp{};                   // the ramp in force at construction

private:
    // Opens the device named device_name into hdc.
    void _open_dc(platform::Platform& platform);
    // Reads the ramp in force into original_ramp, remembering whether that worked.
    void _save_original();

    // Waits for the ramp on its way and drops the waiting settings: what comes next wins.
    void _settle();
    // After `settings` came out `judged`: where the system's limit may be why, the strongest of
    // 90 %, 80 % ... 10 % of them that it takes, written last; Limited then, else `judged`.
    platform::RampResult _weaker(const MonitorSettings& settings, platform::RampResult judged);
    // Writes one ramp, judges it by reading it back and counts what is ours.
    platform::RampResult _write_judged(const GammaRamp& ramp);
    // The outcome of a write of `sent` that the system answered with `answer`.
    platform::RampResult _judge(const GammaRamp& sent, platform::RampResult answer);
    // Reads the ramp in force into _in_force (none when it cannot be read).
    void _read_in_force();

    // Every write goes through here: announced, then handed over (sent: without waiting).
    platform::RampResult _write(const GammaRamp& ramp);
    void _send(const GammaRamp& ramp);
    // After a write of `sent` judged `judged`: what we now count as ours (`read`: the ramp in
    // force was read after it).
    void _took(const GammaRamp& sent, platform::RampResult judged, bool read);
    std::optional<RampInForce> _classify(const std::optional<GammaRamp>& in_force) const;
    // The system's word on a ramp not read back.
    platform::RampResult _unread_word(platform::RampResult answer) const;

    platform::GammaSupport _support = platform::GammaSupport::Honoured;
    platform::GammaLimit _limit = platform::GammaLimit::Unlimited;
    platform::ColorPipeline _pipeline = platform::ColorPipeline::Standard;
    int _strength = 100;
    std::optional<GammaRamp> _own;
    bool _keeping = false;
    bool _wrote = false;
    // The ramp last read in force: what a write that the system ignores leaves behind.
    std::optional<GammaRamp> _in_force;
    GammaRamp _sent{};                 // the ramp on its way (send_gamma)
    MonitorSettings _sent_settings{};  // what it was computed from
    bool _original_read = false;
    bool _in_flight = false;
    std::optional<MonitorSettings> _waiting;
    // The ramp sent last was taken by the system and awaits its read-back (at _answered_at +
    // BURST_QUIET), unless a newer ramp goes out first: its answer then is the system's word,
    // kept in _unread to be given by the next take_answer.
    bool _unjudged = false;
    Clock::time_point _answered_at{};
    std::optional<platform::RampResult> _unread;
    bool _burst_over = false;
    // send_gamma within a burst.
    void _send_settings(const MonitorSettings& settings);
};

}  // namespace lumivane

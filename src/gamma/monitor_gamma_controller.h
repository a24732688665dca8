#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gamma/monitor_settings.h"
#include "platform/gamma_ramp.h"
#include "platform/platform.h"

namespace lumivane {

// One active display as enumeration found it.
struct MonitorInfo {
    std::string device_name;   // the key every other layer addresses the display by
    std::string display_name;  // adapter description, may be empty
    int index = 0;             // enumeration index; counts skipped devices too, so may have gaps

    bool operator==(const MonitorInfo&) const = default;
};

// The active displays in enumeration order; never fails, may be empty.
std::vector<MonitorInfo> enumerate_monitors(platform::Platform& platform);

// Gamma access to one display: opens its device at construction, saves the ramp in force,
// applies computed ramps and puts the saved one back. Used from the UI thread only.
class MonitorGammaController {
public:
    // Opens the device and reads the start ramp. Throws std::runtime_error
    // "Cannot create DC for {device_name}" when the device cannot be opened.
    MonitorGammaController(platform::Platform& platform, std::string device_name,
                           std::string display_name = "");
    ~MonitorGammaController() = default;
    MonitorGammaController(MonitorGammaController&&) noexcept = default;
    MonitorGammaController& operator=(MonitorGammaController&&) noexcept = default;
    MonitorGammaController(const MonitorGammaController&) = delete;
    MonitorGammaController& operator=(const MonitorGammaController&) = delete;

    // Computes the ramp and writes it. A write the system took is judged by the ramp read back
    // (Applied, Ignored or Altered; NotHonoured where the platform never puts ramps in force); a
    // refusal keeps the system's reason (Other once closed).
    platform::RampResult set_gamma(double brightness = 1.0, double contrast = 1.0, double gamma_r = 1.0,
                                   double gamma_g = 1.0, double gamma_b = 1.0);
    // Same, with the five fields of a MonitorSettings.
    platform::RampResult set_gamma(const MonitorSettings& settings);
    // Sends the ramp for these settings without waiting for the display's answer (a slider
    // drag). At most one ramp is on its way: while one is, the newest settings wait, replacing any
    // that waited before, and go out once the answer has been taken (take_answer). Nothing once
    // closed.
    void send_gamma(const MonitorSettings& settings);
    // The answer that has come in for the ramp on its way, without waiting. The waiting
    // settings, if any, are sent then. None while no answer has come in. The last ramp of a burst
    // (nothing waits behind it) is judged by reading it back, as set_gamma does; the ones before
    // it keep the system's answer, so that a drag costs no read per pointer event.
    std::optional<platform::RampResult> take_answer();
    // A ramp is on its way, or settings wait to be sent.
    bool writing() const { return _in_flight || _waiting.has_value(); }
    // The descriptor that turns readable when an answer may have come; -1: only polling tells.
    int answer_fd() const;
    // set_gamma and reset come after every ramp sent before them: they wait for the one on its
    // way (its answer is dropped) and drop the waiting settings.
    // Writes back the start ramp (the neutral ramp if it could not be read); outcome ignored and
    // not judged.
    void reset();
    // Releases the device; later calls (and set_gamma/reset) do nothing.
    void close();
    // True until close().
    bool is_open() const { return hdc != nullptr; }
    // True when the start ramp was read at construction (else reset writes the neutral ramp).
    bool original_ramp_read() const { return _original_read; }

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
    // The outcome of a write of `sent` that the system answered with `answer`.
    platform::RampResult _judge(const GammaRamp& sent, platform::RampResult answer);
    // Reads the ramp in force into _in_force (none when it cannot be read).
    void _read_in_force();

    platform::GammaSupport _support = platform::GammaSupport::Honoured;
    // The ramp last read in force: what a write that the system ignores leaves behind.
    std::optional<GammaRamp> _in_force;
    GammaRamp _sent{};  // the ramp on its way (send_gamma)
    bool _original_read = false;
    bool _in_flight = false;
    std::optional<MonitorSettings> _waiting;
};

}  // namespace lumivane

#include "gamma/monitor_gamma_controller.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "gamma/ramp_readback.h"

namespace lumivane {

std::vector<MonitorInfo> enumerate_monitors(platform::Platform& platform) {
    std::vector<MonitorInfo> monitors;
    std::vector<std::string> monitor_names;
    platform::DisplayDevice device;
    // The index counts every device the system lists, kept or not: it is what the panel shows.
    for (std::uint32_t i = 0; platform.enum_display_device(i, device); ++i) {
        if (device.active) {
            monitors.push_back(
                MonitorInfo{device.device_name, device.display_name, static_cast<int>(i), device.identity});
            monitor_names.push_back(device.monitor_name);
        }
        device = platform::DisplayDevice{};
    }
    // Two displays that would read the same (two monitors on one graphics card) are told apart
    // by the monitor's own name, where the system gives one.
    std::vector<MonitorInfo> named = monitors;
    for (std::size_t i = 0; i < monitors.size(); ++i) {
        const bool shared = std::count_if(monitors.begin(), monitors.end(), [&](const MonitorInfo& m) {
                                return m.display_name == monitors[i].display_name;
                            }) > 1;
        if (shared && !monitor_names[i].empty() && monitor_names[i] != monitors[i].display_name)
            named[i].display_name += " - " + monitor_names[i];
    }
    return named;
}

MonitorGammaController::MonitorGammaController(platform::Platform& platform, std::string device_name_,
                                               std::string display_name_,
                                               std::optional<GammaRamp> known_start)
    : device_name(std::move(device_name_)),
      display_name(display_name_.empty() ? device_name : std::move(display_name_)) {
    _open_dc(platform);
    if (known_start) {
        original_ramp = *known_start;
        _original_read = true;
        _read_in_force();
    } else {
        _save_original();
    }
    _support = platform.gamma_support();
    _limit = platform.gamma_limit();
    _pipeline = platform.color_pipeline(device_name);
}

void MonitorGammaController::_open_dc(platform::Platform& platform) {
    hdc = platform.open_gamma_device(device_name);
    if (!hdc) throw std::runtime_error("Cannot create DC for " + device_name);
}

void MonitorGammaController::_save_original() {
    _original_read = hdc->get_ramp(original_ramp);
    if (!_original_read) {
        // Writing back an all-zero ramp would black the screen out on quit; the neutral ramp
        // is the safe stand-in for a start ramp we never got to see.
        original_ramp = compute_gamma_ramp(MonitorSettings{});
    } else {
        _in_force = original_ramp;
    }
}

void MonitorGammaController::_read_in_force() {
    GammaRamp now;
    if (hdc->read_back(now)) {
        _in_force = now;
    } else {
        _in_force.reset();
    }
}

platform::RampResult MonitorGammaController::_judge(const GammaRamp& sent, platform::RampResult answer) {
    // A ramp of a burst may have been taken on trust: the system's word on it comes first.
    if (answer == platform::RampResult::Applied) answer = hdc->confirm_sent();
    if (answer != platform::RampResult::Applied) return answer;
    if (_support == platform::GammaSupport::NotHonoured) return platform::RampResult::NotHonoured;
    const std::optional<GammaRamp> before = _in_force;
    _read_in_force();
    // A ramp that cannot be read back leaves the system's word as the only one there is.
    const platform::RampResult judged =
        _in_force ? judge_read_back(hdc->as_read_back(sent), before, *_in_force, hdc->read_back_tolerance())
                  : answer;
    // In the advanced-colour pipeline a ramp may read back as written and still not be used:
    // whatever the read says, the screen does not show it.
    return _pipeline == platform::ColorPipeline::Standard ? judged : platform::RampResult::ColorManaged;
}

platform::RampResult MonitorGammaController::set_gamma(double brightness, double contrast, double gamma_r,
                                                       double gamma_g, double gamma_b) {
    if (!hdc) return platform::RampResult::Other;
    _settle();
    _keeping = true;
    const MonitorSettings settings{brightness, contrast, gamma_r, gamma_g, gamma_b};
    return _weaker(settings, _write_judged(compute_gamma_ramp(settings)));
}

platform::RampResult MonitorGammaController::_write_judged(const GammaRamp& ramp) {
    const platform::RampResult judged = _judge(ramp, _write(ramp));
    _took(ramp, judged, true);
    return judged;
}

platform::RampResult MonitorGammaController::_weaker(const MonitorSettings& settings,
                                                     platform::RampResult judged) {
    _strength = 100;
    const bool limit_may_be_why =
        judged == platform::RampResult::Rejected || judged == platform::RampResult::Ignored;
    if (_limit == platform::GammaLimit::Unlimited || !limit_may_be_why) return judged;
    // The closer to neutral, the likelier the system takes it: halving the tenths between the
    // strongest taken and the weakest refused finds the strongest in at most four writes, which
    // keeps a drag through the refused range smooth where each write waits for the display.
    int taken = 0;
    int refused = 10;
    bool last_taken = false;
    while (refused - taken > 1) {
        const int tenths = (taken + refused) / 2;
        last_taken = _write_judged(compute_gamma_ramp(scaled_toward_neutral(settings, tenths / 10.0))) ==
                     platform::RampResult::Applied;
        (last_taken ? taken : refused) = tenths;
    }
    if (taken == 0) return judged;  // even a tenth is refused: not the limit, or nothing helps
    // The ramp in force is the last one written, so that the crash guardian, which knows our
    // ramp by the last ones announced, still knows it.
    if (!last_taken) {
        const platform::RampResult again =
            _write_judged(compute_gamma_ramp(scaled_toward_neutral(settings, taken / 10.0)));
        if (again != platform::RampResult::Applied) return again;
    }
    _strength = taken * 10;
    return platform::RampResult::Limited;
}

platform::RampResult MonitorGammaController::set_gamma(const MonitorSettings& s) {
    return set_gamma(s.brightness, s.contrast, s.gamma_r, s.gamma_g, s.gamma_b);
}

void MonitorGammaController::reset() {
    if (!hdc) return;
    _settle();
    _keeping = false;
    _strength = 100;
    (void)_write(original_ramp);
    // Not judged, but what is in force now is what the next write is judged against.
    _read_in_force();
    _own = _in_force ? *_in_force : hdc->as_read_back(original_ramp);
}

void MonitorGammaController::close() {
    if (hdc) _settle();
    hdc.reset();
}

void MonitorGammaController::send_gamma(const MonitorSettings& settings) {
    _burst_over = false;
    _send_settings(settings);
}

void MonitorGammaController::_send_settings(const MonitorSettings& settings) {
    if (!hdc) return;
    if (_in_flight) {
        _waiting = settings;  // only the newest is worth sending
        return;
    }
    if (_unjudged) {
        // The burst goes on: the ramp before keeps the system's word and is never read back.
        _unjudged = false;
        _unread = _unread_word(platform::RampResult::Applied);
    }
    _keeping = true;
    _sent_settings = settings;
    _sent = compute_gamma_ramp(settings);
    _send(_sent);
    _in_flight = true;
}

platform::RampResult MonitorGammaController::_unread_word(platform::RampResult answer) const {
    // Not read back, yet never "applied" where nothing ever is.
    if (answer == platform::RampResult::Applied && _support == platform::GammaSupport::NotHonoured)
        return platform::RampResult::NotHonoured;
    if (answer == platform::RampResult::Applied && _pipeline != platform::ColorPipeline::Standard)
        return platform::RampResult::ColorManaged;
    return answer;
}

std::optional<platform::RampResult> MonitorGammaController::take_answer(Clock::time_point now) {
    if (!hdc) return std::nullopt;
    if (_unread) return std::exchange(_unread, std::nullopt);
    if (_unjudged) {
        if (!_burst_over && now < _answered_at + BURST_QUIET) return std::nullopt;
        _unjudged = false;
        const platform::RampResult judged = _judge(_sent, platform::RampResult::Applied);
        _took(_sent, judged, true);
        return _weaker(_sent_settings, judged);
    }
    if (!_in_flight) return std::nullopt;
    const std::optional<platform::RampResult> answer = hdc->poll_sent();
    if (!answer) return std::nullopt;
    _in_flight = false;
    if (!_waiting) {
        // The last of a burst so far. Only a ramp the system took needs the read-back; it waits
        // for the quiet time, in case the burst goes on.
        _took(_sent, *answer, false);
        // Where the system uses no ramp at all, no read-back could tell more.
        if (*answer == platform::RampResult::Applied && _pipeline != platform::ColorPipeline::Standard)
            return platform::RampResult::ColorManaged;
        if (*answer == platform::RampResult::Applied && _support == platform::GammaSupport::Honoured &&
            !_burst_over) {
            _unjudged = true;
            _answered_at = now;
            return std::nullopt;
        }
        return _weaker(_sent_settings, _judge(_sent, *answer));
    }
    _took(_sent, *answer, false);
    const MonitorSettings next = *_waiting;
    _waiting.reset();
    _send_settings(next);
    return _unread_word(*answer);
}

std::optional<MonitorGammaController::Clock::time_point> MonitorGammaController::read_back_due() const {
    if (!_unjudged) return std::nullopt;
    return _answered_at + BURST_QUIET;
}

int MonitorGammaController::answer_fd() const { return hdc ? hdc->answer_fd() : -1; }

void MonitorGammaController::drain() {
    if (hdc && !_in_flight) hdc->drain();
}

void MonitorGammaController::_settle() {
    _waiting.reset();
    // What the next write is judged against is read then; an answer nobody took is dropped.
    _unjudged = false;
    _unread.reset();
    if (_in_flight) {
        const std::optional<platform::RampResult> answer = hdc->wait_sent();
        _in_flight = false;
        // Its answer is dropped, but what it put in force is ours all the same.
        if (answer) _took(_sent, *answer, false);
    }
}

platform::RampResult MonitorGammaController::_write(const GammaRamp& ramp) {
    if (on_write) on_write(hdc->as_read_back(ramp));
    _wrote = true;
    return hdc->set_ramp(ramp);
}

void MonitorGammaController::_send(const GammaRamp& ramp) {
    if (on_write) on_write(hdc->as_read_back(ramp));
    _wrote = true;
    hdc->send_ramp(ramp);
}

void MonitorGammaController::_took(const GammaRamp& sent, platform::RampResult judged, bool read) {
    switch (judged) {
        case platform::RampResult::Applied:
        case platform::RampResult::Altered:  // clamped: what is in force came from our write
        case platform::RampResult::NotHonoured:
        case platform::RampResult::ColorManaged:  // kept by the system, shown once it leaves that mode
            _own = read && _in_force ? *_in_force : hdc->as_read_back(sent);
            break;
        default:
            break;  // refused or ignored: the ramp before stays in force
    }
}

std::optional<RampInForce> MonitorGammaController::_classify(const std::optional<GammaRamp>& in_force) const {
    if (!in_force) return std::nullopt;
    return classify_ramp_in_force(*in_force, _own, original_ramp, hdc ? hdc->read_back_tolerance() : 0);
}

std::optional<RampInForce> MonitorGammaController::look() {
    if (!hdc) return std::nullopt;
    GammaRamp now;
    if (!hdc->get_ramp(now)) return std::nullopt;
    return _classify(now);
}

bool MonitorGammaController::restore_if_ours() {
    if (!hdc) return false;
    _settle();
    if (!should_restore(_wrote, look())) return false;
    (void)_write(original_ramp);
    return true;
}

bool MonitorGammaController::release() {
    if (!hdc) return false;
    _settle();
    GammaRamp there;
    const std::optional<RampInForce> in_force =
        hdc->get_last_place_ramp(there) ? _classify(there) : std::nullopt;
    bool written = false;
    if (should_restore(_wrote, in_force)) {
        if (on_write) on_write(hdc->as_read_back(original_ramp));
        written = hdc->set_last_place_ramp(original_ramp) == platform::RampResult::Applied;
    }
    close();
    return written;
}

}  // namespace lumivane

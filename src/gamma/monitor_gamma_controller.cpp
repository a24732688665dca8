#include "gamma/monitor_gamma_controller.h"

#include <stdexcept>
#include <utility>

namespace lumivane {

std::vector<MonitorInfo> enumerate_monitors(platform::Platform& platform) {
    std::vector<MonitorInfo> monitors;
    platform::DisplayDevice device;
    // The index counts every device the system lists, kept or not: it is what the panel shows.
    for (std::uint32_t i = 0; platform.enum_display_device(i, device); ++i) {
        if (device.active) {
            monitors.push_back(MonitorInfo{device.device_name, device.display_name, static_cast<int>(i)});
        }
    }
    return monitors;
}

MonitorGammaController::MonitorGammaController(platform::Platform& platform, std::string device_name_,
                                               std::string display_name_)
    : device_name(std::move(device_name_)),
      display_name(display_name_.empty() ? device_name : std::move(display_name_)) {
    _open_dc(platform);
    _save_original();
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
    }
}

platform::RampResult MonitorGammaController::set_gamma(double brightness, double contrast, double gamma_r,
                                                       double gamma_g, double gamma_b) {
    if (!hdc) return platform::RampResult::Other;
    _settle();
    return hdc->set_ramp(compute_gamma_ramp(brightness, contrast, gamma_r, gamma_g, gamma_b));
}

platform::RampResult MonitorGammaController::set_gamma(const MonitorSettings& s) {
    return set_gamma(s.brightness, s.contrast, s.gamma_r, s.gamma_g, s.gamma_b);
}

void MonitorGammaController::reset() {
    if (!hdc) return;
    _settle();
    (void)hdc->set_ramp(original_ramp);
}

void MonitorGammaController::close() {
    if (hdc) _settle();
    hdc.reset();
}

void MonitorGammaController::send_gamma(const MonitorSettings& settings) {
    if (!hdc) return;
    if (_in_flight) {
        _waiting = settings;  // only the newest is worth sending
        return;
    }
    hdc->send_ramp(compute_gamma_ramp(settings));
    _in_flight = true;
}

std::optional<platform::RampResult> MonitorGammaController::take_answer() {
    if (!hdc || !_in_flight) return std::nullopt;
    const std::optional<platform::RampResult> answer = hdc->poll_sent();
    if (!answer) return std::nullopt;
    _in_flight = false;
    if (_waiting) {
        const MonitorSettings next = *_waiting;
        _waiting.reset();
        send_gamma(next);
    }
    return answer;
}

int MonitorGammaController::answer_fd() const { return hdc ? hdc->answer_fd() : -1; }

void MonitorGammaController::_settle() {
    _waiting.reset();
    if (_in_flight) {
        (void)hdc->wait_sent();
        _in_flight = false;
    }
}

}  // namespace lumivane

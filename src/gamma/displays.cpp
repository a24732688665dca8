#include "gamma/displays.h"

#include <algorithm>
#include <exception>
#include <utility>

namespace lumivane {

std::optional<std::string> Displays::add(const MonitorInfo& info) {
    const auto listed = std::find_if(monitors_.begin(), monitors_.end(),
                                     [&](const MonitorInfo& m) { return m.device_name == info.device_name; });
    if (listed != monitors_.end()) {
        *listed = info;
    } else {
        monitors_.push_back(info);
    }
    settings_.try_emplace(info.device_name, MonitorSettings{});
    if (find_controlled(info.device_name)) return std::nullopt;
    try {
        controllers_.emplace_back(platform_, info.device_name, info.display_name);
    } catch (const std::exception& e) {
        return std::string(e.what());
    }
    return std::nullopt;
}

bool Displays::remove(std::string_view device) {
    const auto listed = std::find_if(monitors_.begin(), monitors_.end(),
                                     [&](const MonitorInfo& m) { return m.device_name == device; });
    if (listed == monitors_.end()) return false;
    monitors_.erase(listed);
    if (MonitorGammaController* c = find_controlled(device)) {
        c->close();
        controllers_.erase(controllers_.begin() + (c - controllers_.data()));
    }
    return true;
}

const MonitorInfo* Displays::find(std::string_view device) const {
    for (const auto& info : monitors_)
        if (info.device_name == device) return &info;
    return nullptr;
}

MonitorGammaController* Displays::find_controlled(std::string_view device) {
    for (auto& c : controllers_)
        if (c.device_name == device) return &c;
    return nullptr;
}

MonitorGammaController* Displays::controller(std::string_view device) {
    MonitorGammaController* c = find_controlled(device);
    return c && c->is_open() ? c : nullptr;
}

std::vector<std::string> Displays::controlled() const {
    std::vector<std::string> devices;
    for (const auto& info : monitors_) {
        for (const auto& c : controllers_)
            if (c.device_name == info.device_name && c.is_open()) devices.push_back(c.device_name);
    }
    return devices;
}

MonitorSettings Displays::settings(std::string_view device) const {
    const auto found = settings_.find(device);
    return found != settings_.end() ? found->second : MonitorSettings{};
}

void Displays::store_settings(const std::string& device, const MonitorSettings& settings) {
    settings_.insert_or_assign(device, settings);
}

std::optional<platform::RampResult> Displays::apply(const std::string& device,
                                                    const MonitorSettings& settings) {
    store_settings(device, settings);
    MonitorGammaController* c = controller(device);
    if (!c) return std::nullopt;
    return c->set_gamma(settings);
}

std::vector<std::pair<std::string, platform::RampResult>> Displays::apply_to_all(
    const MonitorSettings& settings) {
    std::vector<std::pair<std::string, platform::RampResult>> outcomes;
    for (const std::string& device : controlled())
        if (const auto outcome = apply(device, settings)) outcomes.emplace_back(device, *outcome);
    return outcomes;
}

bool Displays::send_settings(const std::string& device) {
    MonitorGammaController* c = controller(device);
    if (!c) return false;
    // While one ramp is on its way only the newest settings wait: the last position of a drag
    // always reaches the display.
    c->send_gamma(settings(device));
    collect_answers();
    return true;
}

void Displays::reset(const std::string& device) {
    if (MonitorGammaController* c = controller(device)) c->reset();
    store_settings(device, MonitorSettings{});
}

void Displays::reset_all() {
    for (const std::string& device : controlled()) reset(device);
}

void Displays::restore_start_ramps() {
    for (auto& c : controllers_) {
        c.reset();
        c.close();
    }
}

void Displays::listen(AnswerWatch* watch, AnswerHandler on_answer) {
    if (watch_ && watch_ != watch) watch_->stop();
    watch_ = watch;
    on_answer_ = std::move(on_answer);
}

void Displays::collect_answers() {
    std::vector<int> fds;
    // The handler may run a nested event loop (a box): the list is walked by name, not by a
    // reference that an added or removed display would leave dangling.
    for (const std::string& device : controlled()) {
        while (true) {
            MonitorGammaController* c = controller(device);
            if (!c) break;
            const std::optional<platform::RampResult> answer = c->take_answer();
            if (!answer) break;
            if (on_answer_) on_answer_(device, *answer);
        }
    }
    for (const auto& c : controllers_)
        if (c.writing()) fds.push_back(c.answer_fd());
    if (!watch_) return;
    if (fds.empty()) {
        watch_->stop();
    } else {
        watch_->watch(fds);
    }
}

bool Displays::writing() const {
    return std::any_of(controllers_.begin(), controllers_.end(),
                       [](const MonitorGammaController& c) { return c.writing(); });
}

}  // namespace lumivane

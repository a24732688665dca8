/*
 * Keeps the list of displays and their gamma controllers in step as displays come and go, and
 * carries settings to the screens. The two vectors are joined only by device name: a display can
 * be listed without a controller, and a closed controller can stay in its vector. Stored settings
 * and start ramps are never erased here, so a returning display picks up where it left off.
 * Waiting writes go through apply; sends without waiting end in collect_answers, which hands out
 * the answers and plans the next look. Opening, removing or closing controllers has to be followed
 * by watch_descriptors, so that the watch holds current descriptors.
 */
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
    // Inserts defaults only when the device has no entry, so settings from an earlier stay
    // survive.
    settings_.try_emplace(info.device_name, MonitorSettings{});
    // A closed controller counts here too: after restore_start_ramps, adding the same device again
    // opens nothing.
    if (find_controlled(info.device_name)) return std::nullopt;
    return open(info);
}

std::optional<std::string> Displays::open(const MonitorInfo& info) {
    // A start ramp remembered from an earlier opening is handed to the new controller, as the
    // display may still show a ramp of ours that must not pass for its start ramp.
    const auto known = start_ramps_.find(info.device_name);
    try {
        controllers_.emplace_back(platform_, info.device_name, info.display_name,
                                  known != start_ramps_.end() ? std::optional(known->second) : std::nullopt);
    } catch (const std::exception& e) {
        return std::string(e.what());
    }
    MonitorGammaController& c = controllers_.back();
    // The device name is captured by value because controllers move within their vector when
    // others are added or erased. Capturing this is sound since Displays can be neither copied nor
    // assigned.
    c.on_write = [this, device = info.device_name](const GammaRamp& expected) {
        if (witness_) witness_->writing(device, expected);
        // Whatever the outcome, what the display shows is ours to tell of again.
        mark_other_ramp(device, false);
        if (on_own_write_) on_own_write_();
    };
    if (c.original_ramp_read()) {
        start_ramps_.insert_or_assign(info.device_name, c.original_ramp);
        if (witness_) witness_->opened(info.device_name, c.original_ramp);
    }
    watch_descriptors();
    return std::nullopt;
}

bool Displays::remove(std::string_view device) {
    const auto listed = std::find_if(monitors_.begin(), monitors_.end(),
                                     [&](const MonitorInfo& m) { return m.device_name == device; });
    if (listed == monitors_.end()) return false;
    monitors_.erase(listed);
    // Erased directly rather than through mark_other_ramp, so the handler is not called for a
    // display that is leaving.
    if (const auto marked = other_ramp_.find(device); marked != other_ramp_.end()) other_ramp_.erase(marked);
    if (MonitorGammaController* c = find_controlled(device)) {
        // Decided before release, while the controller is still open. update reads this mark when
        // the display returns.
        if (c->is_open() && c->keeping()) {
            kept_while_away_.emplace(device);
        } else {
            // A name can linger from an earlier absence when the display came back through add,
            // which does not clear it. Left in place, it would have update reapply settings that
            // no longer stood.
            if (const auto was = kept_while_away_.find(device); was != kept_while_away_.end())
                kept_while_away_.erase(was);
        }
        c->release();
        if (witness_) witness_->released(std::string(device));
        // The pointer's distance from the start of the vector gives the index to erase. Later
        // controllers shift down, so pointers obtained before this must not be used again.
        controllers_.erase(controllers_.begin() + (c - controllers_.data()));
        watch_descriptors();
    }
    return true;
}

Displays::Changes Displays::update(const std::vector<MonitorInfo>& found, KeepApplied mode) {
    Changes changes;
    const auto in = [](const std::vector<MonitorInfo>& list, std::string_view device) {
        return std::any_of(list.begin(), list.end(),
                           [&](const MonitorInfo& m) { return m.device_name == device; });
    };
    // Walks a copy because remove erases from monitors_, and the name passed to it has to outlive
    // that erase.
    for (const MonitorInfo& listed : std::vector<MonitorInfo>(monitors_)) {
        if (in(found, listed.device_name)) continue;
        remove(listed.device_name);
        changes.removed.push_back(listed);
    }
    for (const MonitorInfo& info : found) {
        // A display that stays listed is not added again, so one whose controller failed to open
        // is not retried until it has gone and come back.
        if (find(info.device_name)) continue;
        // Must be read before add, which creates the settings entry and would make every display
        // look seen.
        const bool seen = settings_.find(info.device_name) != settings_.end();
        (seen ? changes.returned : changes.added).push_back(info);
        if (const auto why = add(info)) changes.uncontrollable.emplace_back(info, *why);
    }
    // Enumeration order, with each display's newest description.
    monitors_ = found;
    for (const MonitorInfo& info : changes.returned) {
        const auto away = kept_while_away_.find(info.device_name);
        if (away == kept_while_away_.end()) continue;
        // The mark is used up even when the mode is off, so turning keeping on later does not
        // reapply settings for this past return.
        kept_while_away_.erase(away);
        if (mode == KeepApplied::Off) continue;
        if (const auto outcome = apply(info.device_name, settings(info.device_name)))
            changes.reapplied.emplace_back(info.device_name, *outcome);
    }
    return changes;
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

// Walks monitors_ on the outside to give list order, whatever order the controllers were opened
// in. The names are copies, so callers can loop over them while controllers come and go.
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
    // Stored before the controller is looked up, so a display without one still remembers the
    // settings.
    store_settings(device, settings);
    MonitorGammaController* c = controller(device);
    if (!c) return std::nullopt;
    return c->set_gamma(settings);
}

int Displays::strength_percent(std::string_view device) const {
    for (const auto& c : controllers_)
        if (c.device_name == device && c.is_open()) return c.strength_percent();
    return 100;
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
    // Takes an answer that is already there, so the handler may run before this call returns.
    collect_answers();
    return true;
}

void Displays::end_bursts() {
    for (auto& c : controllers_) c.end_burst();
    collect_answers();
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
        // The ramp has to go back before close. The closed controllers stay in the vector, where
        // controller() reports them as null, so later calls to apply store settings but write
        // nothing.
        c.restore_if_ours();
        c.close();
    }
    watch_descriptors();
}

std::vector<std::pair<std::string, platform::RampResult>> Displays::keep_applied(KeepApplied mode,
                                                                                 KeepMoment moment) {
    std::vector<std::pair<std::string, platform::RampResult>> written;
    // Read under "off" too: another program's ramp is marked, though nothing is written.
    if (moment != KeepMoment::Idle) return written;
    std::vector<std::string> looked;
    for (const std::string& device : controlled()) {
        MonitorGammaController* c = controller(device);
        // Not ours to keep, or a ramp of ours on its way (a drag).
        if (!c || !c->keeping() || c->writing()) continue;
        c->ask_look();  // every display asked first: one round trip for all
        looked.push_back(device);
    }
    for (const std::string& device : looked) {
        // Looked up again by name, since a write to an earlier display runs hooks that may have
        // changed the controllers.
        MonitorGammaController* c = controller(device);
        if (!c) continue;
        const std::optional<RampInForce> in_force = c->look();
        // A look without a result leaves the other-ramp mark as it was.
        if (!in_force) continue;
        if (should_reapply(mode, true, KeepMoment::Idle, *in_force)) {
            written.emplace_back(device, c->set_gamma(settings(device)));
            continue;
        }
        // Left as it is: said where it is another program's own ramp (our own, the start ramp
        // and the neutral one are not).
        mark_other_ramp(device, *in_force == RampInForce::Foreign);
    }
    return written;
}

void Displays::mark_other_ramp(const std::string& device, bool shown) {
    const auto marked = other_ramp_.find(device);
    // Only a change goes further: marking a display already in the set, or clearing one that is
    // not, returns here without calling the handler. Past this point a false value means the
    // iterator is valid to erase.
    if (shown == (marked != other_ramp_.end())) return;
    if (shown) {
        other_ramp_.insert(device);
    } else {
        other_ramp_.erase(marked);
    }
    // Called after the set is updated, so a handler that asks shows_other_ramp gets the new state.
    if (on_other_ramp_) on_other_ramp_(device, shown);
}

void Displays::replay(Witness& witness) const {
    for (const auto& c : controllers_) {
        if (!c.is_open()) continue;
        // Start ramp first, then the ramp written over it, the same order a witness present from
        // the start would have heard.
        if (c.original_ramp_read()) witness.opened(c.device_name, c.original_ramp);
        if (c.own_ramp() && c.wrote()) witness.writing(c.device_name, *c.own_ramp());
    }
}

void Displays::listen(AnswerWatch* watch, AnswerHandler on_answer) {
    // Only a different watch is stopped; passing the same one again just replaces the handler and
    // renews the descriptors.
    if (watch_ && watch_ != watch) watch_->stop();
    watch_ = watch;
    on_answer_ = std::move(on_answer);
    watch_descriptors();
}

void Displays::watch_descriptors() {
    if (!watch_) return;
    std::vector<int> fds;
    for (const auto& c : controllers_) {
        const int fd = c.answer_fd();
        // Controllers sharing a connection report the same descriptor, which is listed once; a
        // negative value means there is none to watch.
        if (fd >= 0 && std::find(fds.begin(), fds.end(), fd) == fds.end()) fds.push_back(fd);
    }
    watch_->watch(fds);
}

void Displays::collect_answers(MonitorGammaController::Clock::time_point now) {
    // The handler may run a nested event loop (a box): the list is walked by name, not by a
    // reference that an added or removed display would leave dangling.
    bool polled = false;
    for (const std::string& device : controlled()) {
        while (true) {
            // Looked up afresh on each round because the handler may have removed the display. The
            // loop ends when no further answer is ready.
            MonitorGammaController* c = controller(device);
            if (!c) break;
            // Noted before take_answer, which may end the flight.
            polled = polled || c->in_flight();
            const std::optional<platform::RampResult> answer = c->take_answer(now);
            if (!answer) break;
            if (on_answer_) on_answer_(device, *answer);
        }
    }
    // A descriptor that turned readable with no answer awaited (the connection's events): read
    // in, or its watch fires again at once. Where an answer was polled for, the poll read them.
    const bool awaited = std::any_of(controllers_.begin(), controllers_.end(),
                                     [](const MonitorGammaController& c) { return c.in_flight(); });
    if (!awaited && !polled) {
        for (auto& c : controllers_) c.drain();
    }
    watch_descriptors();
    if (!watch_) return;
    std::optional<int> within;
    // Keeps the smallest wait asked for. With one ramp in flight on a watched descriptor (20 ms)
    // and a read-back due in 3.2 ms, rounded up to 4, the next look comes within 4 ms.
    const auto sooner = [&](int ms) { within = within ? std::min(*within, ms) : ms; };
    for (const auto& c : controllers_) {
        if (c.in_flight()) sooner(c.answer_fd() >= 0 ? ANSWER_CHECK_MS : ANSWER_POLL_MS);
        if (const auto due = c.read_back_due()) {
            // Rounded up so that the look does not come just before the read-back is due; one
            // already overdue gives zero or less and is raised to 1 ms.
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(*due - now).count();
            sooner(static_cast<int>(std::max<decltype(left)>(left, 1)));
        }
    }
    if (within) watch_->look_within(*within);
}

bool Displays::writing() const {
    return std::any_of(controllers_.begin(), controllers_.end(),
                       [](const MonitorGammaController& c) { return c.writing(); });
}

}  // namespace lumivane

#include "app/guardian/guardian_watch.h"

#include <algorithm>

namespace lumivane {

GuardianWatch::GuardianWatch(platform::GuardianPort* link, Clock clock)
    : link_(link), clock_(std::move(clock)) {
    running_ = link_ && link_->failure() == platform::GuardianFailure::Nothing;
    ever_started_ = running_;
    if (link_ && !running_) unguarded();
}

GuardianWatch::Known* GuardianWatch::find(const std::string& device) {
    const auto it =
        std::find_if(known_.begin(), known_.end(), [&](const Known& k) { return k.device == device; });
    return it == known_.end() ? nullptr : &*it;
}

void GuardianWatch::opened(const std::string& device, const GammaRamp& start) {
    Known* known = find(device);
    if (!known) known = &known_.emplace_back(Known{device, {}, {}});
    // As the guardian does: a display opened again keeps what was announced for it.
    known->start = start;
    tell({GuardianMessage::Kind::Opened, device, start});
}

void GuardianWatch::writing(const std::string& device, const GammaRamp& expected) {
    Known* known = find(device);
    if (!known) return;  // never opened: the guardian would not know what to give back
    known->announced.push_back(expected);
    if (known->announced.size() > 2) known->announced.pop_front();
    tell({GuardianMessage::Kind::Writing, device, expected});
}

void GuardianWatch::released(const std::string& device) {
    std::erase_if(known_, [&](const Known& k) { return k.device == device; });
    tell({GuardianMessage::Kind::Released, device, {}});
}

void GuardianWatch::tell(const GuardianMessage& message) {
    if (!link_ || !running_) return;
    if (link_->tell(encode_guardian_message(message))) return;
    // A new guardian that refuses too: the next check finds out why.
    if (telling_) return;
    // The guardian has not taken what it was told, so it would not know the ramp written next:
    // another takes its place before that write, told everything (this message included, as
    // what is known already holds it).
    if (replace()) {
        replaced_unanswered_ = true;
    } else {
        lost_unanswered_ = true;
    }
    if (on_news_) on_news_();
}

bool GuardianWatch::replace() {
    running_ = link_->replace();
    if (!running_) {
        unguarded();
        return false;
    }
    ever_started_ = true;
    tell_everything();
    return true;
}

void GuardianWatch::tell_everything() {
    telling_ = true;
    for (const Known& known : known_) {
        tell({GuardianMessage::Kind::Opened, known.device, known.start});
        for (const GammaRamp& ramp : known.announced)
            tell({GuardianMessage::Kind::Writing, known.device, ramp});
    }
    telling_ = false;
}

void GuardianWatch::unguarded() {
    retry_pause_ = FIRST_RETRY;
    next_try_ = clock_() + retry_pause_;
}

GuardianWatch::Health GuardianWatch::check() {
    if (!link_) return Health::Missing;
    // What happened while a message could not go is told first; the new guardian is looked at
    // next time.
    if (replaced_unanswered_) {
        replaced_unanswered_ = false;
        return Health::Replaced;
    }
    if (lost_unanswered_) {
        lost_unanswered_ = false;
        return Health::LostUnanswered;
    }
    if (!running_) {
        if (!ever_started_ && !said_unstarted_) {
            said_unstarted_ = true;
            return Health::Unstarted;
        }
        if (clock_() < next_try_) return Health::Missing;
        running_ = link_->replace();
        if (!running_) {
            retry_pause_ = std::min<std::chrono::steady_clock::duration>(2 * retry_pause_, LONGEST_RETRY);
            next_try_ = clock_() + retry_pause_;
            return Health::Missing;
        }
        ever_started_ = true;
        tell_everything();
        return Health::Started;
    }
    switch (link_->look()) {
        case platform::GuardianState::Answering:
            return Health::Running;
        case platform::GuardianState::Ended:
            return replace() ? Health::Restarted : Health::Lost;
        case platform::GuardianState::NotAnswering:
            return replace() ? Health::Replaced : Health::LostUnanswered;
        case platform::GuardianState::Absent:
            break;
    }
    running_ = false;
    unguarded();
    return Health::Lost;
}

std::string guardian_failure_text(platform::GuardianFailure failure) {
    switch (failure) {
        case platform::GuardianFailure::Missing:
            return std::string("找不到 ") + platform::GUARDIAN_PROGRAM;
        case platform::GuardianFailure::NotAllowed:
            return std::string("系统不允许运行 ") + platform::GUARDIAN_PROGRAM;
        case platform::GuardianFailure::TimedOut:
            return "启动超时";
        case platform::GuardianFailure::Nothing:
        case platform::GuardianFailure::Other:
            break;
    }
    return "系统未能启动它";
}

}  // namespace lumivane

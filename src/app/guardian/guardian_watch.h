#pragma once

// Lumivane's side of the crash guardian while the program runs: what the display owner does is
// passed on to it, and it is looked after. A guardian that died (killed, crashed) is reaped and
// a new one started, told every start ramp and ramp of ours there is; until then the program
// runs unprotected, and says so.

#include "app/guardian/crash_guardian.h"
#include "gamma/displays.h"
#include "platform/guardian_link.h"

namespace lumivane {

class GuardianWatch final : public Displays::Witness {
public:
    // `link` may be null (no guardian could be started): then nothing is sent and check() says
    // Missing.
    GuardianWatch(platform::GuardianLink* link, Displays& displays) : link_(link), displays_(displays) {}

    void opened(const std::string& device, const GammaRamp& start) override {
        send({GuardianMessage::Kind::Opened, device, start});
    }
    void writing(const std::string& device, const GammaRamp& expected) override {
        send({GuardianMessage::Kind::Writing, device, expected});
    }
    void released(const std::string& device) override { send({GuardianMessage::Kind::Released, device, {}}); }

    enum class Health : std::uint8_t {
        Running,    // the guardian runs
        Restarted,  // it had ended; a new one runs and knows all the old one knew
        Lost,       // it had ended and none could be started again
        Missing,    // there never was one
    };
    // Looks whether the guardian still runs; starts a new one when it does not.
    Health check();

private:
    void send(const GuardianMessage& message) {
        if (link_ && !link_->send(encode_guardian_message(message))) failed_ = true;
    }

    platform::GuardianLink* link_;
    Displays& displays_;
    bool failed_ = false;
    bool lost_ = false;
};

}  // namespace lumivane

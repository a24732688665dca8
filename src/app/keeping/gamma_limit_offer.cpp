#include "app/keeping/gamma_limit_offer.h"

#include <string>

#include "app/reason_texts.h"

namespace lumivane {

namespace {
// How soon to look again while the user is still busy.
constexpr int BUSY_RETRY_MS = 200;
}  // namespace

GammaLimitOffer::GammaLimitOffer(tk::Interp& tk, platform::Platform& platform, PanelHost& host,
                                 std::function<bool()> busy)
    : tk_(tk), platform_(platform), host_(host), busy_(std::move(busy)) {}

GammaLimitOffer::~GammaLimitOffer() {
    if (timer_) tk_.after_cancel(timer_);
}

void GammaLimitOffer::limited(int strength_percent) {
    if (asked_) return;
    strength_ = strength_percent;
    // Never from inside the answer that told it: that runs amid a drag's pointer events.
    if (!timer_) ask_when_quiet();
}

void GammaLimitOffer::ask_when_quiet() {
    timer_ = tk_.after(BUSY_RETRY_MS, [this] {
        timer_ = 0;
        if (asked_ || !host_.window_alive()) return;
        if (busy_ && busy_()) {
            ask_when_quiet();
            return;
        }
        ask();
    });
}

void GammaLimitOffer::ask() {
    // Only where the limit stands and can be lifted: not once the value is written (the restart
    // is what it waits for), not where no such limit exists.
    if (platform_.gamma_limit() != platform::GammaLimit::Standing) return;
    asked_ = true;
    if (!host_.ask(gamma_limit_offer_text(strength_))) return;
    const platform::GammaLimitLift lift = platform_.lift_gamma_limit();
    if (!host_.window_alive()) return;
    switch (lift.outcome) {
        case platform::GammaLimitLift::Outcome::Lifted:
            host_.report(std::string(GAMMA_LIMIT_LIFTED), StatusLevel::Ok);
            break;
        case platform::GammaLimitLift::Outcome::Cancelled:
            host_.report(std::string(GAMMA_LIMIT_CANCELLED), StatusLevel::Warn);
            break;
        case platform::GammaLimitLift::Outcome::Failed:
            host_.report(std::string(GAMMA_LIMIT_FAILED) + (lift.reason.empty() ? "" : "：" + lift.reason),
                         StatusLevel::Error);
            break;
    }
}

}  // namespace lumivane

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
    : tk_(tk),
      platform_(platform),
      host_(host),
      busy_(std::move(busy)),
      self_(std::make_shared<GammaLimitOffer*>(this)) {}

GammaLimitOffer::~GammaLimitOffer() {
    if (timer_) tk_.after_cancel(timer_);
    *self_ = nullptr;
    // The prompt is the system's: a quit while it is up waits for its answer, at most as long as
    // the lift waits for it.
    if (lifting_.joinable()) lifting_.join();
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
    // Off the UI thread: the window goes on drawing and answering (the command line, the
    // guardian) while the system shows its prompt and the elevated run writes the value.
    lifting_ = std::thread([&platform = platform_, poster = tk_.poster(), self = self_] {
        const platform::GammaLimitLift lift = platform.lift_gamma_limit();
        poster.post([self, lift] {
            if (*self) (*self)->lifted(lift);
        });
    });
}

void GammaLimitOffer::lifted(const platform::GammaLimitLift& lift) {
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

#pragma once

// Lumivane's side of the crash guardian while the program runs: what the display owner does is
// passed on to it, and it is looked after. The watch keeps what the guardian has to know (each
// display's start ramp and the last ramps announced for it), so that a new guardian can be told
// all of it at once. A ramp is announced before it is written; when the guardian does not take
// the announcement at once, it is replaced there and then, so no ramp goes in force that the
// guardian in charge cannot recognise as ours. Nothing here waits on the guardian. A guardian that
// ended, does not answer, or could not be started is started again (with growing pauses while it
// cannot be), and each of these is said once.

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "app/guardian/crash_guardian.h"
#include "gamma/displays.h"
#include "platform/guardian_link.h"

namespace lumivane {

class GuardianWatch final : public Displays::Witness {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    // Pauses between two attempts to start a guardian that cannot be started: the first, and the
    // longest it grows to (doubling).
    static constexpr std::chrono::seconds FIRST_RETRY{2};
    static constexpr std::chrono::seconds LONGEST_RETRY{60};

    // `link` may be null (no guardian wanted): then nothing is sent and check() says Missing.
    explicit GuardianWatch(platform::GuardianPort* link, Clock clock = std::chrono::steady_clock::now);

    void opened(const std::string& device, const GammaRamp& start) override;
    void writing(const std::string& device, const GammaRamp& expected) override;
    void released(const std::string& device) override;

    enum class Health : std::uint8_t {
        Running,         // the guardian runs and answers
        Restarted,       // it had ended; a new one runs and knows all the old one knew
        Replaced,        // it did not answer (or stopped taking messages); it was ended, a new one runs
        Started,         // none could be started before; one runs now
        Lost,            // it had ended and none could be started again
        LostUnanswered,  // it did not answer and none could be started in its place
        Unstarted,       // none could be started (failure() says why)
        Missing,         // nothing new: none runs, as already said, or none was wanted
    };
    // Looks at the guardian (without waiting on it) and starts a new one where that is due. Each
    // change is told once; after that Running, or Missing while none runs.
    Health check();
    // Called when something is to be told before the next check (a guardian replaced while a
    // message was told), from within that message: the callee should check soon, not at once.
    void set_on_news(std::function<void()> on_news) { on_news_ = std::move(on_news); }
    // Why the last start failed.
    platform::GuardianFailure failure() const {
        return link_ ? link_->failure() : platform::GuardianFailure::Nothing;
    }

private:
    struct Known {
        std::string device;
        GammaRamp start;
        // The last two announced, oldest first: a kill between an announcement and its write
        // leaves either in force.
        std::deque<GammaRamp> announced;
    };
    Known* find(const std::string& device);
    void tell(const GuardianMessage& message);
    // A new guardian in place of the one there is, told all there is to know. False when none
    // could be started.
    bool replace();
    void tell_everything();
    void unguarded();

    platform::GuardianPort* link_;
    Clock clock_;
    std::function<void()> on_news_;
    std::vector<Known> known_;
    bool running_ = false;       // a guardian was started and has not been found gone since
    bool ever_started_ = false;  // one ran at some time in this run
    bool telling_ = false;       // everything is being told to a new guardian
    bool said_unstarted_ = false;
    // Told at the next check: a replacement made while a message could not go.
    bool replaced_unanswered_ = false;
    bool lost_unanswered_ = false;
    std::chrono::steady_clock::duration retry_pause_{FIRST_RETRY};
    std::chrono::steady_clock::time_point next_try_{};
};

// The words for a failure to start the guardian (after "崩溃保护进程无法启动：").
std::string guardian_failure_text(platform::GuardianFailure failure);

}  // namespace lumivane

#pragma once

// The offer to lift the system's limit on ramps (Windows keeps them near the neutral one unless
// its registry says otherwise). Made once a run, after a change the user made in the window went
// in force weaker than asked; never over a game (a hotkey, the command line or the tray menu
// tell the status line only) and never in the middle of a drag: it waits for a quiet moment.
// Nothing is written to the system without the user's yes. UI thread only; the lift itself (the
// system's elevation prompt, up to half a minute) runs on a thread of its own, and its outcome
// comes back to the status line.

#include <cstdint>
#include <functional>
#include <memory>
#include <thread>

#include "app/panel_host.h"
#include "platform/platform.h"
#include "tk/tk.h"

namespace lumivane {

class GammaLimitOffer {
public:
    // `busy`: the user is in the middle of something the question must not cut into (a slider
    // held by the pointer); asked again a little later.
    GammaLimitOffer(tk::Interp& tk, platform::Platform& platform, PanelHost& host,
                    std::function<bool()> busy);
    ~GammaLimitOffer();
    GammaLimitOffer(const GammaLimitOffer&) = delete;
    GammaLimitOffer& operator=(const GammaLimitOffer&) = delete;

    // A change the user made in the window went in force at this strength.
    void limited(int strength_percent);

private:
    void ask_when_quiet();
    void ask();
    // The lift's outcome, on the UI thread.
    void lifted(const platform::GammaLimitLift& lift);

    tk::Interp& tk_;
    platform::Platform& platform_;
    PanelHost& host_;
    std::function<bool()> busy_;
    int strength_ = 100;
    bool asked_ = false;
    std::uint64_t timer_ = 0;  // 0: none pending
    // Cleared when the offer goes: an outcome posted after that finds nobody to tell.
    std::shared_ptr<GammaLimitOffer*> self_;
    std::thread lifting_;
};

}  // namespace lumivane

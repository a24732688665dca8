#pragma once

// The crash guardian's work, in a process of its own (guardian_main.cpp). Lumivane tells it each
// display's start ramp as it opens the display, each ramp just before it writes it, and each
// display it lets go. When Lumivane ends without saying that its quit routine is done (a kill, a
// crash, a lost display connection), the guardian gives back the start ramp of every display
// Lumivane wrote to whose ramp is still Lumivane's (or was reset by the system); another
// program's ramp is left alone. After a clean quit it writes nothing. When the display system is
// gone it ends quietly.

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/gamma_ramp.h"
#include "platform/guardian_link.h"
#include "platform/platform.h"

namespace lumivane {

// One message from Lumivane to its guardian.
struct GuardianMessage {
    enum class Kind : std::uint8_t {
        Opened,    // `ramp`: the display's start ramp
        Writing,   // `ramp`: what the display reads back once the ramp about to be written is in force
        Released,  // the display was let go (its start ramp back, or not ours to give)
    };
    Kind kind = Kind::Opened;
    std::string device;
    GammaRamp ramp{};

    bool operator==(const GuardianMessage&) const = default;
};

std::string encode_guardian_message(const GuardianMessage& message);
// None for anything that is not a message encode_guardian_message made.
std::optional<GuardianMessage> decode_guardian_message(std::string_view bytes);

// What the guardian knows of the displays: their start ramps and the ramps announced for them.
class GuardedDisplays {
public:
    explicit GuardedDisplays(platform::Platform& platform) : platform_(platform) {}
    void take(const GuardianMessage& message);
    // Every display written to gets its start ramp back (on the place it last used) where the
    // ramp there is one we announced or the neutral one; stops at a lost connection. Returns how
    // many were written.
    int restore();
    std::size_t size() const { return entries_.size(); }

private:
    struct Entry {
        std::string device_name;
        std::unique_ptr<platform::GammaDevice> device;
        GammaRamp start;
        // The last two ramps announced: a kill between an announcement and its write leaves
        // either one in force.
        std::deque<GammaRamp> announced;
    };
    Entry* find(std::string_view device);

    platform::Platform& platform_;
    std::vector<Entry> entries_;
};

// The whole guardian: ready, take messages until Lumivane ends, and give back if it died.
// Returns the exit status.
int run_crash_guardian(platform::Platform& platform, platform::GuardedProcess& link);

}  // namespace lumivane

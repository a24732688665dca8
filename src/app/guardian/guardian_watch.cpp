#include "app/guardian/guardian_watch.h"

namespace lumivane {

GuardianWatch::Health GuardianWatch::check() {
    if (!link_) return Health::Missing;
    if (!failed_ && link_->alive()) return Health::Running;
    // Said once: a guardian that cannot be started now is tried again at every look, quietly.
    const bool was_lost = lost_;
    if (!link_->restart()) {
        lost_ = true;
        return was_lost ? Health::Missing : Health::Lost;
    }
    failed_ = false;
    lost_ = false;
    displays_.replay(*this);
    return Health::Restarted;
}

}  // namespace lumivane

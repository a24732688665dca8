// lumivane-guardian: started by Lumivane, never by hand (it reads no command line and does
// nothing unless started with its link to Lumivane). See crash_guardian.h.

#include "app/crash_guardian.h"
#include "platform/guardian_link.h"
#include "platform/platform.h"

int main() {
    auto link = lumivane::platform::GuardedProcess::from_startup();
    if (!link) return 2;
    auto platform = lumivane::platform::make_native_platform();
    return lumivane::run_crash_guardian(*platform, *link);
}

// lumivane-guardian: started by Lumivane, never by hand (it does nothing unless started with
// its link to Lumivane; on Windows its command line carries that link). See crash_guardian.h.

#include "app/guardian/crash_guardian.h"
#include "platform/guardian_link.h"
#include "platform/platform.h"

int main() {
    auto link = lumivane::platform::GuardedProcess::from_startup();
    if (!link) return 2;
    auto platform = lumivane::platform::make_native_platform();
    return lumivane::run_crash_guardian(*platform, *link);
}

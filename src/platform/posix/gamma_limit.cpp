#include "platform/gamma_limit.h"

#include "platform/console.h"

namespace lumivane::platform {

int write_gamma_limit_lift() {
    // X servers take every ramp a CRTC can show: there is nothing to lift.
    write_stderr("lumivane: 此系统对 Gamma 曲线没有限制，无需解除\n");
    return 1;
}

}  // namespace lumivane::platform

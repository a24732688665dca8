// The program's entry point. It reads no command line.

#include "app/startup.h"
#include "config/config.h"
#include "platform/compose_cache.h"
#include "platform/guardian_link.h"
#include "platform/platform.h"

int main() {
    namespace platform = lumivane::platform;
    // Before any thread (it sets a variable of the environment) and before Tk opens the display,
    // whose input method then reads a compiled Compose table.
    platform::use_compose_cache(platform::user_cache_dir());
    // Then at once: before any other thread, any ramp written and the instance lock (guardian_link.h).
    auto guardian =
        platform::GuardianLink::start(platform::executable_path().parent_path() / platform::GUARDIAN_PROGRAM);
    auto native = platform::make_native_platform();
    return lumivane::run(*native, lumivane::get_config_path(), nullptr, {}, guardian.get());
}

#if defined(__SANITIZE_ADDRESS__)
// Tk's font code keeps fontconfig patterns for the life of the process.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
#endif

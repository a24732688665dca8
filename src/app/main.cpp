// The program's entry point. It reads no command line.

#include "app/startup.h"
#include "config/config.h"
#include "platform/platform.h"

int main() {
    auto platform = lumivane::platform::make_native_platform();
    return lumivane::run(*platform, lumivane::get_config_path());
}

#if defined(__SANITIZE_ADDRESS__)
// Tk's font code keeps fontconfig patterns for the life of the process.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
#endif

// The program's entry point: the command line (command_line.h) first, then the program.

#include "app/remote/command_line.h"
#include "app/remote/remote_requests.h"
#include "app/startup.h"
#include "config/config.h"
#include "platform/compose_cache.h"
#include "platform/console.h"
#include "platform/gamma_limit.h"
#include "platform/guardian_link.h"
#include "platform/platform.h"

int main(int argc, char** argv) {
    namespace platform = lumivane::platform;
    // A command that the running instance carries out, or one that needs none, ends here: no
    // guardian, no window, no thread.
    const std::vector<std::string> args = platform::command_line_arguments(argc, argv);
    // The elevated run that lifts the system's limit on ramps makes its one write and nothing
    // else: no configuration folder chosen or copied, no guardian, no window.
    if (const auto parsed = lumivane::parse_command_line(args);
        parsed.command && parsed.command->action == lumivane::CommandAction::LiftGammaLimit)
        return platform::write_gamma_limit_lift();
    const std::filesystem::path config_path = lumivane::get_config_path();
    lumivane::Command start;
    if (const auto status = lumivane::before_start(args, config_path, start)) return *status;
    // Before any thread (it sets a variable of the environment) and before Tk opens the display,
    // whose input method then reads a compiled Compose table.
    platform::use_compose_cache(platform::user_cache_dir());
    // Then at once: before any other thread, any ramp written and the instance lock (guardian_link.h).
    auto guardian =
        platform::GuardianLink::start(platform::executable_path().parent_path() / platform::GUARDIAN_PROGRAM);
    auto native = platform::make_native_platform();
    return lumivane::run(*native, config_path, nullptr, {}, guardian.get(), start);
}

#if defined(__SANITIZE_ADDRESS__)
// Tk's font code keeps fontconfig patterns for the life of the process.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
#endif

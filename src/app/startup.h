#pragma once

// The program's entry flow: DPI awareness, single instance, the main window, the event loop.

#include <chrono>
#include <filesystem>
#include <memory>

#include "app/remote/command_line.h"
#include "app/lumivane.h"
#include "platform/guardian_link.h"
#include "platform/platform.h"
#include "tk/message_box.h"

namespace lumivane {

// The single-instance lock of this process once taken; none before (and in a second instance).
extern std::unique_ptr<platform::InstanceLock> single_instance_mutex;

// Takes the named lock; when it is had, it is kept in single_instance_mutex (the attempt's lock
// is then empty). Otherwise whether another instance holds it or no lock can be made at all.
platform::LockAttempt _acquire_single_instance(platform::Platform& platform);

// Brings the first instance's window forward: first by asking that instance over its private
// channel, then by the title search (exact title, else the first visible window whose title
// contains APP_TITLE). False when neither reached a window.
bool _activate_existing_window(platform::Platform& platform);

// Without a tray: gives the window an ordinary frame and centres it by its current size.
void _frame_and_centre(Lumivane& app);

// Exit statuses.
inline constexpr int EXIT_OK = 0;          // after the quit routine, or as a second instance
inline constexpr int EXIT_NO_DISPLAY = 1;  // no monitor found, or no X display to open
inline constexpr int EXIT_NO_LOCK = 1;     // no single-instance lock could be made at all

// How long start-up waits, at most, for the crash guardian to have read the start ramps before
// the user can change one. It reads them while Tk starts, so this is normally no wait at all.
inline constexpr auto GUARDIAN_READY_TIMEOUT = std::chrono::seconds(2);

// The whole program: DPI awareness first, the lock, the window, the tray (without one the window
// gets a frame and is centred), the system's quit requests (see tk/quit_watch.h), the close
// request and a lost display connection to the quit routine, then the event loop until the window
// is gone; a window destroyed from outside also ends in the quit routine. `guardian` (may be null)
// is told on every way out that ends in the quit routine or writes no ramp at all, so that it
// writes nothing then. Returns the exit status.
// `start`: what the command line asked of this start (command_line.h): a profile applied once
// the window is built (refused: the reason on standard error, the quit routine, and
// COMMAND_REFUSED), the tray instead of the window, the last profile of the session's autostart.
// When another instance runs, it is handed to that one instead.
int run(platform::Platform& platform, const std::filesystem::path& config_path,
        tk::MessageBoxes* boxes = nullptr, LumivaneOptions options = {},
        platform::GuardianLink* guardian = nullptr, const Command& start = {});

}  // namespace lumivane

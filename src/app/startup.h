#pragma once

// The program's entry flow: DPI awareness, single instance, the main window, the event loop.

#include <filesystem>
#include <memory>

#include "app/lumivane.h"
#include "platform/platform.h"
#include "tk/message_box.h"

namespace lumivane {

// The single-instance lock of this process once taken; none before (and in a second instance).
extern std::unique_ptr<platform::InstanceLock> single_instance_mutex;

// Takes the named lock. Returns it (kept in single_instance_mutex) for the first instance,
// null when another instance holds it or it cannot be taken.
platform::InstanceLock* _acquire_single_instance(platform::Platform& platform);

// Brings the first instance's window forward: first by asking that instance over its private
// channel, then by the title search (exact title, else the first visible window whose title
// contains APP_TITLE).
void _activate_existing_window(platform::Platform& platform);

// Without a tray: gives the window an ordinary frame and centres it by its current size.
void _frame_and_centre(Lumivane& app);

// Exit statuses.
inline constexpr int EXIT_OK = 0;           // after the quit routine, or as a second instance
inline constexpr int EXIT_NO_DISPLAY = 1;   // no monitor found, or no X display to open

// The whole program: DPI awareness first, the lock, the window, the tray (without one the window
// gets a frame and is centred), the system's quit requests (see tk/quit_watch.h) and the close
// request to the quit routine, then the event loop until the window is gone. Returns the exit status.
int run(platform::Platform& platform, const std::filesystem::path& config_path,
        tk::MessageBoxes* boxes = nullptr, LumivaneOptions options = {});

}  // namespace lumivane

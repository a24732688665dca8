#include "app/startup.h"

#include <cstdio>

#include "app/tray_icon.h"
#include "tk/quit_watch.h"

namespace lumivane {

std::unique_ptr<platform::InstanceLock> single_instance_mutex;

platform::InstanceLock* _acquire_single_instance(platform::Platform& platform) {
    auto lock = platform.acquire_instance_lock(std::string(SINGLE_INSTANCE_NAME));
    if (!lock) return nullptr;
    single_instance_mutex = std::move(lock);
    return single_instance_mutex.get();
}

void _activate_existing_window(platform::Platform& platform) {
    // On X11 a window mapped by another process confuses Tk; the first instance shows itself.
    if (platform.request_activation(std::string(SINGLE_INSTANCE_NAME))) return;
    const std::string title(APP_TITLE);
    std::optional<platform::WindowHandle> found = platform.find_window(title);
    if (!found) {
        platform.enum_windows([&](const platform::TopLevelWindow& w) {
            if (!w.visible || w.title.empty()) return true;
            if (w.title.find(title) == std::string::npos) return true;
            found = w.handle;
            return false;
        });
    }
    if (found) platform.restore_window(*found);
}

void _frame_and_centre(Lumivane& app) { app._frame_and_centre(); }

int run(platform::Platform& platform, const std::filesystem::path& config_path, tk::MessageBoxes* boxes,
        LumivaneOptions options) {
    platform.set_dpi_aware();

    if (!_acquire_single_instance(platform)) {
        _activate_existing_window(platform);
        return EXIT_OK;
    }

    int status = EXIT_OK;
    try {
        Lumivane app(platform, config_path, boxes, std::move(options));
        if (app.ended_early()) {
            status = EXIT_NO_DISPLAY;
        } else {
            // Signals, or the end of the session, run the quit routine on the UI thread.
            tk::QuitWatch quit_requests(app.tk(), [&app] { app._quit_app(); });
            // A second start asks this one to show itself, where it is; the request arrives on
            // another thread.
            single_instance_mutex->set_activation_handler(
                [poster = app.tk().poster(), &app] { poster.post([&app] { app._activate_window(); }); });
            app.set_tray_icon(try_add_tray_icon(app));
            if (!app.tray_icon()) _frame_and_centre(app);
            app.tk().mainloop();
        }
        single_instance_mutex->set_activation_handler(nullptr);
    } catch (const tk::TclError& e) {
        // Tk could not start: no X display (or no usable Tk installation).
        std::fprintf(stderr, "lumivane: %s\n", e.what());
        status = EXIT_NO_DISPLAY;
    }
    // The process ends right after this; released here so that a caller can start again.
    single_instance_mutex.reset();
    return status;
}

}  // namespace lumivane

#include "app/startup.h"

#include <cstdio>

#include "app/placement.h"
#include "tk/display_loss.h"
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

void _frame_and_centre(Lumivane& app) {
    tk::Interp& tk = app.tk();
    tk.call("wm", "overrideredirect", ".", 0);
    tk.update_idletasks();
    auto v = [&](const char* what) { return static_cast<int>(tk.call("winfo", what, ".").to_int()); };
    const int x = centred_offset(v("screenwidth"), v("width"));
    const int y = centred_offset(v("screenheight"), v("height"));
    std::string position = "+";
    position.append(std::to_string(x)).append("+").append(std::to_string(y));
    tk.call("wm", "geometry", ".", position);
}

int run(platform::Platform& platform, const std::filesystem::path& config_path, tk::MessageBoxes* boxes,
        LumivaneOptions options, platform::GuardianLink* guardian) {
    // Every way out below either runs the quit routine, which tells the guardian itself, or has
    // written no ramp at all.
    const auto nothing_to_restore = [guardian] {
        if (guardian) guardian->quit_done();
    };
    platform.set_dpi_aware();

    if (!_acquire_single_instance(platform)) {
        _activate_existing_window(platform);
        nothing_to_restore();
        return EXIT_OK;
    }

    int status = EXIT_OK;
    bool window_built = false;
    try {
        Lumivane app(platform, config_path, boxes, std::move(options));
        window_built = true;
        if (guardian) app.set_ramps_restored_hook([guardian] { guardian->quit_done(); });
        if (app.ended_early()) {
            status = EXIT_NO_DISPLAY;
            nothing_to_restore();
        } else {
            // Signals, or the end of the session, run the quit routine on the UI thread.
            tk::QuitWatch quit_requests(app.tk(), [&app] { app._quit_app(); });
            // A lost display connection: whatever needs no window, then the end.
            tk::DisplayLossWatch display_loss(app.tk(), [&app] {
                app._on_display_lost();
                return EXIT_OK;
            });
            // No ramp is written before the guardian holds every start ramp.
            if (guardian) guardian->wait_ready(GUARDIAN_READY_TIMEOUT);
            // A second start asks this one to show itself; the request arrives on another thread.
            single_instance_mutex->set_activation_handler(
                [poster = app.tk().poster(), &app] { poster.post([&app] { app.show_window(); }); });
            // The tray comes with its own code; until then there is none.
            if (!app.tray_icon()) _frame_and_centre(app);
            app.tk().mainloop();
            // The window can also be destroyed from outside; the ramps go back all the same.
            app._quit_app();
        }
        single_instance_mutex->set_activation_handler(nullptr);
    } catch (const tk::TclError& e) {
        // Tk could not start: no X display (or no usable Tk installation).
        std::fprintf(stderr, "lumivane: %s\n", e.what());
        status = EXIT_NO_DISPLAY;
        // Before the window was built no ramp was written; after that, the guardian restores.
        if (!window_built) nothing_to_restore();
    }
    // The process ends right after this; released here so that a caller can start again.
    single_instance_mutex.reset();
    return status;
}

}  // namespace lumivane

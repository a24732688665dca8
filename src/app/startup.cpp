#include "app/startup.h"

#include <cstdio>

#include "app/window/placement.h"
#include "app/remote/remote_requests.h"
#include "config/config.h"
#include "platform/console.h"
#include "platform/files.h"
#include "tk/display_loss.h"
#include "tk/dpi_watch.h"
#include "app/tray/tray_icon.h"
#include "tk/quit_watch.h"

namespace lumivane {

std::unique_ptr<platform::InstanceLock> single_instance_mutex;

platform::LockAttempt _acquire_single_instance(platform::Platform& platform) {
    platform::LockAttempt attempt = platform.acquire_instance_lock(std::string(SINGLE_INSTANCE_NAME));
    if (attempt.lock) {
        single_instance_mutex = std::move(attempt.lock);
        attempt.lock = nullptr;
    }
    return attempt;
}

namespace {

// The error boxes that come before the window: Tk is started for them alone. Also on stderr, for
// a start from a terminal.
void show_startup_error(tk::MessageBoxes* boxes, const LumivaneOptions& options, const std::string& message) {
    std::fprintf(stderr, "lumivane: %s\n", message.c_str());
    if (boxes) {
        boxes->show_error(std::string(ERROR_TITLE), message);
        return;
    }
    try {
        tk::Interp tk(options.tk);
        tk.call("wm", "withdraw", ".");
        tk::TkMessageBoxes(tk, ".").show_error(std::string(ERROR_TITLE), message);
    } catch (const tk::TclError&) {
        // No display to show it on: stderr has it.
    }
}

std::string utf8(const std::filesystem::path& p) {
    const auto u8 = p.u8string();
    return std::string(u8.begin(), u8.end());
}

}  // namespace

bool _activate_existing_window(platform::Platform& platform) {
    // On X11 a window mapped by another process confuses Tk; the first instance shows itself.
    if (platform.request_activation(std::string(SINGLE_INSTANCE_NAME))) return true;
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
    return found.has_value();
}

void _frame_and_centre(Lumivane& app) { app._frame_and_centre(); }

namespace {

// What the command line asked of this start, once the window and the tray are there. False when
// a profile it names cannot be applied: the program then ends.
bool carry_out_start(Lumivane& app, const Command& start) {
    if (start.action == CommandAction::Apply) {
        Command apply = start;
        apply.hidden = false;
        const CommandReply reply = carry_out(app, apply);
        if (reply.status != COMMAND_OK) {
            print_reply(reply);
            return false;
        }
        // This start opened the window: it shows the monitor the profile went to.
        if (start.target == CommandTarget::Monitor) select_listed_monitor(app, start.monitor);
    }
    if (start.action == CommandAction::Autostart) apply_last_profile(app);
    // In the tray only once the icon is really there; in the task bar until then.
    if (start.hidden || start.action == CommandAction::Hidden || start.action == CommandAction::Autostart)
        app._hide_from_command();
    return true;
}

}  // namespace

int run(platform::Platform& platform, const std::filesystem::path& config_path, tk::MessageBoxes* boxes,
        LumivaneOptions options, platform::GuardianLink* guardian, const Command& start) {
    // Every way out below either runs the quit routine, which tells the guardian itself, or has
    // written no ramp at all.
    const auto nothing_to_restore = [guardian] {
        if (guardian) guardian->quit_done();
    };
    platform.set_dpi_aware();

    // One instance per user, and one per configuration folder (two users, as with sudo, share
    // the folder beside the executable). No lock at all is never taken as "running already".
    const platform::LockAttempt instance = _acquire_single_instance(platform);
    if (instance.result == platform::LockResult::Unavailable) {
        show_startup_error(boxes, options, "无法创建单实例锁：" + instance.reason);
        nothing_to_restore();
        return EXIT_NO_LOCK;
    }
    const std::filesystem::path folder =
        config_path.has_parent_path() ? config_path.parent_path() : std::filesystem::path(".");
    platform::LockAttempt folder_lock;
    if (instance.result == platform::LockResult::Acquired) {
        folder_lock = platform.lock_config_folder(folder);
        if (folder_lock.result == platform::LockResult::Unavailable) {
            single_instance_mutex.reset();
            show_startup_error(boxes, options,
                               "无法锁定配置文件夹 " + utf8(folder) + "：" + folder_lock.reason);
            nothing_to_restore();
            return EXIT_NO_LOCK;
        }
    }
    if (instance.result == platform::LockResult::HeldElsewhere ||
        folder_lock.result == platform::LockResult::HeldElsewhere) {
        // Our own lock goes first: the instance to show may be another user's, and a request
        // over our own channel would reach nobody but us.
        single_instance_mutex.reset();
        // It started since this start looked: the command goes to it after all. A command that
        // does not reach it fails with the reason: only a plain start falls back to the title
        // search, since a window found that way does not carry out a command.
        if (start.action != CommandAction::Start) {
            nothing_to_restore();
            if (auto reply = send_to_running(start, config_path)) return print_reply(*reply);
            return print_reply(
                CommandReply{COMMAND_REFUSED, "Lumivane 正在运行，但无法连接到它，命令未执行"});
        }
        const bool shown = _activate_existing_window(platform);
        nothing_to_restore();
        // Our own lock was free, so the holder runs in another session or as another user, where
        // no window of ours can be shown: say so rather than end without a word.
        if (!shown && instance.result == platform::LockResult::Acquired) {
            show_startup_error(boxes, options,
                               "配置文件夹 " + utf8(folder) +
                                   " 正被另一个会话或另一个用户中运行的 Lumivane 使用，窗口无法在这里显示。"
                                   "请先在那里退出它，或从另一个文件夹运行本程序。");
            return EXIT_NO_LOCK;
        }
        return EXIT_OK;
    }

    // The folder is ours now: what a save killed half-way left in it goes, once per start.
    (void)remove_save_leftovers(config_path, platform::process_start_time());

    int status = EXIT_OK;
    bool window_built = false;
    options.start_hidden = options.start_hidden || start.hidden || start.action == CommandAction::Hidden ||
                           start.action == CommandAction::Autostart;
    try {
        // Shown below, once the tray has decided its frame: mapped a single time.
        options.show_when_built = false;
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
            // The window moved to a monitor of another resolution: laid out again for it there.
            tk::DpiWatch dpi_changes(app.tk(), [&app](int dpi, std::optional<std::pair<int, int>> at) {
                app._on_dpi_changed(dpi, at);
            });
            // The guardian is told every display's start ramp before any ramp is written, and
            // from then on of every display and write.
            if (guardian) guardian->wait_ready(GUARDIAN_READY_TIMEOUT);
            app.start_keeping(guardian);
            // A second start asks this one to show itself, where it is; the request arrives on
            // another thread.
            single_instance_mutex->set_activation_handler(
                [poster = app.tk().poster(), &app] { poster.post([&app] { app._activate_window(); }); });
            // Later starts' commands (command_line.h), carried out on the UI thread.
            RemoteRequests requests(app);
            single_instance_mutex->set_request_handler(requests.handler());
            app.set_tray_icon(try_add_tray_icon(app));
            if (!app.tray_icon()) _frame_and_centre(app);
            app.show_at_start();
            if (carry_out_start(app, start)) {
                // What the command line asked of this start is done: a caller waiting for it
                // goes on while the program runs.
                platform::end_command_output();
                app.tk().mainloop();
            } else {
                status = COMMAND_REFUSED;
            }
            requests.close();
            single_instance_mutex->set_request_handler(nullptr);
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
    folder_lock.lock.reset();
    single_instance_mutex.reset();
    return status;
}

}  // namespace lumivane

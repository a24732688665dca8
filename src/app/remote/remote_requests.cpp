#include "app/remote/remote_requests.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <variant>

#include "app/actions/action_table.h"
#include "app/identity/monitor_match.h"
#include "app/texts.h"
#include "gamma/displays.h"
#include "config/profile_store.h"
#include "platform/console.h"
#include "platform/instance_requests.h"
#include "platform/monitor_identity.h"

namespace lumivane {

namespace {

// How long a request waits for the UI thread (a nested event loop of a dialog still serves it);
// the sender waits a little longer (platform::INSTANCE_ANSWER_TIMEOUT_MS) for this answer.
constexpr auto REQUEST_TIMEOUT = std::chrono::seconds(5);
static_assert(REQUEST_TIMEOUT + std::chrono::milliseconds(platform::INSTANCE_CLIENT_TIMEOUT_MS) <
              std::chrono::milliseconds(platform::INSTANCE_ANSWER_TIMEOUT_MS));
// How long a later start keeps trying an instance that runs but whose channel cannot be reached:
// longer than the instance takes to notice a channel gone and make it again.
constexpr auto UNREACHABLE_RETRY_FOR = std::chrono::seconds(4);
constexpr auto UNREACHABLE_RETRY_EVERY = std::chrono::milliseconds(250);

CommandReply ok(std::string text = {}) { return CommandReply{COMMAND_OK, std::move(text)}; }
CommandReply refused(std::string why) { return CommandReply{COMMAND_REFUSED, std::move(why)}; }

std::string quoted(const std::string& name) { return "'" + name + "'"; }

// The stored profile a name means: exactly as given, else as the user means it (trimmed).
std::optional<std::string> stored_name(const ProfileStore& store, const std::string& name) {
    if (store.contains(name)) return name;
    const std::string trimmed = trim_profile_name(name);
    if (store.contains(trimmed)) return trimmed;
    return std::nullopt;
}

// One line per profile, whatever its name holds (listed_name).
std::string names_text(const std::vector<std::string>& names) {
    std::string text;
    for (const auto& name : names) text += listed_name(name) + "\n";
    return text;
}

// The displays a command is for, or why there is none such.
std::variant<std::vector<std::string>, std::string> target_devices(CommandHost& app, const Command& command) {
    const auto& monitors = app.displays().monitors();
    switch (command.target) {
        case CommandTarget::Selected:
            if (monitors.empty()) return std::string("没有可用的显示器");
            return std::vector<std::string>{app._get_current_device_name()};
        case CommandTarget::All: {
            std::vector<std::string> devices;
            for (const auto& info : monitors) devices.push_back(info.device_name);
            if (devices.empty()) return std::string("没有可用的显示器");
            return devices;
        }
        case CommandTarget::Monitor:
            break;
    }
    // The numbers the window lists: "显示器 {index + 1}".
    std::string listed;
    for (const auto& info : monitors) {
        if (info.index + 1 == command.monitor) return std::vector<std::string>{info.device_name};
        listed += (listed.empty() ? "" : "、") + std::string("显示器 ") + std::to_string(info.index + 1);
    }
    return "列表中没有显示器 " + std::to_string(command.monitor) + "（现有：" + listed + "）";
}

}  // namespace

CommandReply carry_out(CommandHost& app, const Command& command) {
    if (app.quitting() || !app.tk().main_window_exists()) return refused("Lumivane 正在退出");
    switch (command.action) {
        case CommandAction::Apply: {
            const auto name = stored_name(app.profiles(), command.profile);
            if (!name) return refused("没有名为 " + quoted(command.profile) + " 的方案");
            auto devices = target_devices(app, command);
            if (auto* why = std::get_if<std::string>(&devices)) return refused(*why);
            if (auto why = app._apply_profile_to(*name, std::get<std::vector<std::string>>(devices)))
                return refused(*why);
            if (command.hidden) app._hide_from_command();
            return ok();
        }
        case CommandAction::Reset:
            if (command.target == CommandTarget::All) {
                app._reset_all();
            } else {
                app._reset_current();
            }
            return ok();
        case CommandAction::Step: {
            auto devices = target_devices(app, command);
            if (auto* why = std::get_if<std::string>(&devices)) return refused(*why);
            app._step_on(step_action_name(command.setting, command.step),
                         static_cast<double>(command.step) / STEP_UNITS,
                         std::get<std::vector<std::string>>(devices));
            return ok();
        }
        case CommandAction::RunAction: {
            const ActionInfo* action = find_action(command.action_name);
            if (!action) return refused("未知的动作：" + command.action_name);
            const bool cycles =
                action->kind == ActionKind::NextProfile || action->kind == ActionKind::PreviousProfile;
            if (cycles && app.profiles().names().empty()) return refused("没有可切换的方案");
            if (!cycles && app.displays().monitors().empty()) return refused("没有可用的显示器");
            app._run_action(command.action_name);
            return ok();
        }
        case CommandAction::List:
            return ok(names_text(app.profiles().names()));
        case CommandAction::Start:
        case CommandAction::Show:
            app._activate_window();
            return ok();
        case CommandAction::Hidden:
            app._hide_from_command();
            return ok();
        case CommandAction::Quit:
            app._quit_app();
            return ok();
        case CommandAction::Autostart:
            // Already running: the session's start finds the user's own choices in force.
            return ok();
        case CommandAction::Help:
        case CommandAction::LiftGammaLimit:  // the elevated run's own, never a request
            break;
    }
    return refused("请求格式不对");
}

void select_listed_monitor(CommandHost& app, int monitor) {
    const auto& monitors = app.displays().monitors();
    for (std::size_t position = 0; position < monitors.size(); ++position) {
        if (monitors[position].index + 1 != monitor) continue;
        // The drop-down's entries are the displays in this order; its variable's trace shows the
        // display's settings.
        app._select_monitor_at(position);
        return;
    }
}

bool apply_last_profile(CommandHost& app) {
    const auto last = app.profiles().last_profile();
    if (!last || !app.profiles().contains(last->name)) return false;
    // A monitor is found by what it is, also on another port or number than it had.
    std::vector<KnownMonitor> stored;
    for (const auto& monitor : app.profiles().last_profile_monitors())
        stored.push_back({monitor.device, platform::identity_from_text(monitor.identity)});
    std::vector<KnownMonitor> present;
    for (const MonitorInfo& monitor : app.displays().monitors())
        present.push_back({monitor.device_name, monitor.identity});
    const std::vector<std::string> devices = match_stored_monitors(stored, present);
    if (devices.empty()) return false;
    app._apply_profile_to(last->name, devices);
    return true;
}

// ---------------------------------------------------------------------------- the channel

struct RemoteRequests::State {
    CommandHost* app = nullptr;
    tk::Poster poster;
    std::mutex mutex;
    std::condition_variable changed;
    bool closed = false;
};

RemoteRequests::RemoteRequests(CommandHost& app) : state_(std::make_shared<State>()) {
    state_->app = &app;
    state_->poster = app.tk().poster();
}

RemoteRequests::~RemoteRequests() { close(); }

void RemoteRequests::close() {
    std::lock_guard lock(state_->mutex);
    state_->closed = true;
    state_->changed.notify_all();
}

std::function<std::string(const std::string&)> RemoteRequests::handler() const {
    return [state = state_](const std::string& bytes) -> std::string {
        const ParsedCommand parsed = decode_request(bytes);
        if (!parsed.command) return encode_reply(CommandReply{COMMAND_USAGE, parsed.error});
        struct Pending {
            std::optional<CommandReply> reply;
            bool started = false;    // on the UI thread now
            bool abandoned = false;  // answered "not done": it must not happen later after all
        };
        auto pending = std::make_shared<Pending>();
        {
            std::lock_guard lock(state->mutex);
            if (state->closed) return encode_reply(refused("Lumivane 正在退出"));
        }
        const Command command = *parsed.command;
        const bool posted = state->poster.post([state, pending, command] {
            {
                std::lock_guard lock(state->mutex);
                if (state->closed || pending->abandoned) return;
                pending->started = true;
            }
            CommandReply done = carry_out(*state->app, command);
            std::lock_guard lock(state->mutex);
            pending->reply = std::move(done);
            state->changed.notify_all();
        });
        std::unique_lock lock(state->mutex);
        if (posted)
            state->changed.wait_for(lock, REQUEST_TIMEOUT,
                                    [&] { return pending->reply.has_value() || state->closed; });
        if (pending->reply.has_value()) return encode_reply(*pending->reply);
        if (state->closed) return encode_reply(refused("Lumivane 正在退出"));
        if (pending->started) return encode_reply(refused("Lumivane 没有及时完成这条命令"));
        pending->abandoned = true;
        return encode_reply(refused("Lumivane 没有及时响应，命令未执行"));
    };
}

// ---------------------------------------------------------------------------- the sender

std::optional<CommandReply> send_to_running(const Command& command,
                                            const std::filesystem::path& config_path) {
    const std::string name(SINGLE_INSTANCE_NAME);
    const std::string request = encode_request(command);
    const std::filesystem::path folder =
        config_path.has_parent_path() ? config_path.parent_path() : std::filesystem::path(".");
    const auto give_up = std::chrono::steady_clock::now() + UNREACHABLE_RETRY_FOR;
    for (;;) {
        const platform::RequestOutcome outcome = platform::send_instance_request(name, request);
        switch (outcome.result) {
            case platform::RequestResult::Answered:
                if (auto reply = decode_reply(outcome.answer)) return reply;
                return refused("正在运行的 Lumivane 的回答无法识别");
            case platform::RequestResult::Busy:
                // Never sent: it is certainly not done.
                return refused("Lumivane 没有及时响应，命令未执行");
            case platform::RequestResult::NoAnswer:
                // Once it runs again it drops the request of a sender that has gone.
                return refused("正在运行的 Lumivane 没有响应（它可能已停止或卡住）");
            case platform::RequestResult::Nobody:
                break;
        }
        // Nobody listens: none runs, or one runs whose channel is gone for now (it makes it again
        // within seconds).
        if (!platform::instance_running(name, folder)) return std::nullopt;
        if (std::chrono::steady_clock::now() >= give_up)
            return refused("Lumivane 正在运行，但无法连接到它，命令未执行");
        std::this_thread::sleep_for(UNREACHABLE_RETRY_EVERY);
    }
}

int print_reply(const CommandReply& reply) {
    if (reply.status == COMMAND_OK) {
        platform::write_stdout(reply.text);
    } else {
        // One line, whatever the reason held.
        std::string line = reply.text;
        for (char& ch : line)
            if (ch == '\n' || ch == '\r') ch = ' ';
        platform::write_stderr("lumivane: " + line + "\n");
    }
    return reply.status;
}

namespace {

// --list with nothing running: the names the program would find on starting, read by its own
// reader, without changing anything (an unusable file is left where it is for the program to
// deal with, and its reason told).
CommandReply list_from_file(const std::filesystem::path& config_path) {
    const LoadResult loaded = read_config(config_path);
    if (loaded.warning) {
        const std::string what = loaded.outcome == LoadOutcome::Damaged ? "已损坏" : "无法读取";
        return refused("配置文件" + what + "：" + *loaded.warning);
    }
    ConfigDocument doc = loaded.document;
    return ok(names_text(ProfileStore(doc).names()));
}

}  // namespace

std::optional<int> before_start(const std::vector<std::string>& args,
                                const std::filesystem::path& config_path, Command& start) {
    const ParsedCommand parsed = parse_command_line(args);
    if (!parsed.command) {
        platform::write_stderr("lumivane: " + parsed.error + "\n");
        return COMMAND_USAGE;
    }
    const Command& command = *parsed.command;
    if (command.action == CommandAction::Help) {
        platform::write_stdout(help_text());
        return COMMAND_OK;
    }
    // A plain start keeps the activation path of a second start.
    if (command.action != CommandAction::Start) {
        if (auto reply = send_to_running(command, config_path)) return print_reply(*reply);
    }
    switch (command.action) {
        case CommandAction::List:
            return print_reply(list_from_file(config_path));
        case CommandAction::Quit:
            return print_reply(refused("没有正在运行的 Lumivane"));
        case CommandAction::Reset:
            // Nothing runs: every display already has its own ramp.
            return COMMAND_OK;
        case CommandAction::RunAction:
            // The resets, likewise; the rest is relative to what a running instance shows, and
            // a launcher's key pressed by mistake is not to open the program.
            if (command.action_name == "reset" || command.action_name == "reset_all") return COMMAND_OK;
            return print_reply(refused("没有正在运行的 Lumivane"));
        case CommandAction::Step:
            return print_reply(refused("没有正在运行的 Lumivane"));
        default:
            break;
    }
    start = command;
    return std::nullopt;
}

}  // namespace lumivane

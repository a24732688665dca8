#pragma once

// The command line, the same on every system:
//   lumivane [--apply NAME [--monitor N | --all]] [--hidden]
//   lumivane --reset [--all] | --list | --show | --quit | --help | --autostart
//   lumivane --step SETTING DELTA [--monitor N | --all]   (brightness, contrast, gamma; signed)
//   lumivane --action NAME                                  (an action key's stored name)
//   lumivane --lift-gamma-limit
// What a start asks for, parsed and checked here without any side effect, so that the process
// that parses a command and the running instance that receives it over the private channel run
// the same checks. Texts for the user are Chinese; option names stay English.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumivane {

enum class CommandAction {
    Start,      // no option: start, or show the running instance's window
    Apply,      // --apply NAME
    Reset,      // --reset
    List,       // --list
    Show,       // --show
    Hidden,     // --hidden (alone)
    Quit,       // --quit
    Help,       // --help
    Autostart,  // --autostart: what the session's autostart entry runs
    // --lift-gamma-limit: lift the system's limit on ramps (Windows, elevated), then end
    LiftGammaLimit,
    Step,       // --step SETTING DELTA: one setting moved, as a step key moves it
    RunAction,  // --action NAME: what the key bound to that action does
};

// Which monitors a profile or a reset is for.
enum class CommandTarget {
    Selected,  // the one selected in the window, as a hotkey does
    Monitor,   // --monitor N: the one listed as "显示器 N"
    All,       // --all
};

struct Command {
    CommandAction action = CommandAction::Start;
    std::string profile;  // for Apply: the name as given
    CommandTarget target = CommandTarget::Selected;
    int monitor = 0;      // for CommandTarget::Monitor: N of "显示器 N"
    bool hidden = false;  // --hidden: start in the tray (with --apply too)
    // For Step: "brightness", "contrast" or "gamma", and the signed change in ten-thousandths
    // (whole units, so that the canonical form reads back exactly).
    std::string setting;
    int step = 0;
    std::string action_name;  // for RunAction: as stored in "action_hotkeys"

    bool operator==(const Command&) const = default;
};

struct ParsedCommand {
    std::optional<Command> command;  // none when the arguments are refused
    std::string error;               // why, one line, for standard error
};

// Longest profile name the command line takes, in characters. Longer ones are refused before
// they reach a running instance.
inline constexpr std::size_t MAX_PROFILE_NAME_CHARS = 1024;
// Largest monitor number taken.
inline constexpr int MAX_MONITOR_NUMBER = 64;
// A step's units per 1.0, and the largest change taken (the widest slider's span is 4.9).
inline constexpr int STEP_UNITS = 10000;
inline constexpr int MAX_STEP_UNITS = 5 * STEP_UNITS;

// The action key's stored name whose step a command's step goes with ("brightness", +1 ->
// "brightness_up"): its slider, range and indicator word. Empty for a setting not stepped.
std::string step_action_name(const std::string& setting, int step);

// The arguments after the program's name, each UTF-8 text as the system handed it over.
ParsedCommand parse_command_line(const std::vector<std::string>& args);

// The arguments that parse back into `command` (its canonical form).
std::vector<std::string> command_arguments(const Command& command);

// What --help prints.
std::string help_text();

// Whether `text` is well-formed UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF).
bool valid_utf8(std::string_view text);
// A profile name as --list prints it, on a line of its own: a backslash, control characters and
// the characters that break or reorder a line written as escapes (\\, \n, \t, \r, \x1b, \u2028),
// every other character (Chinese text among them) as it is. Two names never print alike.
std::string listed_name(std::string_view name);
// Characters (code points) of well-formed UTF-8 text.
std::size_t utf8_length(std::string_view text);

// What a running instance answers: the status, and the text for standard output (success) or
// the one-line reason for standard error (anything else).
struct CommandReply {
    int status = 0;
    std::string text;
    bool operator==(const CommandReply&) const = default;
};

// A command as it travels to the running instance: a tag, then its canonical arguments, each
// ended by a zero byte.
std::string encode_request(const Command& command);
// The receiving side's check of what came over the channel: the size, the tag, the zero bytes,
// then every check of parse_command_line. --help and --lift-gamma-limit are refused (the sender
// prints the one itself; the other is an elevated run's own).
ParsedCommand decode_request(std::string_view bytes);
std::string encode_reply(const CommandReply& reply);
// None for anything that is not a reply (no status digit, invalid UTF-8, too long).
std::optional<CommandReply> decode_reply(std::string_view bytes);

// Exit statuses of a command.
inline constexpr int COMMAND_OK = 0;
inline constexpr int COMMAND_REFUSED = 1;  // the instance refused it, or none runs for it
inline constexpr int COMMAND_USAGE = 2;    // the arguments are refused

}  // namespace lumivane

/*
 * Parses the program's arguments into a Command, and packs commands and replies into bytes for
 * another instance. encode_request writes the words from command_arguments after a tag, each ended
 * by a NUL; decode_request splits them and runs them through parse_command_line again, so a
 * received command meets the same checks as a typed one. For this to work, command_arguments must
 * write only forms the parser reads back with the same meaning. A refusal is a ParsedCommand
 * without a command, carrying the text to show.
 */
#include "app/remote/command_line.h"

#include <cstdint>
#include <set>
#include <utility>

#include "app/actions/action_table.h"

namespace lumivane {

namespace {

constexpr std::string_view SEE_HELP = "（用 lumivane --help 查看用法）";

ParsedCommand refused(const std::string& why) {
    return ParsedCommand{std::nullopt, why + std::string(SEE_HELP)};
}

struct ActionOption {
    std::string_view name;
    CommandAction action;
};
// Read in both directions: the parser goes from name to action, command_arguments from action to
// name. --monitor, --all and --hidden are absent because they qualify an action and may stand
// beside one.
constexpr ActionOption OPTIONS[] = {
    {"--apply", CommandAction::Apply},         {"--reset", CommandAction::Reset},
    {"--list", CommandAction::List},           {"--show", CommandAction::Show},
    {"--quit", CommandAction::Quit},           {"--help", CommandAction::Help},
    {"--autostart", CommandAction::Autostart}, {"--lift-gamma-limit", CommandAction::LiftGammaLimit},
    {"--step", CommandAction::Step},           {"--action", CommandAction::RunAction},
};

constexpr std::string_view STEP_SETTINGS[] = {"brightness", "contrast", "gamma"};

// A signed decimal change ("+0.05", "-0.1", "1"), in ten-thousandths; none for anything else.
std::optional<int> step_units(const std::string& text) {
    // Integers keep the change exact on its way through text. For "-0.05" the digit 0 counts at
    // scale 1000 and the 5 at scale 100, which gives 500 and then -500.
    std::size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    int whole = 0, whole_digits = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        // Two whole digits keep the result below 100 * STEP_UNITS, so the int cannot overflow. The
        // real limit, MAX_STEP_UNITS, is checked by the parser.
        if (++whole_digits > 2) return std::nullopt;
        whole = whole * 10 + (text[i] - '0');
    }
    // A digit is needed before the point, so ".5" and a lone sign are refused.
    if (whole_digits == 0) return std::nullopt;
    int fraction = 0, scale = STEP_UNITS;
    if (i < text.size() && text[i] == '.') {
        ++i;
        int digits = 0;
        for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
            // A fifth decimal is refused, not rounded: the scale would reach 0 and the digit would
            // vanish unnoticed.
            if (++digits > 4) return std::nullopt;
            scale /= 10;
            fraction += (text[i] - '0') * scale;
        }
        if (digits == 0) return std::nullopt;
    }
    if (i != text.size()) return std::nullopt;
    const int units = whole * STEP_UNITS + fraction;
    return negative ? -units : units;
}

// The canonical text of a change: its sign always, no trailing zeros ("+0.05", "-1").
std::string step_text(int units) {
    std::string text(units < 0 ? "-" : "+");
    const int magnitude = units < 0 ? -units : units;
    text += std::to_string(magnitude / STEP_UNITS);
    // Adding STEP_UNITS puts a 1 in front that keeps the leading zeros, and substr drops it again:
    // 500 becomes "10500", then "0500", and "05" once the trailing zeros go.
    std::string fraction = std::to_string(STEP_UNITS + magnitude % STEP_UNITS).substr(1);
    while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
    if (!fraction.empty()) text += "." + fraction;
    return text;
}

// A name as shown in an error: short, and only what the terminal can print.
std::string shown(std::string_view text) {
    constexpr std::size_t MAX_SHOWN = 40;
    if (!valid_utf8(text)) return "(无效文本)";
    std::string out;
    std::size_t chars = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        // Only bytes that begin a character are counted, so the cut at the 41st falls between
        // characters and never inside one.
        if ((byte & 0xC0) != 0x80 && ++chars > MAX_SHOWN) return out + "…";
        out.push_back(byte < 0x20 || byte == 0x7F ? '?' : text[i]);
    }
    return out;
}

// "--opt=value" split; value none when there is no '='.
std::pair<std::string, std::optional<std::string>> split_option(const std::string& arg) {
    // Only the first '=' splits, so "--apply=a=b" has the value "a=b". "--apply=" gives an empty
    // value, which is not the same as none.
    const auto eq = arg.find('=');
    if (arg.rfind("--", 0) != 0 || eq == std::string::npos) return {arg, std::nullopt};
    return {arg.substr(0, eq), arg.substr(eq + 1)};
}

std::optional<int> monitor_number(const std::string& text) {
    // The length limit comes first and keeps the sum at 999 or below. Leading zeros are accepted:
    // "01" is 1.
    if (text.empty() || text.size() > 3) return std::nullopt;
    int n = 0;
    for (char ch : text) {
        if (ch < '0' || ch > '9') return std::nullopt;
        n = n * 10 + (ch - '0');
    }
    if (n < 1 || n > MAX_MONITOR_NUMBER) return std::nullopt;
    return n;
}

// True for empty text as well. Only ASCII white space counts as blank, so a full-width space is
// content.
bool blank_only(std::string_view text) {
    for (char ch : text)
        if (ch != ' ' && ch != '\t' && ch != '\n' && ch != '\r' && ch != '\v' && ch != '\f') return false;
    return true;
}

}  // namespace

namespace {

// The length of the well-formed UTF-8 sequence at text[i], with its code point; 0 when there is
// none there (no overlong forms, no surrogates, nothing above U+10FFFF).
std::size_t utf8_sequence(std::string_view text, std::size_t i, std::uint32_t& cp) {
    // `i` must lie inside the text, and `cp` means something only when the result is not 0. The
    // bytes E4 BD A0 give 4, then 0x13D, then 0x4F60, with length 3.
    const auto b0 = static_cast<unsigned char>(text[i]);
    if (b0 < 0x80) {
        cp = b0;
        return 1;
    }
    int extra = 0;
    std::uint32_t min = 0;
    if ((b0 & 0xE0) == 0xC0) {
        // `min` is the smallest code point that needs this many bytes; a smaller result is an
        // overlong form. C0 80 decodes to 0, below 0x80, and is refused at the end.
        extra = 1, cp = b0 & 0x1F, min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        extra = 2, cp = b0 & 0x0F, min = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        extra = 3, cp = b0 & 0x07, min = 0x10000;
    } else {
        // A continuation byte without a lead, or a lead byte of F8 and above.
        return 0;
    }
    // i + extra is the index of the last byte, so a sequence cut off by the end of the text is
    // refused before it is read.
    if (i + static_cast<std::size_t>(extra) >= text.size()) return 0;
    for (int k = 1; k <= extra; ++k) {
        const auto b = static_cast<unsigned char>(text[i + static_cast<std::size_t>(k)]);
        if ((b & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (b & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return static_cast<std::size_t>(extra) + 1;
}

// Characters that print nothing of their own but move, reorder or break the text around them.
bool unprintable(std::uint32_t cp) {
    // Covers the control characters with DEL, the direction marks, the line and paragraph
    // separators, and the bidirectional embeddings, overrides and isolates.
    return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F) || cp == 0x200E || cp == 0x200F ||
           (cp >= 0x2028 && cp <= 0x202E) || (cp >= 0x2066 && cp <= 0x2069);
}

// Writes a fixed number of digits, highest first: 0x1b with two digits gives "1b". Higher digits
// would be dropped, but the largest value unprintable() accepts is 0x2069, which fits in four.
std::string hex_escape(const char* prefix, std::uint32_t value, int digits) {
    static constexpr char HEX[] = "0123456789abcdef";
    std::string out(prefix);
    for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out.push_back(HEX[(value >> shift) & 0xF]);
    return out;
}

}  // namespace

bool valid_utf8(std::string_view text) {
    std::uint32_t cp = 0;
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t length = utf8_sequence(text, i, cp);
        if (length == 0) return false;
        i += length;
    }
    return true;
}

// Keeps each name on one line and the escapes unambiguous: the backslash itself is doubled, so a
// name holding a backslash and an n differs from one holding a line break.
std::string listed_name(std::string_view name) {
    std::string out;
    std::uint32_t cp = 0;
    for (std::size_t i = 0; i < name.size();) {
        const std::size_t length = utf8_sequence(name, i, cp);
        if (length == 0) {
            // One bad byte is escaped and decoding resumes at the next, so valid characters after
            // it are still shown.
            out += hex_escape("\\x", static_cast<unsigned char>(name[i]), 2);
            ++i;
            continue;
        }
        if (cp == '\\') {
            out += "\\\\";
        } else if (cp == '\n') {
            out += "\\n";
        } else if (cp == '\t') {
            out += "\\t";
        } else if (cp == '\r') {
            out += "\\r";
        } else if (cp < 0x80 && unprintable(cp)) {
            out += hex_escape("\\x", cp, 2);
        } else if (unprintable(cp)) {
            out += hex_escape("\\u", cp, 4);
        } else {
            out.append(name.substr(i, length));
        }
        i += length;
    }
    return out;
}

// Counts the bytes that are not continuation bytes, which equals the number of characters only in
// valid UTF-8; the parser checks that first.
std::size_t utf8_length(std::string_view text) {
    std::size_t n = 0;
    for (char ch : text)
        if ((static_cast<unsigned char>(ch) & 0xC0) != 0x80) ++n;
    return n;
}

// The sign alone picks the direction, and 0 would count as down, so the parser refuses a step of
// 0. An empty result means an unknown setting; the parser passes 1 merely to test for that.
std::string step_action_name(const std::string& setting, int step) {
    for (const auto word : STEP_SETTINGS)
        if (word == setting) return setting + (step > 0 ? "_up" : "_down");
    return {};
}

// Stops at the first refusal. The loop reads the options in whatever order they come, and rules
// about combinations wait until it ends, so "--all --apply x" and "--apply x --all" mean the same.
ParsedCommand parse_command_line(const std::vector<std::string>& args) {
    Command command;
    std::optional<std::string_view> action_option;
    std::set<std::string> seen;
    bool all = false;
    std::optional<int> monitor;

    for (std::size_t i = 0; i < args.size(); ++i) {
        // Checks the words the loop itself visits. A value taken from the next argument skips this
        // point, so each branch has to check its own.
        if (!valid_utf8(args[i])) return refused("参数不是有效的 UTF-8 文本");
        auto [option, inline_value] = split_option(args[i]);
        if (option.size() > 1 && option[0] == '-' && option[1] != '-')
            return refused("未知选项：" + shown(option));
        if (option.rfind("--", 0) != 0) return refused("多余的参数：" + shown(args[i]));
        // The name is compared without its value, so "--apply=a --apply=b" counts as a repeat.
        if (!seen.insert(option).second) return refused("选项 " + shown(option) + " 重复出现");

        // The value of an option that takes one: after '=' or the next argument.
        const auto value = [&]() -> std::optional<std::string> {
            // Taking the next argument moves `i` past it, so this may be called only once for each
            // option. An empty inline value still counts as given.
            if (inline_value) return inline_value;
            if (i + 1 >= args.size()) return std::nullopt;
            return args[++i];
        };

        if (option == "--monitor") {
            const auto text = value();
            if (!text) return refused("--monitor 需要一个显示器编号");
            if (!valid_utf8(*text)) return refused("参数不是有效的 UTF-8 文本");
            monitor = monitor_number(*text);
            if (!monitor) {
                return refused("显示器编号无效：" + shown(*text) + "（应为 1 到 " +
                               std::to_string(MAX_MONITOR_NUMBER) + " 之间的数字）");
            }
            continue;
        }
        if (option == "--all" || option == "--hidden") {
            if (inline_value) return refused("选项 " + option + " 不带值");
            (option == "--all" ? all : command.hidden) = true;
            continue;
        }
        const ActionOption* found = nullptr;
        for (const auto& a : OPTIONS)
            if (a.name == option) found = &a;
        if (!found) return refused("未知选项：" + shown(option));
        if (action_option) {
            return refused("选项 " + std::string(*action_option) + " 和 " + option + " 不能同时使用");
        }
        // Taken from the table, whose names are literals; `option` is gone after this pass, but
        // the view is needed in later ones.
        action_option = found->name;
        command.action = found->action;
        if (found->action == CommandAction::Step) {
            // The setting, then the change: always the next argument, since "-0.05" is one.
            const auto setting = value();
            // Once value() has run, `i` stands on the setting, or on the option itself for
            // "--step=brightness", so i + 1 is the change in both forms.
            if (!setting || i + 1 >= args.size())
                return refused("--step 需要一个设置名称和一个步长，例如 --step brightness +0.05");
            if (step_action_name(*setting, 1).empty())
                return refused("未知的设置：" + shown(*setting) + "（可用：brightness、contrast、gamma）");
            const std::string& delta = args[++i];
            if (!valid_utf8(delta)) return refused("参数不是有效的 UTF-8 文本");
            const auto units = step_units(delta);
            if (!units)
                return refused("步长无效：" + shown(delta) + "（应为带符号的小数，例如 +0.05 或 -0.1）");
            if (*units == 0) return refused("步长不能为 0");
            if (*units > MAX_STEP_UNITS || *units < -MAX_STEP_UNITS)
                return refused("步长过大：" + shown(delta) + "（最多 ±5）");
            command.setting = *setting;
            command.step = *units;
            continue;
        }
        if (found->action == CommandAction::RunAction) {
            const auto name = value();
            if (!name) return refused("--action 需要一个动作名称");
            // No UTF-8 check is needed for the refusal text, since shown() replaces invalid text
            // as a whole.
            if (!find_action(*name)) return refused("未知的动作：" + shown(*name));
            command.action_name = *name;
            continue;
        }
        if (found->action != CommandAction::Apply) {
            if (inline_value) return refused("选项 " + option + " 不带值");
            continue;
        }
        // The next argument is taken as the name unless it is an option: "--apply --all" has
        // forgotten the name. A name that does begin with "--" is given as --apply=NAME.
        if (!inline_value && i + 1 < args.size() && args[i + 1].rfind("--", 0) == 0) {
            return refused("--apply 需要一个方案名称，" + shown(args[i + 1]) +
                           " 是选项（以 -- 开头的名称写作 --apply=名称）");
        }
        // A name with a single leading dash, as in "--apply -x", is accepted: value() steps over
        // it before the loop could refuse it as an option.
        const auto name = value();
        if (!name) return refused("--apply 需要一个方案名称");
        if (!valid_utf8(*name)) return refused("方案名称不是有效的 UTF-8 文本");
        if (name->empty() || blank_only(*name)) return refused("方案名称不能为空");
        if (utf8_length(*name) > MAX_PROFILE_NAME_CHARS) {
            return refused("方案名称过长（最多 " + std::to_string(MAX_PROFILE_NAME_CHARS) + " 个字符）");
        }
        // Stored as typed, including any spaces around it.
        command.profile = *name;
    }

    if (monitor && all) return refused("--monitor 和 --all 不能同时使用");
    const bool stepping = command.action == CommandAction::Step;
    if (monitor && command.action != CommandAction::Apply && !stepping)
        return refused("--monitor 只能与 --apply 或 --step 一起使用");
    if (all && command.action != CommandAction::Apply && command.action != CommandAction::Reset && !stepping)
        return refused("--all 只能与 --apply、--reset 或 --step 一起使用");
    if (command.hidden) {
        // --hidden alone becomes an action of its own; beside --apply it stays a flag on that
        // action.
        if (command.action == CommandAction::Start) {
            command.action = CommandAction::Hidden;
        } else if (command.action != CommandAction::Apply) {
            return refused("--hidden 只能单独使用或与 --apply 一起使用");
        }
    }
    if (monitor) {
        command.target = CommandTarget::Monitor;
        command.monitor = *monitor;
    } else if (all) {
        command.target = CommandTarget::All;
    }
    return ParsedCommand{command, {}};
}

// The inverse of parse_command_line. An option added to the parser must be written here too, or it
// is lost on the way to the running instance.
std::vector<std::string> command_arguments(const Command& command) {
    std::vector<std::string> args;
    switch (command.action) {
        case CommandAction::Start:
            return args;
        case CommandAction::Hidden:
            return {"--hidden"};
        case CommandAction::Apply:
            // One word, so that a name beginning with "--" reads back as the name.
            args = {"--apply=" + command.profile};
            break;
        case CommandAction::Step:
            // The change is a word of its own, as the parser expects, and always signed: 500 is
            // sent as "+0.05".
            args = {"--step", command.setting, step_text(command.step)};
            break;
        case CommandAction::RunAction:
            args = {"--action", command.action_name};
            break;
        default:
            // The remaining actions are a bare option name, found by searching the table backwards
            // from the action.
            for (const auto& a : OPTIONS)
                if (a.action == command.action) args.emplace_back(a.name);
            break;
    }
    if (command.target == CommandTarget::Monitor) {
        args.insert(args.end(), {"--monitor", std::to_string(command.monitor)});
    } else if (command.target == CommandTarget::All) {
        args.emplace_back("--all");
    }
    // The flag is also set for the Hidden action, but that one has already returned above.
    if (command.hidden && command.action == CommandAction::Apply) args.emplace_back("--hidden");
    return args;
}

// Fixed text, not built from OPTIONS, so a new option or a changed step limit has to be written in
// here by hand. The escapes it shows are those listed_name produces.
std::string help_text() {
    return "用法：lumivane [选项]\n"
           "\n"
           "不带选项：启动 Lumivane；已在运行时显示它的窗口。\n"
           "\n"
           "  --apply 名称 [--monitor N | --all]\n"
           "                    应用方案：默认应用到窗口中选中的显示器（与快捷键相同），\n"
           "                    --monitor N 应用到列表中的“显示器 N”，--all 应用到全部显示器。\n"
           "                    Lumivane 未运行时先启动它再应用。\n"
           "                    名称以 -- 开头时写作 --apply=名称。\n"
           "  --reset [--all]   重置选中的显示器（--all：全部显示器）\n"
           "  --step 设置 步长 [--monitor N | --all]\n"
           "                    把一项设置调整一步，与动作快捷键相同：设置为 brightness（亮度）、\n"
           "                    contrast（对比度）或 gamma（三个通道一起），步长带符号，\n"
           "                    例如 +0.05、-0.1；结果限制在滑块的范围内，滑块随之移动。\n"
           "                    默认调整窗口中选中的显示器。\n"
           "  --action 动作     执行一个动作快捷键的动作：brightness_up、brightness_down、\n"
           "                    contrast_up、contrast_down、gamma_up、gamma_down（各一步）、\n"
           "                    reset（重置选中的显示器）、reset_all（全部重置）、\n"
           "                    next_profile、previous_profile（下一个、上一个方案）。\n"
           "                    --step 和 --action 只发给正在运行的 Lumivane：未运行时不启动它，\n"
           "                    以状态 1 结束（reset、reset_all 则无事可做，以 0 结束）。\n"
           "  --list            列出全部方案，每行一个；名称中的控制字符和反斜杠\n"
           "                    写作 \\n、\\t、\\x1b、\\\\ 等\n"
           "  --show            显示窗口（未运行时启动）\n"
           "  --hidden          启动到系统托盘，不显示窗口（没有托盘时最小化）；\n"
           "                    可与 --apply 一起使用\n"
           "  --quit            退出正在运行的 Lumivane，恢复全部显示器的原始色彩\n"
           "  --autostart       开机启动项使用：同 --hidden，并把上次的方案应用到上次的显示器\n"
           "  --lift-gamma-limit\n"
           "                    Windows：解除系统对很暗、很亮的 Gamma 曲线的限制（写入注册表\n"
           "                    GdiIcmGammaRange = 256，需要管理员权限，重启 Windows 后生效）\n"
           "  --help            显示本帮助\n"
           "\n"
           "退出状态：0 成功；1 请求被拒绝（方案不存在、显示器编号不在列表中、\n"
           "没有正在运行的 Lumivane、正在运行的 Lumivane 没有响应等），原因写在标准错误输出；\n"
           "2 参数有误。\n";
}

namespace {

// Compared as a whole, so a request with a different tag is refused before its words are parsed.
constexpr std::string_view REQUEST_TAG = "lumivane-command-1";
constexpr std::size_t MAX_REQUEST_BYTES = 16 * 1024;
constexpr std::size_t MAX_REPLY_BYTES = 1024 * 1024;

}  // namespace

// Each part ends with a NUL, the last one too, so a word must not contain one. Quit becomes the
// tag, NUL, "--quit", NUL; Start is the tag and its NUL alone.
std::string encode_request(const Command& command) {
    std::string bytes(REQUEST_TAG);
    bytes.push_back('\0');
    for (const auto& arg : command_arguments(command)) {
        bytes += arg;
        bytes.push_back('\0');
    }
    return bytes;
}

ParsedCommand decode_request(std::string_view bytes) {
    const auto bad = [](const char* why) { return ParsedCommand{std::nullopt, why}; };
    if (bytes.size() > MAX_REQUEST_BYTES) return bad("请求过长");
    // The final NUL guarantees that every find() in the loop below succeeds, so `end` is never
    // npos.
    if (bytes.empty() || bytes.back() != '\0') return bad("请求格式不对");
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start < bytes.size()) {
        const std::size_t end = bytes.find('\0', start);
        parts.emplace_back(bytes.substr(start, end - start));
        start = end + 1;
    }
    if (parts.empty() || parts.front() != REQUEST_TAG) return bad("请求格式不对");
    // What is left has the form of a typed argument list. An empty part stays in as an empty
    // argument, which the parser refuses.
    parts.erase(parts.begin());
    ParsedCommand parsed = parse_command_line(parts);
    // Neither is for a running instance: --help is printed by the sender, and the limit is
    // lifted by an elevated run of its own.
    if (parsed.command && (parsed.command->action == CommandAction::Help ||
                           parsed.command->action == CommandAction::LiftGammaLimit))
        return bad("请求格式不对");
    // A refusal by the parser goes back unchanged, with its own text.
    return parsed;
}

// The status must be a single digit, since decode_reply reads exactly one character before the
// line break. The text may contain line breaks of its own.
std::string encode_reply(const CommandReply& reply) {
    return std::to_string(reply.status) + "\n" + reply.text;
}

std::optional<CommandReply> decode_reply(std::string_view bytes) {
    // The length is tested before bytes[1] is read. "1\nabc" gives status 1 and the text "abc";
    // "0\n" is a valid reply with empty text.
    if (bytes.size() > MAX_REPLY_BYTES || bytes.size() < 2 || bytes[1] != '\n') return std::nullopt;
    if (bytes[0] < '0' || bytes[0] > '9' || !valid_utf8(bytes)) return std::nullopt;
    return CommandReply{bytes[0] - '0', std::string(bytes.substr(2))};
}

}  // namespace lumivane

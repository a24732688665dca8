// The command line: every form it takes and every refusal, as a table; the wire form a request
// and a reply travel in, and the receiving side's checks of it.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/actions/action_table.h"
#include "app/remote/command_line.h"

namespace lumivane {
namespace {

using A = CommandAction;
using T = CommandTarget;

Command cmd(A action, std::string profile = {}, T target = T::Selected, int monitor = 0,
            bool hidden = false) {
    return Command{action, std::move(profile), target, monitor, hidden, {}, 0, {}};
}
// A step of `units` ten-thousandths.
Command step(std::string setting, int units, T target = T::Selected, int monitor = 0) {
    return Command{A::Step, {}, target, monitor, false, std::move(setting), units, {}};
}
Command action(std::string name) {
    return Command{A::RunAction, {}, T::Selected, 0, false, {}, 0, std::move(name)};
}

struct Accepted {
    std::vector<std::string> args;
    Command command;
};

const std::string LONGEST(MAX_PROFILE_NAME_CHARS, 'x');
// 1024 characters of three bytes each.
std::string longest_chinese() {
    std::string s;
    for (std::size_t i = 0; i < MAX_PROFILE_NAME_CHARS; ++i) s += "夜";
    return s;
}

const Accepted ACCEPTED[] = {
    {{}, cmd(A::Start)},
    {{"--apply", "A"}, cmd(A::Apply, "A")},
    {{"--apply=A"}, cmd(A::Apply, "A")},
    {{"--apply", "夜间 模式"}, cmd(A::Apply, "夜间 模式")},
    // A name may look like an option when it is given after '='.
    {{"--apply=--list"}, cmd(A::Apply, "--list")},
    {{"--apply=--all", "--all"}, cmd(A::Apply, "--all", T::All)},
    {{"--apply", "-x"}, cmd(A::Apply, "-x")},
    {{"--apply", "a=b"}, cmd(A::Apply, "a=b")},
    {{"--apply", "A", "--monitor", "2"}, cmd(A::Apply, "A", T::Monitor, 2)},
    {{"--monitor=2", "--apply", "A"}, cmd(A::Apply, "A", T::Monitor, 2)},
    {{"--apply", "A", "--all"}, cmd(A::Apply, "A", T::All)},
    {{"--apply", "A", "--hidden"}, cmd(A::Apply, "A", T::Selected, 0, true)},
    {{"--apply", LONGEST}, cmd(A::Apply, LONGEST)},
    {{"--apply", longest_chinese()}, cmd(A::Apply, longest_chinese())},
    {{"--reset"}, cmd(A::Reset)},
    {{"--reset", "--all"}, cmd(A::Reset, "", T::All)},
    {{"--list"}, cmd(A::List)},
    {{"--show"}, cmd(A::Show)},
    {{"--hidden"}, cmd(A::Hidden, "", T::Selected, 0, true)},
    {{"--quit"}, cmd(A::Quit)},
    {{"--help"}, cmd(A::Help)},
    {{"--autostart"}, cmd(A::Autostart)},
    {{"--lift-gamma-limit"}, cmd(A::LiftGammaLimit)},
    {{"--apply", "A", "--monitor", "64"}, cmd(A::Apply, "A", T::Monitor, 64)},
    {{"--step", "brightness", "+0.05"}, step("brightness", 500)},
    {{"--step", "contrast", "-0.05"}, step("contrast", -500)},
    {{"--step", "gamma", "0.1"}, step("gamma", 1000)},
    {{"--step=gamma", "-1"}, step("gamma", -10000)},
    {{"--step", "brightness", "+5"}, step("brightness", 50000)},
    {{"--step", "brightness", "-5.0000"}, step("brightness", -50000)},
    {{"--step", "brightness", "+0.0001"}, step("brightness", 1)},
    {{"--step", "brightness", "-0.125"}, step("brightness", -1250)},
    {{"--step", "brightness", "+0.05", "--monitor", "3"}, step("brightness", 500, T::Monitor, 3)},
    {{"--all", "--step", "contrast", "+1.5"}, step("contrast", 15000, T::All)},
    {{"--action", "reset_all"}, action("reset_all")},
    {{"--action=next_profile"}, action("next_profile")},
    {{"--action", "previous_profile"}, action("previous_profile")},
    {{"--action", "reset"}, action("reset")},
    {{"--action", "gamma_down"}, action("gamma_down")},
};

TEST(CommandLine, AcceptsEveryFormAndItsCanonicalArgumentsParseBackTheSame) {
    for (const auto& c : ACCEPTED) {
        SCOPED_TRACE(::testing::PrintToString(c.args).substr(0, 80));
        const ParsedCommand parsed = parse_command_line(c.args);
        ASSERT_TRUE(parsed.command.has_value()) << parsed.error;
        EXPECT_EQ(*parsed.command, c.command);
        EXPECT_TRUE(parsed.error.empty());
        const ParsedCommand again = parse_command_line(command_arguments(*parsed.command));
        ASSERT_TRUE(again.command.has_value()) << again.error;
        EXPECT_EQ(*again.command, c.command);
    }
}

// A step travels as its sign and digits, nothing lost or added, and goes with the action key of
// its direction (its slider, range and indicator word).
TEST(CommandLine, AStepsCanonicalFormAndItsAction) {
    struct Case {
        Command command;
        std::vector<std::string> args;
        std::string action;
    };
    const Case cases[] = {
        {step("brightness", 500), {"--step", "brightness", "+0.05"}, "brightness_up"},
        {step("contrast", -1250), {"--step", "contrast", "-0.125"}, "contrast_down"},
        {step("gamma", 10000, T::All), {"--step", "gamma", "+1", "--all"}, "gamma_up"},
        {step("gamma", -1, T::Monitor, 2), {"--step", "gamma", "-0.0001", "--monitor", "2"}, "gamma_down"},
        {step("brightness", 12345), {"--step", "brightness", "+1.2345"}, "brightness_up"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.action);
        EXPECT_EQ(command_arguments(c.command), c.args);
        EXPECT_EQ(step_action_name(c.command.setting, c.command.step), c.action);
        ASSERT_NE(find_action(c.action), nullptr);
        EXPECT_EQ(find_action(c.action)->kind, ActionKind::Step);
    }
    EXPECT_EQ(step_action_name("hue", 1), "");
    EXPECT_EQ(command_arguments(action("reset_all")), (std::vector<std::string>{"--action", "reset_all"}));
}

struct Refused {
    std::vector<std::string> args;
    std::string reason;  // a part of the error text
};

const Refused REFUSED[] = {
    {{"--apply"}, "--apply 需要一个方案名称"},
    {{"--apply", ""}, "方案名称不能为空"},
    {{"--apply="}, "方案名称不能为空"},
    {{"--apply", "  \t"}, "方案名称不能为空"},
    {{"--apply", std::string(MAX_PROFILE_NAME_CHARS + 1, 'x')}, "方案名称过长"},
    {{"--apply", std::string(10000, 'x')}, "方案名称过长（最多 1024 个字符）"},
    {{"--apply", "\xff"}, "方案名称不是有效的 UTF-8 文本"},
    {{"--apply",
      "a\xc0\xaf"
      "b"},
     "不是有效的 UTF-8"},                                   // an overlong '/'
    {{"--apply", "\xed\xa0\x80"}, "不是有效的 UTF-8"},      // a surrogate
    {{"--apply", "\xf4\x90\x80\x80"}, "不是有效的 UTF-8"},  // above U+10FFFF
    {{"--apply", "\xe5\xa4"}, "不是有效的 UTF-8"},          // cut short
    {{"--list\xff"}, "参数不是有效的 UTF-8 文本"},
    {{"--apply", "A", "--apply", "B"}, "选项 --apply 重复出现"},
    {{"--apply=A", "--apply", "B"}, "选项 --apply 重复出现"},
    {{"--list", "--list"}, "选项 --list 重复出现"},
    {{"--reset", "--all", "--all"}, "选项 --all 重复出现"},
    {{"--apply", "A", "--monitor", "1", "--monitor", "2"}, "选项 --monitor 重复出现"},
    {{"--hidden", "--hidden"}, "选项 --hidden 重复出现"},
    {{"--frobnicate"}, "未知选项：--frobnicate"},
    {{"--lift-gamma-limit", "--quit"}, "不能同时使用"},
    {{"--lift-gamma-limit", "--all"}, "--all 只能与 --apply、--reset 或 --step 一起使用"},
    {{"--lift-gamma-limit=1"}, "不带值"},
    {{"-a", "A"}, "未知选项：-a（用 lumivane --help 查看用法）"},
    {{"-h"}, "未知选项：-h（用 lumivane --help 查看用法）"},
    {{"--list", "-h"}, "未知选项：-h"},
    {{"-"}, "多余的参数：-"},
    // The name was forgotten: the next option is not taken as one.
    {{"--apply", "--all"}, "--apply 需要一个方案名称，--all 是选项"},
    {{"--apply", "--monitor", "2"}, "--apply 需要一个方案名称，--monitor 是选项"},
    {{"--apply", "--list"}, "（以 -- 开头的名称写作 --apply=名称）"},
    {{"--apply", "--"}, "--apply 需要一个方案名称"},
    {{"A"}, "多余的参数：A"},
    {{"--list", "extra"}, "多余的参数：extra"},
    {{"--list", "--quit"}, "选项 --list 和 --quit 不能同时使用"},
    {{"--apply", "A", "--reset"}, "选项 --apply 和 --reset 不能同时使用"},
    {{"--apply", "A", "--monitor"}, "--monitor 需要一个显示器编号"},
    {{"--apply", "A", "--monitor", "0"}, "显示器编号无效：0"},
    {{"--apply", "A", "--monitor", "65"}, "显示器编号无效：65"},
    {{"--apply", "A", "--monitor", "-1"}, "显示器编号无效：-1"},
    {{"--apply", "A", "--monitor", "two"}, "显示器编号无效：two"},
    {{"--apply", "A", "--monitor", "2x"}, "显示器编号无效"},
    {{"--apply", "A", "--monitor", "99999999999999999999"}, "显示器编号无效"},
    {{"--apply", "A", "--monitor", "2", "--all"}, "--monitor 和 --all 不能同时使用"},
    {{"--reset", "--monitor", "2"}, "--monitor 只能与 --apply 或 --step 一起使用"},
    {{"--monitor", "2"}, "--monitor 只能与 --apply 或 --step 一起使用"},
    {{"--list", "--all"}, "--all 只能与 --apply、--reset 或 --step 一起使用"},
    {{"--step"}, "--step 需要一个设置名称和一个步长"},
    {{"--step", "brightness"}, "--step 需要一个设置名称和一个步长"},
    {{"--step", "hue", "+0.05"}, "未知的设置：hue"},
    {{"--step", "gamma_r", "+0.05"}, "未知的设置：gamma_r"},
    {{"--step", "brightness", "0"}, "步长不能为 0"},
    {{"--step", "brightness", "-0.0000"}, "步长不能为 0"},
    {{"--step", "brightness", "+5.0001"}, "步长过大"},
    {{"--step", "brightness", "-99"}, "步长过大"},
    {{"--step", "brightness", "+100"}, "步长无效：+100"},
    {{"--step", "brightness", "+0.00001"}, "步长无效"},
    {{"--step", "brightness", "up"}, "步长无效：up"},
    {{"--step", "brightness", "+.5"}, "步长无效"},
    {{"--step", "brightness", "1."}, "步长无效"},
    {{"--step", "brightness", "+-1"}, "步长无效"},
    {{"--step", "brightness", "1e-2"}, "步长无效"},
    {{"--step", "brightness", " 0.05"}, "步长无效"},
    {{"--step", "brightness", "+0.05", "--action", "reset"}, "--step 和 --action 不能同时使用"},
    {{"--step", "brightness", "+0.05", "--hidden"}, "--hidden 只能单独使用或与 --apply 一起使用"},
    {{"--action"}, "--action 需要一个动作名称"},
    {{"--action", "panic"}, "未知的动作：panic"},
    {{"--action", "Reset_All"}, "未知的动作：Reset_All"},
    {{"--action", "reset_all", "--all"}, "--all 只能与 --apply、--reset 或 --step 一起使用"},
    {{"--action", "reset", "--monitor", "2"}, "--monitor 只能与 --apply 或 --step 一起使用"},
    {{"--action=reset", "--apply", "A"}, "--action 和 --apply 不能同时使用"},
    {{"--quit", "--hidden"}, "--hidden 只能单独使用或与 --apply 一起使用"},
    {{"--list=yes"}, "选项 --list 不带值"},
    {{"--all=1", "--reset"}, "选项 --all 不带值"},
};

TEST(CommandLine, RefusesBadInputWithOneClearLine) {
    for (const auto& c : REFUSED) {
        SCOPED_TRACE(::testing::PrintToString(c.args).substr(0, 80));
        const ParsedCommand parsed = parse_command_line(c.args);
        EXPECT_FALSE(parsed.command.has_value());
        EXPECT_NE(parsed.error.find(c.reason), std::string::npos) << parsed.error;
        EXPECT_EQ(parsed.error.find('\n'), std::string::npos) << "one line";
        EXPECT_TRUE(valid_utf8(parsed.error)) << "the reason is printable text";
        EXPECT_LT(utf8_length(parsed.error), 120u) << "a long name is not echoed whole";
    }
}

TEST(CommandLine, ListedNamesAreOneLineEachAndTellEveryNameApart) {
    struct Case {
        std::string name;
        std::string shown;
    };
    const Case cases[] = {
        {"夜间模式", "夜间模式"},
        {"late night game", "late night game"},
        {"a\nb", "a\\nb"},
        {"a\tb\r", "a\\tb\\r"},
        {"\x1b[31mred", "\\x1b[31mred"},
        {std::string("nul\0x", 5), "nul\\x00x"},
        {"del\x7f", "del\\x7f"},
        // A backslash is escaped itself: the name "a\n" (four characters) is not the one above.
        {"a\\nb", "a\\\\nb"},
        {"\\", "\\\\"},
        // C1 controls, line and paragraph separators and direction overrides: they move or
        // break the line around them.
        {"x\xc2\x9by", "x\\u009by"},
        {"x\xe2\x80\xa8y", "x\\u2028y"},
        {"abc\xe2\x80\xae"
         "def",
         "abc\\u202edef"},
        // Other characters beyond ASCII stay as they are.
        {"\xc2\xa0é🌙", "\xc2\xa0é🌙"},
        {"[exec touch pwned] $x {", "[exec touch pwned] $x {"},
        {"", ""},
        // Never written as such, but never passed on raw either.
        {"bad\xff", "bad\\xff"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.name));
        const std::string shown = listed_name(c.name);
        EXPECT_EQ(shown, c.shown);
        EXPECT_TRUE(valid_utf8(shown));
        for (char ch : shown) {
            const auto byte = static_cast<unsigned char>(ch);
            EXPECT_FALSE(byte < 0x20 || byte == 0x7F) << "a control byte printed raw";
        }
    }
}

TEST(CommandLine, HelpNamesEveryOption) {
    const std::string help = help_text();
    for (const char* option :
         {"--apply", "--monitor", "--all", "--reset", "--list", "--show", "--hidden", "--quit", "--help",
          "--autostart", "--lift-gamma-limit", "--step", "--action", "brightness", "contrast", "gamma"})
        EXPECT_NE(help.find(option), std::string::npos) << option;
    // Every action a key can be bound to can be asked for by its stored name.
    for (const auto& a : ACTIONS) EXPECT_NE(help.find(a.name), std::string::npos) << a.name;
    EXPECT_TRUE(valid_utf8(help));
}

TEST(CommandLine, Utf8Check) {
    struct Case {
        std::string text;
        bool valid;
        std::size_t length;
    };
    const Case cases[] = {
        {"", true, 0},
        {"abc", true, 3},
        {"显示器", true, 3},
        {"\xf0\x9f\x8c\x99", true, 1},
        {"\xc2\x80", true, 1},
        {"\xc1\xbf", false, 0},
        {"\x80", false, 0},
        {"\xe0\x80\x80", false, 0},
        {"\xf8\x88\x80\x80\x80", false, 0},
        {"\xef\xbf\xbf", true, 1},
        {"a\xc3", false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.text));
        EXPECT_EQ(valid_utf8(c.text), c.valid);
        if (c.valid) {
            EXPECT_EQ(utf8_length(c.text), c.length);
        }
    }
}

TEST(CommandLine, RequestsTravelInTheirCanonicalFormAndTheReceiverChecksThemAgain) {
    for (const auto& c : ACCEPTED) {
        if (c.command.action == A::Help || c.command.action == A::LiftGammaLimit) continue;
        SCOPED_TRACE(::testing::PrintToString(c.args).substr(0, 80));
        const ParsedCommand decoded = decode_request(encode_request(c.command));
        ASSERT_TRUE(decoded.command.has_value()) << decoded.error;
        EXPECT_EQ(*decoded.command, c.command);
    }
    const std::string tag = encode_request(Command{}).substr(0, encode_request(Command{}).size() - 1);
    const auto with = [&](const std::vector<std::string>& args) {
        std::string bytes = tag;
        bytes.push_back('\0');
        for (const auto& a : args) bytes += a + std::string(1, '\0');
        return bytes;
    };
    struct Bad {
        const char* what;
        std::string bytes;
    };
    const Bad bad[] = {
        {"empty", ""},
        {"no tag", std::string("--list") + '\0'},
        {"another tag", std::string("lumivane-command-2") + '\0' + "--list" + '\0'},
        {"not ended by a zero byte", with({"--list"}).substr(0, with({"--list"}).size() - 1)},
        {"too long", with({"--apply", std::string(20000, 'x')})},
        {"a long name", with({"--apply", std::string(5000, 'x')})},
        {"invalid UTF-8", with({"--apply", "\xff\xfe"})},
        {"an option twice", with({"--list", "--list"})},
        {"unknown option", with({"--format-disk"})},
        {"help is the sender's", with({"--help"})},
        {"the limit is lifted by an elevated run, not by a request", with({"--lift-gamma-limit"})},
        {"an empty name", with({"--apply", ""})},
        {"a step without its change", with({"--step", "brightness"})},
        {"a step of nothing", with({"--step", "brightness", "+0"})},
        {"an unknown action", with({"--action", "format_disk"})},
    };
    for (const auto& b : bad) {
        SCOPED_TRACE(b.what);
        const ParsedCommand decoded = decode_request(b.bytes);
        EXPECT_FALSE(decoded.command.has_value());
        EXPECT_FALSE(decoded.error.empty());
    }
}

TEST(CommandLine, RepliesDecodeOnlyWhenWellFormed) {
    for (const CommandReply& r : {CommandReply{0, "A\nB\n"}, CommandReply{1, "没有名为 'NOPE' 的方案"},
                                  CommandReply{2, ""}, CommandReply{0, ""}}) {
        const auto decoded = decode_reply(encode_reply(r));
        ASSERT_TRUE(decoded.has_value());
        EXPECT_EQ(*decoded, r);
    }
    for (const std::string& bad :
         {std::string(), std::string("0"), std::string("x\nabc"), std::string("10\nA"),
          std::string("1\n\xff"), std::string("0\n") + std::string(2 * 1024 * 1024, 'a')})
        EXPECT_FALSE(decode_reply(bad).has_value()) << bad.substr(0, 10);
}

}  // namespace
}  // namespace lumivane

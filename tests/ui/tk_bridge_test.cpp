// The Tk bridge on a private Xvfb: words stay data, errors carry Tcl's message, callbacks and
// variables, timers, posting from other threads, the message-box seam and signal watching.

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <filesystem>
#include <thread>
#include <unistd.h>

#include <tcl.h>

#include "pump.h"
#include "fakes/scripted_message_boxes.h"
#include "tk/message_box.h"
#include "tk/quit_watch.h"
#include "tk/tk.h"

namespace lumivane {
namespace {

using testing::pump_for;
using testing::pump_until;

class TkBridge : public ::testing::Test {
protected:
    void SetUp() override {
        tk = std::make_unique<tk::Interp>();
        tk->set_background_error_handler([this](const std::string& m) { background.push_back(m); });
        dir = std::filesystem::temp_directory_path() /
              ("lumivane-bridge-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir);
    }
    void TearDown() override {
        tk.reset();
        std::filesystem::remove_all(dir);
    }

    std::unique_ptr<tk::Interp> tk;
    std::vector<std::string> background;
    std::filesystem::path dir;
};

// Texts that would run or break something if they were ever pasted into a script.
std::vector<std::string> hostile_texts(const std::filesystem::path& marker) {
    return {"[exec touch " + marker.string() + "]",
            "{",
            "}",
            "$tcl_version",
            "a\\",
            "\"quoted\" [list x]",
            "; exec touch " + marker.string(),
            "方案 🎮 {[$x]}"};
}

TEST_F(TkBridge, HostileTextsTravelAsPlainWordsEverywhere) {
    auto marker = dir / "pwned";
    tk::Widget root(*tk, ".");
    for (const auto& text : hostile_texts(marker)) {
        SCOPED_TRACE(text);
        // As an option value of a widget.
        auto label = tk->widget(root, "label", "l", "-text", text);
        EXPECT_EQ(label.cget("-text"), text);
        // As a window title.
        tk->call("wm", "title", ".", text);
        EXPECT_EQ(tk->call("wm", "title", ".").str(), text);
        // Through a variable, from C++ and back from Tcl.
        tk::StringVar v(*tk, text);
        EXPECT_EQ(v.get(), text);
        EXPECT_EQ(tk->call("set", v.name()).str(), text);
        // As an argument of a registered command, and as its result.
        std::string seen;
        auto cmd = tk->result_command([&](const tk::Args& a) {
            seen = a.at(0);
            return tk::Obj(a.at(0));
        });
        EXPECT_EQ(tk->call(cmd, text).str(), text);
        EXPECT_EQ(seen, text);
        // In a list.
        auto list = tk::Obj(std::vector<std::string>{text, "x"});
        EXPECT_EQ(list.to_list(), (std::vector<std::string>{text, "x"}));
        // Shown by a widget through -textvariable.
        label.call("configure", "-textvariable", v.name());
        EXPECT_EQ(label.cget("-text"), text);
        // As a binding's %-field: Tk substitutes it as one word.
        tk::Args got;
        label.pack();
        tk->update();
        tk->bind(label.path(), "<<Probe>>", "%d %W", [&](const tk::Args& a) { got = a; });
        tk->call("event", "generate", label.path(), "<<Probe>>", "-data", text);
        EXPECT_EQ(got, (tk::Args{text, label.path()}));
    }
    pump_for(*tk, 50);
    EXPECT_FALSE(std::filesystem::exists(marker));
    EXPECT_TRUE(background.empty());
}

TEST_F(TkBridge, TextRebuiltByTclComesBackAsPlainUtf8) {
    // Tcl rebuilds a string from its characters after character-wise work (an entry, string
    // range); it then writes an emoji as two encoded surrogates, which must not leak out.
    const std::string text = "夜间 😀🎮 a";
    tk::Widget root(*tk, ".");
    tk::StringVar v(*tk);
    auto entry = tk->widget(root, "entry", "e", "-textvariable", v.name());
    entry.call("insert", 0, text);
    EXPECT_EQ(entry.call("get").str(), text);
    EXPECT_EQ(v.get(), text);
    EXPECT_EQ(tk->call("string", "range", text, 0, "end").str(), text);
    std::string seen;
    auto cmd = tk->command([&](const tk::Args& a) { seen = a.at(0); });
    tk->call("eval", tk::Obj::list({tk::Obj(cmd), tk->call("string", "range", text, 0, "end")}));
    EXPECT_EQ(seen, text);

    EXPECT_EQ(tk::utf8_from_tcl("a\xed\xa0\xbd\xed\xb8\x80z"), "a😀z");
    EXPECT_EQ(tk::utf8_from_tcl(std::string("x\xc0\x80y")), std::string("x\0y", 3));
    EXPECT_EQ(tk::utf8_from_tcl("中文 😀 plain"), "中文 😀 plain");
}

TEST_F(TkBridge, TclErrorsBecomeExceptionsWithTheTclMessage) {
    try {
        tk->call("no_such_command", "x");
        FAIL() << "no exception";
    } catch (const tk::TclError& e) {
        EXPECT_STREQ(e.what(), "invalid command name \"no_such_command\"");
    }
    EXPECT_THROW(tk->call("label", ".x", "-nosuchoption", "1"), tk::TclError);
    // The interpreter stays usable and its result clean afterwards.
    EXPECT_EQ(tk->call("string", "length", "abc").to_int(), 3);
    EXPECT_THROW(tk::Obj("abc").to_int(), tk::TclError);
    EXPECT_THROW(tk::Obj("maybe").to_bool(), tk::TclError);
}

TEST_F(TkBridge, ExceptionInACallbackBecomesTheCallersTclError) {
    auto cmd = tk->command([](const tk::Args&) { throw std::runtime_error("boom in C++"); });
    try {
        tk->call(cmd);
        FAIL() << "no exception";
    } catch (const tk::TclError& e) {
        EXPECT_STREQ(e.what(), "boom in C++");
    }
}

TEST_F(TkBridge, BindingPassesPercentFieldsAsWordsAndReportsErrorsInTheBackground) {
    tk::Widget root(*tk, ".");
    auto frame = tk->widget(root, "frame", "f", "-width", 100, "-height", 50);
    frame.pack();
    tk->update();
    std::vector<tk::Args> got;
    tk->bind(frame.path(), "<Button-1>", "%x %y %W", [&](const tk::Args& a) { got.push_back(a); });
    tk->call("event", "generate", frame.path(), "<Button-1>", "-x", 7, "-y", 9);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], (tk::Args{"7", "9", frame.path()}));

    // Appended bindings run after the first; a breaking one stops the class binding.
    int appended = 0;
    tk->bind(
        frame.path(), "<Button-1>", "", [&](const tk::Args&) { ++appended; }, true);
    tk->call("event", "generate", frame.path(), "<Button-1>", "-x", 1, "-y", 1);
    EXPECT_EQ(got.size(), 2u);
    EXPECT_EQ(appended, 1);

    int class_runs = 0;
    tk->bind("Frame", "<Button-3>", "", [&](const tk::Args&) { ++class_runs; });
    tk->bind_breaking(frame.path(), "<Button-3>", "", [](const tk::Args&) { return true; });
    tk->call("event", "generate", frame.path(), "<Button-3>");
    EXPECT_EQ(class_runs, 0);

    tk->bind(frame.path(), "<Button-2>", "",
             [](const tk::Args&) { throw std::runtime_error("bad handler"); });
    tk->call("event", "generate", frame.path(), "<Button-2>");
    pump_until(*tk, [&] { return !background.empty(); });
    ASSERT_EQ(background.size(), 1u);
    EXPECT_EQ(background[0], "bad handler");

    EXPECT_THROW(tk->bind(frame.path(), "<Button-1>", "%x; exec ls", [](const tk::Args&) {}),
                 std::invalid_argument);

    // A binding that Tk refuses leaves no command behind.
    const auto commands = tk->call("info", "commands", "::lumivane::*").to_list();
    EXPECT_THROW(tk->bind(".nosuch", "<Button-1>", "", [](const tk::Args&) {}), tk::TclError);
    EXPECT_THROW(tk->bind_breaking(frame.path(), "<NoSuchEvent>", "", [](const tk::Args&) { return true; }),
                 tk::TclError);
    EXPECT_EQ(tk->call("info", "commands", "::lumivane::*").to_list(), commands);
}

TEST_F(TkBridge, VariablesTraceEveryWriteFromEitherSide) {
    tk::StringVar s(*tk, "a");
    std::vector<std::string> writes;
    int id = s.trace_write([&] { writes.push_back(s.get()); });
    s.set("b");
    tk->call("set", s.name(), "c");
    // A widget writing through -textvariable counts as well.
    tk::Widget root(*tk, ".");
    auto entry = tk->widget(root, "entry", "e", "-textvariable", s.name());
    entry.call("insert", "end", "d");
    EXPECT_EQ(writes, (std::vector<std::string>{"b", "c", "cd"}));
    s.untrace(id);
    s.set("e");
    EXPECT_EQ(writes.size(), 3u);

    tk::BoolVar b(*tk, true);
    EXPECT_TRUE(b.get());
    tk->call("set", b.name(), "no");
    EXPECT_FALSE(b.get());
    auto check = tk->widget(root, "checkbutton", "c", "-variable", b.name());
    check.call("invoke");
    EXPECT_TRUE(b.get());

    // A throwing trace fails the write that caused it, with the message.
    s.trace_write([] { throw std::runtime_error("no writes"); });
    try {
        tk->call("set", s.name(), "f");
        FAIL();
    } catch (const tk::TclError& e) {
        EXPECT_NE(std::string(e.what()).find("no writes"), std::string::npos) << e.what();
    }

    // Moving keeps the variable and its traces; destroying unsets it.
    std::string name = b.name();
    {
        tk::BoolVar moved = std::move(b);
        EXPECT_EQ(moved.name(), name);
        EXPECT_TRUE(tk->call("info", "exists", name).to_bool());
    }
    EXPECT_FALSE(tk->call("info", "exists", name).to_bool());
}

TEST_F(TkBridge, AfterRunsOnceAndCanBeCancelled) {
    int a = 0, b = 0;
    tk->after(20, [&] { ++a; });
    auto id = tk->after(20, [&] { ++b; });
    tk->after_cancel(id);
    EXPECT_TRUE(pump_until(*tk, [&] { return a == 1; }));
    pump_for(*tk, 60);
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 0);
}

TEST_F(TkBridge, WaitWindowReturnsWhenTheWindowIsDestroyed) {
    tk->call("toplevel", ".dlg");
    bool posted_ran_during_wait = false;
    tk->post([&] { posted_ran_during_wait = true; });
    tk->after(50, [&] { tk->call("destroy", ".dlg"); });
    tk->wait_window(".dlg");
    EXPECT_FALSE(tk->exists(".dlg"));
    EXPECT_TRUE(posted_ran_during_wait);
}

TEST_F(TkBridge, WorkPostedFromOtherThreadsRunsOnTheUiThreadInOrder) {
    const auto ui = std::this_thread::get_id();
    std::vector<int> seen_a, seen_b;
    std::atomic<int> off_thread{0};
    auto poster = tk->poster();
    auto producer = [&](std::vector<int>& seen) {
        for (int i = 0; i < 200; ++i) {
            poster.post([&, i] {
                if (std::this_thread::get_id() != ui) ++off_thread;
                seen.push_back(i);
            });
        }
    };
    std::thread t1(producer, std::ref(seen_a));
    std::thread t2(producer, std::ref(seen_b));
    t1.join();
    t2.join();
    // An idle-only pass does not run posted work, as with "after 0".
    tk->update_idletasks();
    EXPECT_TRUE(seen_a.empty() && seen_b.empty());
    ASSERT_TRUE(pump_until(*tk, [&] { return seen_a.size() == 200 && seen_b.size() == 200; }));
    for (int i = 0; i < 200; ++i) {
        EXPECT_EQ(seen_a[static_cast<std::size_t>(i)], i);
        EXPECT_EQ(seen_b[static_cast<std::size_t>(i)], i);
    }
    EXPECT_EQ(off_thread.load(), 0);
}

TEST_F(TkBridge, AKeptFontServesWidgetsAndGoesWithTheWindowEitherWay) {
    const tk::Obj description = tk::Obj::list({"Microsoft YaHei UI", 9, "bold"});
    tk->keep_font(description);
    // Widgets come and go over it; it stays the font they were given.
    for (int i = 0; i < 3; ++i) {
        const std::string path = ".l" + std::to_string(i);
        tk->call("label", path, "-font", description, "-text", "方案");
        EXPECT_EQ(tk->call(path, "cget", "-font").str(), "{Microsoft YaHei UI} 9 bold");
        EXPECT_EQ(tk->call("font", "actual", tk->call(path, "cget", "-font"), "-weight").str(), "bold");
        tk->call("destroy", path);
    }
    // A description Tk cannot read is an error, and nothing is kept for it.
    EXPECT_THROW(tk->keep_font(tk::Obj::list({"Microsoft YaHei UI", "nine"})), tk::TclError);
    // Released when the main window is destroyed (the sanitizer sees leaks and double frees) ...
    tk->call("destroy", ".");
    EXPECT_THROW(tk->keep_font(description), tk::TclError);
    tk.reset();
    // ... and when the interpreter goes while the window still exists.
    tk = std::make_unique<tk::Interp>();
    tk->keep_font(description);
    tk->keep_font(tk::Obj::list({"Consolas", 10}));
    tk.reset();
}

TEST_F(TkBridge, PostingAfterTheWindowOrInterpreterIsGoneIsHarmless) {
    int ran = 0;
    auto poster = tk->poster();
    // Queued, then the main window goes: dropped.
    poster.post([&] { ++ran; });
    tk->call("destroy", ".");
    EXPECT_FALSE(tk->main_window_exists());
    EXPECT_FALSE(tk->exists("."));
    pump_for(*tk, 30);
    EXPECT_EQ(ran, 0);
    // Queued, then the interpreter goes: dropped and freed (the sanitizer sees leaks).
    poster.post([&] { ++ran; });
    tk.reset();
    // Afterwards: refused at once, from any thread.
    bool accepted = true;
    std::thread t([&] { accepted = poster.post([&] { ++ran; }); });
    t.join();
    EXPECT_FALSE(accepted);
    for (int i = 0; i < 20; ++i) Tcl_DoOneEvent(TCL_ALL_EVENTS | TCL_DONT_WAIT);
    EXPECT_EQ(ran, 0);
}

TEST_F(TkBridge, ScriptedMessageBoxesRecordAndAnswer) {
    fake::ScriptedMessageBoxes boxes;
    boxes.answers = {true, false};
    boxes.show_warning("T", "w");
    EXPECT_TRUE(boxes.ask_yes_no("T", "q1"));
    EXPECT_FALSE(boxes.ask_yes_no("T", "q2"));
    boxes.default_answer = true;
    EXPECT_TRUE(boxes.ask_yes_no("T", "q3"));
    boxes.show_error("E", "e");
    ASSERT_EQ(boxes.shown.size(), 5u);
    EXPECT_EQ(boxes.of_kind(fake::ScriptedMessageBoxes::Kind::question).size(), 3u);
    EXPECT_EQ(boxes.shown[4].title, "E");
    EXPECT_EQ(boxes.shown[4].message, "e");
}

TEST_F(TkBridge, RealMessageBoxShowsTitleAndTextAsGivenAndReturnsTheAnswer) {
    auto marker = dir / "pwned";
    const std::string title = "Tobrin提示 [exec touch " + marker.string() + "]";
    const std::string text = "快捷键 {F5} $x \\ [exec touch " + marker.string() + "]";
    tk::TkMessageBoxes boxes(*tk);
    std::string shown_title, shown_text;
    // Answer the box from inside its own nested event loop, as a user would.
    std::function<void()> answer = [&] {
        if (!tk->exists(".__tk__messagebox")) {
            tk->after(20, answer);
            return;
        }
        shown_title = tk->call("wm", "title", ".__tk__messagebox").str();
        shown_text = tk->call(".__tk__messagebox.msg", "cget", "-text").str();
        tk->call(".__tk__messagebox.yes", "invoke");
    };
    tk->after(20, answer);
    EXPECT_TRUE(boxes.ask_yes_no(title, text));
    EXPECT_EQ(shown_title, title);
    EXPECT_EQ(shown_text, text);
    EXPECT_FALSE(std::filesystem::exists(marker));
}

TEST_F(TkBridge, SignalRunsTheCallbackOnTheEventLoopNotInTheHandler) {
    int runs = 0;
    {
        tk::QuitWatch watch(*tk, [&] { ++runs; });
        ::raise(SIGHUP);
        ::raise(SIGTERM);
        EXPECT_EQ(runs, 0);  // nothing ran inside the handler
        ASSERT_TRUE(pump_until(*tk, [&] { return runs >= 1; }));
        pump_for(*tk, 20);
        EXPECT_LE(runs, 2);
    }
    // The previous (default) handlers are back.
    struct sigaction sa {};
    sigaction(SIGHUP, nullptr, &sa);
    EXPECT_EQ(sa.sa_handler, SIG_DFL);
}

TEST_F(TkBridge, ASignalCallbackThatThrowsIsReportedAndNothingReachesTcl) {
    const struct {
        std::function<void()> fn;
        const char* reported;
    } cases[] = {
        {[] { throw std::runtime_error("no quit"); }, "no quit"},
        {[] { throw 42; }, "unknown error in a signal callback"},
    };
    for (const auto& k : cases) {
        background.clear();
        tk::QuitWatch watch(*tk, k.fn);
        ::raise(SIGTERM);
        ASSERT_TRUE(pump_until(*tk, [&] { return !background.empty(); })) << k.reported;
        EXPECT_EQ(background, std::vector<std::string>{k.reported});
    }
}

TEST_F(TkBridge, ABoxOpenWhenTheMainWindowIsDestroyedGivesNoAnswerAndNoError) {
    for (const bool question : {true, false}) {
        SCOPED_TRACE(question);
        tk.reset();
        tk = std::make_unique<tk::Interp>();
        tk->set_background_error_handler([this](const std::string& m) { background.push_back(m); });
        tk::TkMessageBoxes boxes(*tk);
        // The program quits (destroys the main window) while the box waits for the user.
        std::function<void()> quit = [&] {
            if (!tk->exists(".__tk__messagebox")) {
                tk->after(20, quit);
                return;
            }
            tk->call("destroy", ".");
        };
        tk->after(20, quit);
        bool answer = true;
        if (question) {
            EXPECT_NO_THROW(answer = boxes.ask_yes_no("T", "q"));
            EXPECT_FALSE(answer);
        } else {
            EXPECT_NO_THROW(boxes.show_warning("T", "w"));
        }
        EXPECT_FALSE(tk->main_window_exists());
    }
    EXPECT_TRUE(background.empty());
    // Any other Tcl error still reaches the caller.
    tk.reset();
    tk = std::make_unique<tk::Interp>();
    tk::TkMessageBoxes boxes(*tk);
    tk->call("proc", "tk_messageBox", "args", "error broken");
    EXPECT_THROW(boxes.show_warning("T", "w"), tk::TclError);
}

TEST_F(TkBridge, ScriptLibrariesShippedWithTheProgramComeFirst) {
    // The system's own libraries, copied into a program folder.
    const auto system_tcl = tk->call("info", "library").str();
    const auto system_tk = tk->call("set", "tk_library").str();
    std::filesystem::copy(system_tcl, dir / "tcl8.6", std::filesystem::copy_options::recursive);
    std::filesystem::copy(system_tk, dir / "tk8.6", std::filesystem::copy_options::recursive);
    tk.reset();
    tk::InterpOptions options;
    options.library_dir = dir;
    tk = std::make_unique<tk::Interp>(options);
    EXPECT_EQ(tk->call("info", "library").str(), (dir / "tcl8.6").string());
    EXPECT_EQ(tk->call("set", "tk_library").str(), (dir / "tk8.6").string());
    // A folder without them changes nothing.
    tk.reset();
    options.library_dir = dir / "empty";
    tk = std::make_unique<tk::Interp>(options);
    EXPECT_EQ(tk->call("info", "library").str(), system_tcl);
    tk->set_background_error_handler([this](const std::string& m) { background.push_back(m); });
}

TEST_F(TkBridge, ChildPathsAreUniqueAndValid) {
    auto a = tk->child_path(".", "card");
    auto b = tk->child_path(".", "card");
    EXPECT_NE(a, b);
    EXPECT_EQ(a.rfind(".card", 0), 0u);
    EXPECT_EQ(tk->child_path(".x", "Body").rfind(".x.wBody", 0), 0u);
}

}  // namespace
}  // namespace lumivane

// The profile card over the fake platform: the name dialog, saving in place, loading current and
// legacy records (and refusing the others), deleting with the profile's hotkeys, names that look
// like Tcl, and a configuration file that cannot be written.

#include <gtest/gtest.h>

#include <filesystem>

#include "config/config.h"
#include "panel_fixture.h"

namespace lumivane {
namespace {

using namespace testing::window_names;

// Drives the profile card through its Tk widgets over a fake platform and compares what the user
// sees, the document in memory, the configuration file and the ramps written to the displays. A
// test that needs stored profiles writes the file before start(), then sets or chooses a name,
// runs a command and reads the outcome. Saves finish on a thread of their own, so the helpers that
// read the file, the status or the warnings wait for the writer first. Commands that open a dialog
// do not return until it closes, so the steps inside it are queued on the event loop beforehand.
class Profiles : public testing::PanelFixture {
protected:
    // The option is split as a Tcl list, so a name with spaces or braces comes back as one
    // element, spelled exactly as it was stored.
    std::vector<std::string> combo_values() { return app->profile_combo().call("cget", "-values").to_list(); }
    // file_text() finishes pending saves before it reads, so a half-written document is not
    // parsed.
    ConfigDocument file_document() { return ConfigDocument::parse(file_text()); }
    // Keeps the order of the document, which the tests compare with the order of the drop-down.
    // The document must have a "profiles" member.
    std::vector<std::string> names_in(const ConfigDocument& doc) {
        std::vector<std::string> names;
        for (const auto& [k, v] : doc.at("profiles").items()) names.push_back(k);
        return names;
    }
    // Returns the warnings recorded since boxes.shown was last cleared. It does not clear them
    // itself, so a second call also counts the earlier ones.
    std::vector<std::string> warnings() {
        if (app) app->finish_saves();  // a failed save is told once the writer is done
        std::vector<std::string> out;
        for (const auto& s : boxes.of_kind(Kind::warning)) {
            EXPECT_EQ(s.title, std::string(NOTICE_TITLE));
            out.push_back(s.message);
        }
        return out;
    }
    // The buttons of the profile card, in order.
    std::vector<std::string> card_buttons() {
        // Climbs two parents from the drop-down to the row that holds it. The second widget packed
        // in that row is the frame of the buttons, so this helper depends on the packing order of
        // the card.
        const std::string row =
            tk().call("winfo", "parent", tk().call("winfo", "parent", app->profile_combo().path())).str();
        const auto parts = tk().call("pack", "slaves", row).to_list();
        return tk().call("winfo", "children", parts.at(1)).to_list();  // in creation order
    }
    GammaRamp start_ramp(const std::string& device) {
        fake::FakePlatform fresh;
        return fresh.add_display(device, "").ramp;
    }
};

// --------------------------------------------------------------------------- the card

TEST_F(Profiles, CardListsTheStoredProfilesInOrderAndShowsNone) {
    // "A" is an empty record that cannot be loaded, yet it must still be listed, after "夜间" as in
    // the file.
    write_config(R"({"profiles": {"夜间": {"brightness": 1.2, "contrast": 1.0}, "A": {}}, "hotkeys": {},
                    "last_profile": "A"})");
    auto& a = start();
    EXPECT_EQ(combo_values(), (std::vector<std::string>{"夜间", "A"}));
    // "last_profile" names A, but it is not preselected.
    EXPECT_EQ(a.profile_var().get(), "");
    // The user cannot type into a readonly drop-down, but the tests can still put any text in it
    // through profile_var().
    EXPECT_EQ(a.profile_combo().cget("-state"), "readonly");

    const auto buttons = card_buttons();
    ASSERT_EQ(buttons.size(), 5u);
    const std::pair<const char*, const char*> expected[] = {{"保存方案", "Outline.primary.TButton"},
                                                            {"加载方案", "Outline.primary.TButton"},
                                                            {"删除方案", "Outline.warning.TButton"},
                                                            {"绑定快捷键", "Outline.primary.TButton"},
                                                            {"绑定程序", "Outline.primary.TButton"}};
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(tk().call(buttons[i], "cget", "-text").str(), expected[i].first);
        EXPECT_EQ(tk().call(buttons[i], "cget", "-style").str(), expected[i].second);
    }
    auto x = [&](std::size_t b) { return tk().call("winfo", "x", buttons[b]).to_int(); };
    auto w = [&](std::size_t b) { return tk().call("winfo", "width", buttons[b]).to_int(); };
    // Equal buttons, 8 px apart, none at the outer ends.
    for (std::size_t i = 1; i < 5; ++i) {
        // winfo x counts from the common parent. A button at 0 that is 100 wide and a next one at
        // 108 give 108 - (0 + 100) = 8.
        EXPECT_EQ(x(i) - (x(i - 1) + w(i - 1)), 8) << i;
        // One pixel of difference is allowed because the width left after the four gaps need not
        // divide by five: a row of 533 leaves 501, so one button has to take the odd pixel.
        EXPECT_NEAR(w(i), w(0), 1) << i;
    }
    EXPECT_EQ(x(0), 0);
    const std::string row = tk().call("winfo", "parent", buttons[0]).str();
    EXPECT_EQ(x(4) + w(4), tk().call("winfo", "width", row).to_int());
    // None is cut: each is at least as wide as its text.
    for (const auto& b : buttons) {
        // One font is looked up for all five, including the warning-coloured button; the text is
        // measured in pixels with it and must be narrower than the button.
        const auto text_width = tk().call(
            "font", "measure", tk().call("ttk::style", "lookup", "Outline.primary.TButton", "-font"),
            tk().call(b, "cget", "-text"));
        EXPECT_GT(tk().call("winfo", "width", b).to_int(), text_width.to_int()) << b;
    }

    // Choosing an entry only sets the name; "绑定快捷键" opens the capture dialog for it.
    a.profile_combo().call("current", 1);
    // Setting the entry with "current" does not raise the event, so it is generated here as a
    // click in the list would do.
    tk().call("event", "generate", a.profile_combo().path(), "<<ComboboxSelected>>");
    const tk::Widget& bind = probe(a).profile_button(ProfilePanel::Button::BindHotkey);
    EXPECT_EQ(bind.path(), buttons[3]);
    std::string title;
    // Queued before the button is pressed, so it runs once the event loop turns, whether that
    // happens inside invoke or in the update() after it. If no dialog is up, title stays empty and
    // the check below fails.
    tk().after(0, [&] {
        if (auto* d = probe(a).hotkey_dialog()) {
            title = tk().call("wm", "title", d->path()).str();
            d->_on_cancel();
        }
    });
    tk().call(bind.path(), "invoke");
    update();
    EXPECT_EQ(title, "为 'A' 绑定快捷键");
    EXPECT_EQ(a.profile_var().get(), "A");
    EXPECT_TRUE(boxes.shown.empty());
    EXPECT_EQ(status_text(), std::string(FIRST_STATUS_TEXT));
    // Neither choosing a name nor opening the capture dialog may touch a display.
    EXPECT_TRUE(platform.display("DISPLAY1").writes.empty());
}

// --------------------------------------------------------------------------- the name dialog

TEST_F(Profiles, NameDialogLooksSitsAndBehavesAsAFreeStandingTopmostWindow) {
    auto& a = start();
    a.profile_var().set("  夜间  ");
    std::string w;
    save_with([&](ProfileNameDialog& d) {
        update();
        // The path is copied out so that the window can be looked for after the save has returned,
        // when d must no longer be used.
        w = d.path();
        EXPECT_EQ(tk().call("wm", "title", w).str(), "保存方案");
        EXPECT_EQ(tk().call("wm", "resizable", w).str(), "0 0");
        EXPECT_EQ(tk().call("wm", "transient", w).str(), "");  // no owner
        EXPECT_EQ(tk().call("grab", "current").str(), "");     // no grab
        EXPECT_EQ(tk().call("wm", "attributes", w, "-topmost").str(), "1");
        EXPECT_EQ(tk().call("winfo", "toplevel", w).str(), w);
        EXPECT_EQ(tk().call("winfo", "parent", w).str(), ".");
        EXPECT_EQ(tk().call(w, "cget", "-background").str(), palette_color("bg"));
        // The trimmed drop-down text, wholly selected, with the focus.
        EXPECT_EQ(d.name_var->get(), "夜间");
        EXPECT_EQ(tk().call(d._entry.path(), "selection", "present").str(), "1");
        EXPECT_EQ(tk().call("focus").str(), d._entry.path());
        EXPECT_EQ(d._entry.cget("-highlightbackground"), palette_color("border"));
        EXPECT_EQ(d._entry.cget("-highlightcolor"), palette_color("primary"));
        EXPECT_EQ(d.ok_button().cget("-style"), "Outline.accent.TButton");
        EXPECT_EQ(d.cancel_button().cget("-style"), "Outline.danger.TButton");
        // At least 280 x 200, centred on the main window, halves rounded down.
        const auto v = [&](const char* what, const std::string& p) {
            return tk().call("winfo", what, p).to_int();
        };
        const long long dw = v("width", w), dh = v("height", w);
        EXPECT_GE(dw, 280);
        EXPECT_GE(dh, 200);
        // The two widths are halved separately, each rounded down. With a main window 900 wide and
        // a dialog 281 wide the offset is 450 - 140 = 310, where halving the difference would give
        // 309.
        EXPECT_EQ(v("rootx", w), v("rootx", ".") + v("width", ".") / 2 - dw / 2);
        EXPECT_EQ(v("rooty", w), v("rooty", ".") + v("height", ".") / 2 - dh / 2);

        // The main window stays live: a click elsewhere takes the focus, which comes back.
        tk().call("focus", a.monitor_combo().path());
        update();
        // The focus returns from a later event and not at once, so the loop is pumped until the
        // entry has it again, for a second at most.
        EXPECT_TRUE(pump_until(
            tk(), [&] { return tk().call("focus").str() == d._entry.path(); },
            std::chrono::milliseconds(1000)));
        d._on_cancel();
    });
    EXPECT_FALSE(tk().exists(w));
    // This test writes no configuration beforehand, so a file here could only come from the
    // cancelled dialog.
    EXPECT_FALSE(std::filesystem::exists(config_path));
}

TEST_F(Profiles, NameDialogNeverSitsAtANegativePosition) {
    auto& a = start();
    // In a Tk geometry "+-450" means 450 pixels to the left of the screen's left edge, while
    // "-450" alone would count from the right edge.
    tk().call("wm", "geometry", ".", "+-450+-600");
    update();
    save_with([&](ProfileNameDialog& d) {
        update();
        // Centring alone would give a negative position as long as the main window is less than
        // 900 pixels wider and 1200 pixels taller than the dialog; the result is held at 0.
        EXPECT_EQ(tk().call("winfo", "rootx", d.path()).to_int(), 0);
        EXPECT_EQ(tk().call("winfo", "rooty", d.path()).to_int(), 0);
        d._on_cancel();
    });
    (void)a;
}

TEST_F(Profiles, CancelEscapeAndCloseChangeNothingAndWriteNothing) {
    auto& a = start();
    // The dialog is left through its button, its key binding and its protocol handler rather than
    // by calling _on_cancel. If one of them were not connected, the dialog would stay open and the
    // guard in save_with would fail the test.
    const std::function<void(ProfileNameDialog&)> ways[] = {
        [&](ProfileNameDialog& d) { tk().call(d.cancel_button().path(), "invoke"); },
        [&](ProfileNameDialog& d) { tk().call("event", "generate", d._entry.path(), "<Escape>"); },
        [&](ProfileNameDialog& d) {
            // The window manager's close request runs the protocol handler.
            tk().call(tk().call("wm", "protocol", d.path(), "WM_DELETE_WINDOW").str());
        },
    };
    for (const auto& way : ways) {
        save_with([&](ProfileNameDialog& d) {
            // A valid name is typed first, so a way out that accepted by mistake would show up in
            // the file and in the list.
            d.name_var->set("kept out");
            way(d);
        });
        EXPECT_EQ(probe(a).profile_dialog(), nullptr);
    }
    EXPECT_FALSE(std::filesystem::exists(config_path));
    EXPECT_EQ(combo_values(), std::vector<std::string>{});
    EXPECT_EQ(status_text(), std::string(FIRST_STATUS_TEXT));
    EXPECT_TRUE(boxes.shown.empty());
}

TEST_F(Profiles, BlankNameTurnsTheRingRedAndKeepsTheDialogUntilANameIsGiven) {
    auto& a = start();
    save_with([&](ProfileNameDialog& d) {
        // U+3000, the ideographic space, must count as blank just like the ASCII space and the
        // tab.
        d.name_var->set(" \t\u3000 ");
        tk().call(d.ok_button().path(), "invoke");
        update();
        // If the dialog had closed, the lines below would use a window that is gone; the assertion
        // leaves the callback before that.
        ASSERT_TRUE(d.exists());
        EXPECT_FALSE(d.result.has_value());
        // Tk draws the ring with -highlightcolor while the entry has the focus and with
        // -highlightbackground while it has not, so both must turn red for the ring to stay red
        // either way.
        EXPECT_EQ(d._entry.cget("-highlightbackground"), palette_color("danger"));
        EXPECT_EQ(d._entry.cget("-highlightcolor"), palette_color("danger"));
        EXPECT_EQ(tk().call("focus").str(), d._entry.path());
        // Blanks around a name are dropped; Return accepts from the entry.
        d.name_var->set("  白天 ");
        // The same dialog accepts now, which shows that the refusal left it fully usable.
        tk().call("event", "generate", d._entry.path(), "<Return>");
    });
    EXPECT_EQ(names_in(file_document()), std::vector<std::string>{"白天"});
    EXPECT_EQ(a.profile_var().get(), "白天");
    EXPECT_EQ(status_text(), "方案 '白天' 已保存");
    EXPECT_EQ(status_color(), palette_color("success"));
}

TEST_F(Profiles, ADialogThatFailsHalfWayLeavesNoWindowAndNoCommandBehind) {
    auto& a = start();
    // Counts the Tcl commands registered in the program's own namespace. A callback left behind by
    // the failed dialog would raise the number.
    auto commands = [&] { return tk().call("info", "commands", "::lumivane::*").to_list().size(); };
    // Taken after start(), so the commands and windows of the main window belong to the baseline.
    const auto commands_before = commands();
    const auto windows_before = tk().call("winfo", "children", ".").to_list();
    // Tk refuses to raise the dialog: its last steps, after every command and binding is made.
    tk().call("rename", "raise", "::test_real_raise");
    tk().call("proc", "raise", "args", "error refused");
    EXPECT_THROW(a._save_profile(), tk::TclError);
    tk().call("rename", "raise", "");
    tk().call("rename", "::test_real_raise", "raise");
    EXPECT_EQ(commands(), commands_before);
    EXPECT_EQ(tk().call("winfo", "children", ".").to_list(), windows_before);
    EXPECT_EQ(probe(a).profile_dialog(), nullptr);
    EXPECT_FALSE(std::filesystem::exists(config_path));
}

TEST_F(Profiles, TheOpenDialogStaysKnownThroughANestedSaveAndAFailedWait) {
    auto& a = start();
    // "保存方案" pressed again while its dialog is open: a dialog of its own, and once that one
    // is cancelled, the first one is the open dialog again.
    save_with([&](ProfileNameDialog& outer) {
        // Queued before the nested call, because that call does not return until its dialog is
        // closed; the callback runs inside its wait.
        tk().after(0, [&] {
            ASSERT_NE(probe(a).profile_dialog(), nullptr);
            EXPECT_NE(probe(a).profile_dialog(), &outer);
            probe(a).profile_dialog()->_on_cancel();
        });
        // Starts a second save from within the first dialog's callback, so two waits are nested
        // and the inner one must end first.
        a._save_profile();
        // Closing the inner dialog must bring back the pointer to the outer one. Resetting it to
        // null would lose a dialog that is still on the screen.
        EXPECT_EQ(probe(a).profile_dialog(), &outer);
        outer.name_var->set("外层");
        tk().call(outer.ok_button().path(), "invoke");
    });
    EXPECT_EQ(probe(a).profile_dialog(), nullptr);
    EXPECT_EQ(names_in(file_document()), std::vector<std::string>{"外层"});

    // A wait that fails leaves no pointer to the dialog that went with it.
    tk().call("rename", "tkwait", "::test_real_tkwait");
    // This time the failure comes from the wait itself, when the dialog already exists, so the
    // pointer must be put back while the exception passes through.
    tk().call("proc", "tkwait", "args", "error refused");
    EXPECT_THROW(a._save_profile(), tk::TclError);
    tk().call("rename", "tkwait", "");
    tk().call("rename", "::test_real_tkwait", "tkwait");
    EXPECT_EQ(probe(a).profile_dialog(), nullptr);
}

// --------------------------------------------------------------------------- saving

TEST_F(Profiles, SaveWritesTheSelectedMonitorsExactValuesAndReplacesInPlace) {
    // The record of A starts with brightness alone, so the five values found later prove that it
    // was replaced. The unrelated members are there to show that a save leaves them as they are.
    write_config(
        R"({"extra": [1, 2], "profiles": {"A": {"brightness": 1}, "B": {"brightness": 2.0, "contrast": 1.0}},
                    "hotkeys": {"f5": "A"}, "last_profile": "B"})");
    auto& a = start();
    // These need their full digits to survive the trip through text: 0.1 + 0.2 is stored as
    // 0.30000000000000004, not 0.3. A writer that rounded would fail the exact comparisons below.
    const MonitorSettings values{0.1 + 0.2, 1.0 / 3.0, 4.999999999999999, 1.0, 0.1};
    // Stored for DISPLAY2 while DISPLAY1 keeps its defaults, so a save that read the wrong monitor
    // would write 1.0 instead of these values.
    a.displays().store_settings("DISPLAY2", values);
    choose_monitor(1);
    a.profile_var().set("A");
    save_as("A");

    const ConfigDocument doc = file_document();
    EXPECT_EQ(names_in(doc), (std::vector<std::string>{"A", "B"}));
    const auto& record = doc.at("profiles").at("A");
    std::vector<std::string> keys;
    for (const auto& [k, v] : record.items()) keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"brightness", "contrast", "gamma_r", "gamma_g", "gamma_b"}));
    EXPECT_EQ(record.at("brightness").get<double>(), 0.1 + 0.2);
    EXPECT_EQ(record.at("contrast").get<double>(), 1.0 / 3.0);
    EXPECT_EQ(record.at("gamma_r").get<double>(), 4.999999999999999);
    // The rest of the document stays as it was, in its place; the hotkey still names A.
    EXPECT_EQ(doc.at("hotkeys"), ConfigDocument::parse(R"({"f5": "A"})"));
    // Saving A does not make it the last profile; the member keeps B.
    EXPECT_EQ(doc.at("last_profile"), "B");
    EXPECT_EQ(doc.begin().key(), "extra");
    // The file must match the document in memory byte for byte, not merely parse to the same
    // values.
    EXPECT_EQ(file_text(), serialize_config(a.config_data()));
    // A whole number keeps its decimal point in the file, so the value reads back as a
    // floating-point number.
    EXPECT_NE(file_text().find("\"gamma_g\": 1.0,"), std::string::npos);

    EXPECT_EQ(combo_values(), (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(a.profile_var().get(), "A");
    EXPECT_EQ(status_text(), "方案 'A' 已保存");

    // A new name goes last.
    save_as("C");
    EXPECT_EQ(names_in(file_document()), (std::vector<std::string>{"A", "B", "C"}));
    EXPECT_EQ(combo_values(), (std::vector<std::string>{"A", "B", "C"}));
    // Nothing was applied to any display.
    EXPECT_TRUE(platform.display("DISPLAY1").writes.empty());
    EXPECT_TRUE(platform.display("DISPLAY2").writes.empty());
}

TEST_F(Profiles, SaveTakesTheMonitorSelectedWhenTheDialogCloses) {
    write_config(R"({"other": true})");
    auto& a = start();
    // DISPLAY1 keeps a gamma_b of 1.0, so the 2.5 found in the file shows that the monitor was
    // read after the dialog closed and not when it opened.
    change_setting("DISPLAY2", &MonitorSettings::gamma_b, 2.5);
    save_with([&](ProfileNameDialog& d) {
        // The main window keeps answering while the dialog is open.
        choose_monitor(1);
        d.name_var->set("later");
        tk().call(d.ok_button().path(), "invoke");
    });
    const ConfigDocument doc = file_document();
    EXPECT_EQ(doc.at("profiles").at("later").at("gamma_b").get<double>(), 2.5);
    // "profiles" was missing: it is created as the last member.
    std::string last;
    // The loop overwrites the key on each round and so ends with the last member of the document.
    for (const auto& [k, v] : doc.items()) last = k;
    EXPECT_EQ(last, "profiles");
    EXPECT_EQ(a.profile_var().get(), "later");
}

// --------------------------------------------------------------------------- loading

TEST_F(Profiles, LoadAppliesCurrentAndLegacyRecordsToTheSelectedMonitor) {
    write_config(R"({"profiles": {
        "current": {"brightness": 0.5, "contrast": 1.5, "gamma_r": 2, "gamma_g": 0.25, "gamma_b": 1.0, "note": "x"},
        "partial": {"brightness": 0.8, "contrast": 1.2},
        "bright": {"brightness": 3.0, "contrast": 1.0},
        "legacy-own": {"DISPLAY1": {"brightness": 1.1}, "DISPLAY2": {"brightness": 0.4, "contrast": 0.6}},
        "legacy-first": {"OTHER": {"brightness": 0.7, "gamma_g": 3}, "ELSE": {"brightness": 0.2}}
    }})");
    auto& a = start();
    choose_monitor(1);
    // A flat record is taken as it is. "legacy-own" holds one map per display, so DISPLAY2 gets
    // its own 0.4 and 0.6 and not the 1.1 of DISPLAY1. "legacy-first" has no entry for DISPLAY2,
    // so its first entry counts: brightness 0.7, gamma_g 3.0 and 1.0 for the rest.
    const struct {
        const char* name;
        MonitorSettings expected;
    } cases[] = {
        {"current", {0.5, 1.5, 2.0, 0.25, 1.0}},
        {"partial", {0.8, 1.2, 1.0, 1.0, 1.0}},  // missing values count as 1.0
        {"legacy-own", {0.4, 0.6, 1.0, 1.0, 1.0}},
        {"legacy-first", {0.7, 1.0, 1.0, 3.0, 1.0}},
        {"bright", {3.0, 1.0, 1.0, 1.0, 1.0}},  // outside the slider: applied as stored
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        // With the file removed before each load, finding it afterwards proves that this load
        // wrote it.
        std::filesystem::remove(config_path);
        a.profile_var().set(k.name);
        a._load_profile();
        EXPECT_EQ(a.displays().settings("DISPLAY2"), k.expected);
        EXPECT_EQ(platform.display("DISPLAY2").writes.back(), compute_gamma_ramp(k.expected));
        EXPECT_EQ(status_text(), std::string("方案 '") + k.name + "' 已加载");
        // The file is written although nothing changed; the drop-down keeps its text.
        EXPECT_EQ(file_text(), serialize_config(a.config_data()));
        EXPECT_EQ(a.profile_var().get(), k.name);
    }
    // These checks rely on "bright" being the last case. The slider stops at its upper end, 2.0,
    // while the chip shows the stored 3.00 in the accent colour to tell that the value lies
    // outside.
    EXPECT_EQ(slider("brightness").get(), 2.0);
    EXPECT_EQ(chip_text("brightness"), "3.00");
    EXPECT_EQ(chip_color("brightness"), palette_color("accent"));
    EXPECT_TRUE(platform.display("DISPLAY1").writes.empty());
    EXPECT_EQ(a.displays().settings("DISPLAY1"), MonitorSettings{});
    EXPECT_TRUE(boxes.shown.empty());

    // The display takes the values whatever becomes of the ramp; a ramp refused, or accepted and
    // not put in force, is told in place of the success.
    const struct {
        const char* name;
        bool refuses;
        bool ignores;
        const char* status;
    } outcomes[] = {
        {"partial", true, false, "应用失败  DISPLAY2：显卡驱动拒绝了这组参数"},
        {"current", false, true, "应用失败  DISPLAY2：系统接受了但没有生效"},
    };
    for (const auto& o : outcomes) {
        SCOPED_TRACE(o.name);
        // Both flags are set in each round, so the refusal of the first case is switched off again
        // for the second.
        platform.display("DISPLAY2").refuses_ramps = o.refuses;
        platform.display("DISPLAY2").ignores_ramps = o.ignores;
        a.profile_var().set(o.name);
        a._load_profile();
        // Looks the expected values up by position: 1 is "partial", the refused ramp, and 0 is
        // "current", the ignored one. Reordering the cases above breaks this.
        EXPECT_EQ(a.displays().settings("DISPLAY2"), cases[o.refuses ? 1 : 0].expected);
        EXPECT_EQ(status_text(), o.status);
        EXPECT_EQ(status_color(), palette_color("danger"));
        EXPECT_EQ(file_text(), serialize_config(a.config_data()));
    }
    EXPECT_TRUE(boxes.shown.empty());
}

TEST_F(Profiles, RecordsOfNeitherFormAreRefusedAndChangeNothing) {
    // The first five records are empty or no map at all and get the "empty or damaged" message.
    // The others are maps with contents that fit neither form and get the "format not recognised"
    // one.
    const std::string text = R"({"profiles": {
        "empty": {}, "number": 5, "text": "x", "list": [1, 2], "null": null,
        "other": {"foo": 1},
        "half": {"brightness": 1.0},
        "not-numbers": {"brightness": "1.5", "contrast": 1.0},
        "bool-value": {"brightness": true, "contrast": 1.0},
        "legacy-not-map": {"DISPLAY2": {"brightness": 0.5}, "DISPLAY1": 5},
        "first-entry-not-map": {"DISPLAY1": 5, "DISPLAY2": {"brightness": 0.5}},
        "legacy-bad-value": {"DISPLAY1": {"brightness": [0.5]}}
    }})";
    write_config(text);
    auto& a = start();
    const struct {
        const char* name;
        const char* message;
    } cases[] = {
        {"empty", "方案 'empty' 为空或已损坏。"},
        {"number", "方案 'number' 为空或已损坏。"},
        {"text", "方案 'text' 为空或已损坏。"},
        {"list", "方案 'list' 为空或已损坏。"},
        {"null", "方案 'null' 为空或已损坏。"},
        {"other", "方案 'other' 的格式不识别，删除后重新保存一次。"},
        {"half", "方案 'half' 的格式不识别，删除后重新保存一次。"},
        {"not-numbers", "方案 'not-numbers' 的格式不识别，删除后重新保存一次。"},
        {"bool-value", "方案 'bool-value' 的格式不识别，删除后重新保存一次。"},
        // Legacy by its first entry, but the selected monitor's entry is no map.
        {"legacy-not-map", "方案 'legacy-not-map' 的格式不识别，删除后重新保存一次。"},
        // Not legacy at all: its first entry is no map.
        {"first-entry-not-map", "方案 'first-entry-not-map' 的格式不识别，删除后重新保存一次。"},
        {"legacy-bad-value", "方案 'legacy-bad-value' 的格式不识别，删除后重新保存一次。"},
    };
    // A value away from the default, so a refused load that fell back to 1.0 would be noticed at
    // the end.
    change_setting("DISPLAY1", &MonitorSettings::contrast, 0.9);
    // The legacy cases depend on which monitor is selected: "legacy-not-map" is refused because
    // the entry of DISPLAY1 is 5, even though the one of DISPLAY2 could be read.
    ASSERT_EQ(a._get_current_device_name(), "DISPLAY1");
    for (const auto& k : cases) {
        boxes.shown.clear();
        a.profile_var().set(k.name);
        a._load_profile();
        EXPECT_EQ(warnings(), std::vector<std::string>{k.message}) << k.name;
    }
    EXPECT_EQ(file_text(), text);  // never rewritten
    EXPECT_EQ(a.displays().settings("DISPLAY1"), (MonitorSettings{1.0, 0.9, 1.0, 1.0, 1.0}));
    EXPECT_TRUE(platform.display("DISPLAY1").writes.empty());
    EXPECT_EQ(status_text(), std::string(FIRST_STATUS_TEXT));
}

TEST_F(Profiles, LoadOrDeleteWithoutAValidNameOnlyWarns) {
    const std::string text = R"({"profiles": {"A": {"brightness": 1.0, "contrast": 1.0}}})";
    write_config(text);
    auto& a = start();
    for (const bool without_profiles : {false, true}) {
        // A document without "profiles" has no profile of any name.
        if (without_profiles) a.config_data() = ConfigDocument::parse(R"({"hotkeys": {}})");
        for (const char* name : {"", "   ", "B", "a", "A"}) {
            // "A" is valid in the first round and is skipped there. In the second round the
            // profiles are gone and it must be refused like the rest. "a" is refused in both,
            // since names are case-sensitive.
            if (!without_profiles && std::string(name) == "A") continue;
            boxes.shown.clear();
            a.profile_var().set(name);
            a._load_profile();
            a._delete_profile();
            EXPECT_EQ(warnings(),
                      (std::vector<std::string>{"请选择有效的方案再点击加载哦！", "请选择有效的方案！"}))
                << name << without_profiles;
            // The name is checked before the user is asked, so no confirmation appears for a
            // profile that does not exist.
            EXPECT_TRUE(boxes.of_kind(Kind::question).empty());
        }
    }
    EXPECT_EQ(file_text(), text);
    EXPECT_TRUE(platform.display("DISPLAY1").writes.empty());
    EXPECT_EQ(status_text(), std::string(FIRST_STATUS_TEXT));
}

// Names from a hand-edited file that the dialog would never make: each can be chosen, loaded and
// deleted. The exact text wins over the trimmed one ("A" and " A " are two profiles).
TEST_F(Profiles, EveryStoredNameCanBeLoadedAndDeleted) {
    write_config(R"({"profiles": {" pad ": {"brightness": 0.3, "contrast": 1.0},
                                   "a\u0000b": {"brightness": 0.4, "contrast": 1.0},
                                   "tab\t": {"brightness": 0.5, "contrast": 1.0},
                                   "A": {"brightness": 0.6, "contrast": 1.0},
                                   " A ": {"brightness": 0.7, "contrast": 1.0},
                                   "\u3000wide\u3000": {"brightness": 0.8, "contrast": 1.0}}})");
    auto& a = start();
    // The length is given for the name with a NUL, because a string built from the bare literal
    // would end at "a". The bytes e3 80 80 are U+3000 in UTF-8, as in the file above.
    const std::vector<std::pair<std::string, double>> names = {
        {" pad ", 0.3}, {std::string("a\0b", 3), 0.4},        {"tab\t", 0.5}, {"A", 0.6},
        {" A ", 0.7},   {"\xe3\x80\x80wide\xe3\x80\x80", 0.8}};
    ASSERT_EQ(combo_values().size(), names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        const auto& [name, brightness] = names[i];
        SCOPED_TRACE(i);
        // Chosen from the list, as the user does.
        a.profile_combo().call("current", static_cast<int>(i));
        boxes.shown.clear();
        a._load_profile();
        EXPECT_TRUE(warnings().empty());
        // Each name has a brightness of its own, which tells "A" (0.6) from " A " (0.7): trimming
        // before the exact lookup would load the wrong one.
        EXPECT_EQ(a.displays().settings("DISPLAY1").brightness, brightness);
        EXPECT_EQ(status_text(), "方案 '" + name + "' 已加载");
    }
    // One "yes" for each of the six deletions below.
    boxes.answers = {true, true, true, true, true, true};
    for (const auto& [name, brightness] : names) {
        // The list shrinks from the front, so entry 0 is the next name in each round.
        a.profile_combo().call("current", 0);
        a._delete_profile();
        EXPECT_EQ(status_text(), "方案 '" + name + "' 已删除");
    }
    EXPECT_TRUE(names_in(file_document()).empty());
    EXPECT_TRUE(warnings().empty());
}

// --------------------------------------------------------------------------- deleting

TEST_F(Profiles, DeleteRemovesTheProfileAndEveryBindingOfItAndHandsTheRestOver) {
    write_config(
        R"({"profiles": {"A": {"brightness": 0.5, "contrast": 1.0}, "B": {"brightness": 1.5, "contrast": 1.0}},
                    "hotkeys": {"f5": "A", "f6": "B", "ctrl+f7": "A"}, "last_profile": null})");
    auto& a = start();
    // The hotkeys are not registered at once, so the test waits for all three; otherwise the later
    // wait for one registration could be met before the service had taken them in.
    ASSERT_TRUE(pump_until(tk(), [&] { return platform.registrations().size() == 3; }));
    a.profile_var().set("A");
    // Loading A first puts its values in force, so the test can show that deleting the profile
    // leaves the display as it is.
    a._load_profile();
    const auto ramp_before = platform.display("DISPLAY1").ramp;
    const auto settings_before = a.displays().settings("DISPLAY1");

    // No: nothing changes.
    boxes.answers = {false};
    a._delete_profile();
    EXPECT_EQ(names_in(file_document()), (std::vector<std::string>{"A", "B"}));

    boxes.answers = {true};
    // No profile is called " A ", so the exact lookup finds nothing and the trimmed text picks A.
    // The question then shows the stored name without the blanks.
    a.profile_var().set(" A ");
    a._delete_profile();
    const auto questions = boxes.of_kind(Kind::question);
    // The question answered with "no" is counted too, as the boxes are not cleared in between.
    ASSERT_EQ(questions.size(), 2u);
    EXPECT_EQ(questions.back().message, "确定删除方案 'A'？");
    EXPECT_EQ(questions.back().title, std::string(NOTICE_TITLE));

    const ConfigDocument doc = file_document();
    EXPECT_EQ(names_in(doc), std::vector<std::string>{"B"});
    // Both keys bound to A go, f5 and ctrl+f7, and the one bound to B stays.
    EXPECT_EQ(doc.at("hotkeys"), ConfigDocument::parse(R"({"f6": "B"})"));
    EXPECT_EQ(combo_values(), std::vector<std::string>{"B"});
    EXPECT_EQ(a.profile_var().get(), "");
    EXPECT_EQ(status_text(), "方案 'A' 已删除");
    EXPECT_EQ(status_color(), palette_color("warning"));
    // The service drops the deleted profile's hotkeys and keeps the other one.
    EXPECT_TRUE(pump_until(tk(), [&] { return platform.registrations().size() == 1; }));
    EXPECT_EQ(platform.display("DISPLAY1").ramp, ramp_before);
    EXPECT_EQ(a.displays().settings("DISPLAY1"), settings_before);
}

// --------------------------------------------------------------------------- names are data

TEST_F(Profiles, AnyTypedNameIsStoredListedShownAndAppliedAsTypedAndRunsNothing) {
    auto& a = start();
    // The first name is a Tcl command substitution that would create this file, so its absence at
    // the end shows that the name was never evaluated.
    const std::string marker = (dir / "ran").string();
    // The other names hold characters with a meaning in Tcl: lone braces that would break a list
    // built by hand, a variable reference, a trailing backslash, a command separator.
    const std::vector<std::string> names = {"[exec touch " + marker + "]",
                                            "{",
                                            "}",
                                            "a {b} c",
                                            "\"quoted\"",
                                            "$env(HOME)",
                                            "back\\slash\\",
                                            "中文方案",
                                            "emoji 😀🎮",
                                            "x;exit",
                                            "'single'",
                                            "tab\there"};
    // Gives name 0 a brightness of 0.5, name 1 one of 0.6 and the last, name 11, one of 1.6, so a
    // load that took the wrong profile is noticed. The same expression yields the expected value
    // later, which makes the exact comparison valid.
    auto value_of = [](std::size_t i) { return 0.5 + 0.1 * static_cast<double>(i); };
    for (std::size_t i = 0; i < names.size(); ++i) {
        const std::string& name = names[i];
        SCOPED_TRACE(name);
        change_setting("DISPLAY1", &MonitorSettings::brightness, value_of(i));
        save_as(name);
        EXPECT_EQ(a.profile_var().get(), name);
        EXPECT_EQ(status_text(), "方案 '" + name + "' 已保存");
    }
    // Listed one element per name, in order, exactly.
    EXPECT_EQ(combo_values(), names);
    EXPECT_EQ(names_in(file_document()), names);
    // Searches the raw text, since a parsed document could not tell plain characters from escaped
    // ones.
    EXPECT_NE(file_text().find("中文方案"), std::string::npos);  // written as itself
    EXPECT_NE(file_text().find("😀🎮"), std::string::npos);

    // Chosen from the list as a user does, loaded, then deleted.
    a.displays().store_settings("DISPLAY1", MonitorSettings{});
    for (std::size_t i = 0; i < names.size(); ++i) {
        SCOPED_TRACE(names[i]);
        a.profile_combo().call("current", static_cast<int>(i));
        a._load_profile();
        EXPECT_EQ(a.displays().settings("DISPLAY1").brightness, value_of(i));
        EXPECT_EQ(status_text(), "方案 '" + names[i] + "' 已加载");
    }
    boxes.default_answer = true;
    for (std::size_t i = 0; i < names.size(); ++i) {
        a.profile_combo().call("current", 0);
        a._delete_profile();
        // The name appears in the question exactly as typed, without added quoting or backslashes.
        EXPECT_EQ(boxes.shown.back().message, "确定删除方案 '" + names[i] + "'？");
    }
    EXPECT_TRUE(combo_values().empty());
    EXPECT_TRUE(names_in(file_document()).empty());
    EXPECT_TRUE(warnings().empty());
    EXPECT_FALSE(std::filesystem::exists(marker));
}

// --------------------------------------------------------------------------- a failed save

TEST_F(Profiles, FailedSaveWarnsWithTheReasonAndKeepsTheChangeInMemory) {
    // The parent folder does not exist, so the write must fail. The path is set before start(), so
    // the app works with it from the beginning.
    config_path = dir / "no-such-folder" / "config.json";
    auto& a = start();
    change_setting("DISPLAY1", &MonitorSettings::gamma_r, 2.0);
    save_as("夜间");
    const auto w = warnings();
    ASSERT_EQ(w.size(), 1u);
    // rfind with position 0 can match only at the start, so this tests the prefix; the reason
    // after it has to name the path.
    EXPECT_EQ(w[0].rfind("配置文件保存失败：", 0), 0u) << w[0];
    EXPECT_NE(w[0].find("no-such-folder"), std::string::npos) << w[0];
    EXPECT_EQ(status_text(), "配置文件保存失败");
    EXPECT_EQ(status_color(), palette_color("danger"));
    EXPECT_FALSE(std::filesystem::exists(config_path));
    // In memory the profile exists, is listed and can be loaded.
    EXPECT_EQ(a.config_data().at("profiles").at("夜间").at("gamma_r"), 2.0);
    EXPECT_EQ(combo_values(), std::vector<std::string>{"夜间"});
    // Back to the defaults, so a gamma_r of 2.0 can come only from the profile kept in memory.
    a.displays().store_settings("DISPLAY1", MonitorSettings{});
    // The drop-down still holds the name just saved. A load writes the file as well, so it fails a
    // second time: two warnings in total, and the failure replaces the "loaded" status.
    a._load_profile();
    EXPECT_EQ(a.displays().settings("DISPLAY1").gamma_r, 2.0);
    EXPECT_EQ(platform.display("DISPLAY1").writes.back(), compute_gamma_ramp(1.0, 1.0, 2.0, 1.0, 1.0));
    EXPECT_EQ(warnings().size(), 2u);
    EXPECT_EQ(status_text(), "配置文件保存失败");
}

// --------------------------------------------------------------------------- quitting meanwhile

// The quit routine runs (a signal, the tray's "退出") while Tk's own box waits for the user: the
// box gives no answer, the command stops there, and nothing reaches the destroyed window.
class QuitDuringABox : public Profiles {
protected:
    // Uses Tk's own box instead of the recorded one, so the command really waits in an event loop
    // while the quit comes in.
    void SetUp() override {
        Profiles::SetUp();
        real_boxes = true;
    }
    // Looks every 20 ms for the box and quits once it is up. It must be called before the command
    // that opens the box, since that command does not return while the box waits.
    void quit_once_a_box_is_up() {
        quit_ = [this] {
            // The name Tk gives the window of its script-drawn message box when the main window is
            // the parent.
            if (!tk().exists(".__tk__messagebox")) {
                tk().after(20, quit_);
                return;
            }
            // Runs from within the box's own wait, so the main window is destroyed while the
            // command is still on the call stack.
            app->_quit_app();
        };
        tk().after(20, quit_);
    }
    void expect_quit_done() {
        EXPECT_FALSE(tk().main_window_exists());
        // The quit routine ran whole: every display let go, none written (none was adjusted).
        for (const char* d : {"DISPLAY1", "DISPLAY2"}) {
            EXPECT_TRUE(platform.display(d).writes.empty()) << d;
            EXPECT_EQ(platform.display(d).open_count, 0) << d;
        }
    }
    // A member and not a local, because the callback schedules itself again after
    // quit_once_a_box_is_up() has returned.
    std::function<void()> quit_;
};

TEST_F(QuitDuringABox, TheDeleteQuestionAnswersNoAndNothingIsDeleted) {
    const std::string text =
        R"({"profiles": {"A": {"brightness": 0.5, "contrast": 1.0}}, "hotkeys": {"f5": "A"}})";
    write_config(text);
    auto& a = start();
    a.profile_var().set("A");
    quit_once_a_box_is_up();
    // The wait ends without an answer, which must count as "no". Neither an exception nor a
    // deletion may follow from it.
    EXPECT_NO_THROW(a._delete_profile());
    expect_quit_done();
    EXPECT_EQ(file_text(), text);
    // The app object outlives its window, so its document can still be read after the quit.
    EXPECT_TRUE(a.config_data().at("profiles").contains("A"));
}

TEST_F(QuitDuringABox, TheWarningOfAFailedSaveEndsTheSaveThere) {
    config_path = dir / "no-such-folder" / "config.json";
    auto& a = start();
    const auto accept_and_quit_at_the_warning = [&](ProfileNameDialog& d) {
        // Armed only when the name is about to be accepted; it then keeps looking until the failed
        // write brings up the warning.
        quit_once_a_box_is_up();
        d.name_var->set("夜间");
        tk().call(d.ok_button().path(), "invoke");
    };
    EXPECT_NO_THROW(save_with(accept_and_quit_at_the_warning));
    // The file is written on the writer's thread: its failure is told once that is done.
    EXPECT_TRUE(pump_until(tk(), [&] { return !tk().main_window_exists(); }));
    expect_quit_done();
    EXPECT_FALSE(std::filesystem::exists(config_path));
    // The profile enters the document in memory before the file is written, so the failed write
    // and the quit do not remove it.
    EXPECT_TRUE(a.config_data().at("profiles").contains("夜间"));
}

// --------------------------------------------------------------------------- from a hotkey

TEST_F(Profiles, HotkeyPressAppliesTheProfileToTheSelectedMonitorAndNamesIt) {
    // A legacy record, so the press goes through the same reading of per-display entries as the
    // load command. The gammas are missing and become 1.0.
    write_config(R"({"profiles": {"夜间": {"DISPLAY2": {"brightness": 1.4, "contrast": 0.8}}}})");
    auto& a = start();
    choose_monitor(1);
    a._on_hotkey_triggered("夜间");
    // The press is handled later on the event loop, so the drop-down text is awaited before
    // anything else is checked. If it never changes, the test stops here.
    ASSERT_TRUE(pump_until(tk(), [&] { return a.profile_var().get() == "夜间"; }));
    EXPECT_EQ(a.displays().settings("DISPLAY2"), (MonitorSettings{1.4, 0.8, 1.0, 1.0, 1.0}));
    EXPECT_EQ(slider("brightness").get(), 1.4);
    EXPECT_EQ(chip_text("contrast"), "0.80");
    EXPECT_EQ(status_text(), "方案 '夜间' 已加载");
}

}  // namespace
}  // namespace lumivane

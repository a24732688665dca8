// The hotkey capture dialog and the bindings card over the fake platform: key events as X gives
// them (event generate with key symbols or key codes and modifier state, and real presses of the
// server's keyboard), Windows key codes read as Windows reads them, the capture rules, the
// dialog's look and modality, the list's line format, binding, rebinding, clearing, a combination
// held elsewhere, bad bindings in a hand-edited file, bindings that fail at start or after the
// dialog (listed with a mark), and presses, which apply nothing while the dialog is open.

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <tk.h>
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>
#include <xcb/xtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <variant>

#include "app/panels/hotkey_dialog.h"
#include "app/panels/hotkey_panel.h"
#include "app/reason_texts.h"
#include "config/config.h"
#include "gamma/monitor_settings.h"
#include "hotkeys/hotkey_strings.h"
#include "panel_fixture.h"

namespace lumivane {
namespace {

using namespace testing::window_names;

// One key event as X delivers it: a press or a release, by key symbol (Tk finds the key code and
// the Shift state that give it) or by key code and modifier state (Tk finds the symbol).
struct Key {
    bool press = true;
    std::string keysym;
    int keycode_of = 0;  // with `code_of`: the key that gives this keysym, pressed with `state`
    int state = 0;
};
Key down(std::string keysym) { return {true, std::move(keysym)}; }
Key up(std::string keysym) { return {false, std::move(keysym)}; }
// The key that carries `keysym` pressed with the given modifier state (1: Shift).
Key down_code(std::string keysym, int state) { return {true, std::move(keysym), 1, state}; }

class Hotkeys : public testing::PanelFixture {
protected:
    void SetUp() override {
        PanelFixture::SetUp();
        write_config(
            R"({"profiles": {"A": {"brightness": 0.5, "contrast": 1.0}, "B": {"brightness": 1.5, "contrast": 1.0}},
                        "hotkeys": {}, "last_profile": null})");
    }

    // Presses "绑定快捷键" and runs `act` on the capture dialog once it is up and has the focus.
    // A dialog left open is cancelled after `open_at_most`, failing the test.
    void bind_with(const std::function<void(HotkeyDialog&)>& act, int open_at_most_ms = 4000) {
        bool acted = false;
        tk().after(0, [&] {
            acted = true;
            ASSERT_NE(probe(*app).hotkey_dialog(), nullptr);
            update();
            act(*probe(*app).hotkey_dialog());
        });
        const auto guard = tk().after(open_at_most_ms, [&] {
            if (auto* d = probe(*app).hotkey_dialog()) {
                ADD_FAILURE() << "the capture dialog was left open";
                d->_on_cancel();
            }
        });
        tk().call(probe(*app).profile_button(ProfilePanel::Button::BindHotkey).path(), "invoke");
        tk().after_cancel(guard);
        EXPECT_TRUE(acted);
    }
    // Binds the selected profile by the given keys, confirmed with "确定".
    void bind_keys(const std::string& profile, const std::vector<Key>& keys) {
        app->profile_var().set(profile);
        bind_with([&](HotkeyDialog& d) {
            send(d, keys);
            tk().call(d.ok_btn.path(), "invoke");
        });
    }

    int keycode_of(const std::string& keysym) {
        Display* display = Tk_Display(Tk_MainWindow(tk().raw()));
        return XKeysymToKeycode(display, XStringToKeysym(keysym.c_str()));
    }
    void send(HotkeyDialog& d, const std::vector<Key>& keys) {
        for (const Key& k : keys) {
            const char* type = k.press ? "<KeyPress>" : "<KeyRelease>";
            if (k.keycode_of) {
                const int code = keycode_of(k.keysym);
                ASSERT_NE(code, 0) << k.keysym;
                tk().call("event", "generate", d.path(), type, "-keycode", code, "-state", k.state);
            } else {
                tk().call("event", "generate", d.path(), type, "-keysym", k.keysym);
            }
        }
    }

    std::vector<std::string> list_lines() { return app->hotkey_listbox().call("get", 0, "end").to_list(); }
    ConfigDocument file_document() { return ConfigDocument::parse(file_text()); }
    std::string file_hotkeys() { return serialize_config(file_document().at("hotkeys")); }
    static std::string json(const char* text) { return serialize_config(ConfigDocument::parse(text)); }
    std::vector<std::string> messages(Kind kind) {
        std::vector<std::string> out;
        for (const auto& s : boxes.of_kind(kind)) {
            EXPECT_EQ(s.title, std::string(NOTICE_TITLE));
            out.push_back(s.message);
        }
        return out;
    }
    // The registered combinations, as (modifiers without MOD_NOREPEAT, code), in id order.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> registered() {
        std::vector<std::pair<std::uint32_t, std::uint32_t>> out;
        for (const auto& [id, r] : platform.registrations())
            out.emplace_back(r.modifiers & ~MOD_NOREPEAT, r.vk);
        return out;
    }
    bool registered_becomes(std::vector<std::pair<std::uint32_t, std::uint32_t>> expected) {
        std::sort(expected.begin(), expected.end());
        return pump_until(tk(), [&] {
            auto now = registered();
            std::sort(now.begin(), now.end());
            return now == expected;
        });
    }
};

// --------------------------------------------------------------------------- the capture rules

TEST_F(Hotkeys, CaptureFollowsTheKeysAsXGivesThem) {
    struct Case {
        const char* what;
        std::vector<Key> keys;
        std::string preview;                // the capture box afterwards
        std::optional<std::string> result;  // what "确定" gives; none: nothing captured
        std::vector<std::string> held;      // _held_modifiers afterwards
    };
    const std::string waiting(CAPTURE_PLACEHOLDER);
    const Case cases[] = {
        {"a modifier alone never captures", {down("Control_L")}, "Ctrl", std::nullopt, {"ctrl"}},
        {"every modifier key alone",
         {down("Shift_R"), down("Alt_R"), down("Super_L"), down("Control_R")},
         "Shift + Alt + Win + Ctrl",
         std::nullopt,
         {"shift", "alt", "win", "ctrl"}},
        {"modifiers shown in press order before the key",
         {down("Alt_L"), down("Control_L")},
         "Alt + Ctrl",
         std::nullopt,
         {"alt", "ctrl"}},
        {"Alt then Ctrl then F5",
         {down("Alt_L"), down("Control_L"), down("F5")},
         "Ctrl + Alt + F5",
         "ctrl+alt+f5",
         {"alt", "ctrl"}},
        {"Ctrl then Alt then F5",
         {down("Control_L"), down("Alt_L"), down("F5")},
         "Ctrl + Alt + F5",
         "ctrl+alt+f5",
         {"ctrl", "alt"}},
        {"F5 alone", {down("F5")}, "F5", "f5", {}},
        {"a key without a token of its own", {down("less")}, "VK226", "vk226", {}},
        {"Shift with it", {down("Shift_L"), down_code("less", 1)}, "Shift + VK226", "shift+vk226", {"shift"}},
        {"Tab is captured", {down("Tab")}, "Tab", "tab", {}},
        {"Return is captured", {down("Return")}, "Enter", "enter", {}},
        {"Escape is captured", {down("Escape")}, "Esc", "esc", {}},
        {"space is captured", {down("space")}, "Space", "space", {}},
        {"both Control keys, one released",
         {down("Control_L"), down("Control_R"), up("Control_R")},
         waiting,
         std::nullopt,
         {}},
        {"a released modifier leaves the rest in order",
         {down("Shift_L"), down("Control_L"), down("Alt_L"), up("Control_L")},
         "Shift + Alt",
         std::nullopt,
         {"shift", "alt"}},
        {"Ctrl+F5, Ctrl released, then F6",
         {down("Control_L"), down("F5"), up("Control_L"), down("F6")},
         "Ctrl + F6",
         "ctrl+f6",
         {"ctrl"}},
        {"after a capture a new modifier joins only the next capture",
         {down("F5"), down("Shift_L"), up("Shift_L")},
         "F5",
         "f5",
         {"shift"}},
        {"the keypad plus", {down("KP_Add")}, "Numpad+", "numpad+", {}},
        {"Ctrl and the keypad plus",
         {down("Control_L"), down("KP_Add")},
         "Ctrl + Numpad+",
         "ctrl+numpad+",
         {"ctrl"}},
        {"keypad 1 with NumLock on", {down("KP_1")}, "Numpad1", "numpad1", {}},
        {"keypad 1 with NumLock off", {down("KP_End")}, "Numpad1", "numpad1", {}},
        {"Shift+1 is still 1", {down("Shift_L"), down_code("1", 1)}, "Shift + 1", "shift+1", {"shift"}},
        {"a capital letter is its key", {down_code("a", 1)}, "A", "a", {}},
        {"Win and a letter", {down("Super_R"), down("l")}, "Win + L", "win+l", {"win"}},
        {"the release of a key changes nothing", {down("F9"), up("F9")}, "F9", "f9", {}},
    };
    auto& a = start();
    a.profile_var().set("A");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        bind_with([&](HotkeyDialog& d) {
            send(d, c.keys);
            update();
            EXPECT_TRUE(d.exists());  // no key confirms or cancels
            EXPECT_EQ(tk().call("focus").str(), d.path());
            EXPECT_EQ(d.capture_var->get(), c.preview);
            EXPECT_EQ(d.capture_label.cget("-foreground"), palette_color(c.result ? "accent" : "primary"));
            EXPECT_EQ(d.ok_btn.call("instate", "disabled").to_bool(), !c.result.has_value());
            EXPECT_EQ(d._held_modifiers, c.held);
            EXPECT_EQ(d._captured.has_value(), c.result.has_value());
            if (c.result) {
                tk().call(d.ok_btn.path(), "invoke");
                EXPECT_EQ(d.result, c.result);
            } else {
                d._on_ok();  // the guard of the disabled button
                EXPECT_TRUE(d.exists());
                EXPECT_EQ(messages(Kind::warning).back(), "请先按下一个按键！");
                d._on_cancel();
            }
        });
        if (c.result) {
            EXPECT_EQ(a.config_data().at("hotkeys"), ConfigDocument::parse("{\"" + *c.result + "\": \"A\"}"));
            EXPECT_TRUE(parse_hotkey_string(*c.result).has_value());
        }
    }
}

TEST_F(Hotkeys, KeyCodeToToken) {
    const std::pair<int, std::optional<std::string>> cases[] = {
        {0, std::nullopt},  {116, "f5"}, {107, "numpad+"}, {226, "vk226"},
        {108, "vk108"},     {1, "vk1"},  {255, "vk255"},   {256, std::nullopt},
        {-1, std::nullopt}, {9, "tab"},  {27, "esc"}};
    for (const auto& [code, token] : cases) EXPECT_EQ(HotkeyDialog::_keycode_to_token(code), token) << code;
}

// --------------------------------------------------------------------------- every order

// Keys pressed on the server's keyboard through XTEST, as a user presses them: the server's own
// keymap decides what Tk reports (with Shift held, the Alt key gives Meta_L).
class RealKeyboard {
public:
    RealKeyboard() : c_(xcb_connect(nullptr, nullptr)) {
        if (xcb_connection_has_error(c_)) return;
        syms_ = xcb_key_symbols_alloc(c_);
    }
    ~RealKeyboard() {
        if (syms_) xcb_key_symbols_free(syms_);
        xcb_disconnect(c_);
    }
    RealKeyboard(const RealKeyboard&) = delete;
    RealKeyboard& operator=(const RealKeyboard&) = delete;

    bool usable() const { return syms_ != nullptr; }
    // The first key that gives the keysym at any level (the one a keyboard has, before the
    // keymap's virtual keys).
    xcb_keycode_t code(const std::string& keysym) {
        xcb_keycode_t* codes = xcb_key_symbols_get_keycode(syms_, XStringToKeysym(keysym.c_str()));
        const xcb_keycode_t c = codes ? codes[0] : 0;
        std::free(codes);
        return c;
    }
    // The keysym a key gives at a level of its first group.
    unsigned long level(const std::string& keysym, int col) {
        return xcb_key_symbols_get_keysym(syms_, code(keysym), col);
    }
    // Presses or releases the key, and waits until the server has handled it.
    void send(bool press, const std::string& keysym) {
        xcb_test_fake_input(c_, press ? XCB_KEY_PRESS : XCB_KEY_RELEASE, code(keysym), XCB_CURRENT_TIME,
                            XCB_NONE, 0, 0, 0);
        std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
    }

private:
    xcb_connection_t* c_;
    xcb_key_symbols_t* syms_ = nullptr;
};

// The modifier keys, as X names them and as Windows numbers them.
struct ModifierKey {
    const char* token;
    const char* x_keysym;
    unsigned int vk;
};
constexpr ModifierKey MODIFIER_KEYS[] = {
    {"ctrl", "Control_L", 17}, {"alt", "Alt_L", 18}, {"shift", "Shift_L", 16}, {"win", "Super_L", 91}};

// One order of pressing and releasing some modifiers around K, and what it must give. (Not
// around F5: X keeps Ctrl+Alt with a function key for switching consoles.)
struct Order {
    std::string what;
    std::vector<std::pair<bool, int>> steps;   // press or release, modifier index (-1: K)
    std::vector<std::string> held_before_key;  // _held_modifiers just before K went down
    std::string result;
};

// Every set of two and of three modifiers, pressed in every order and released in every order
// after K; and, for every set and order, the first one released again before K.
std::vector<Order> every_order() {
    std::vector<Order> out;
    auto canonical = [](std::vector<int> mods) {
        std::sort(mods.begin(), mods.end());  // MODIFIER_KEYS is in the canonical order
        std::string s;
        for (int m : mods) s += std::string(MODIFIER_KEYS[m].token) + "+";
        return s + "k";
    };
    auto tokens = [](const std::vector<int>& mods) {
        std::vector<std::string> t;
        for (int m : mods) t.emplace_back(MODIFIER_KEYS[m].token);
        return t;
    };
    auto names = [](const std::vector<int>& mods) {
        std::string s;
        for (int m : mods) s += std::string(" ") + MODIFIER_KEYS[m].token;
        return s;
    };
    for (int mask = 0; mask < 16; ++mask) {
        std::vector<int> set;
        for (int m = 0; m < 4; ++m)
            if (mask & (1 << m)) set.push_back(m);
        if (set.size() != 2 && set.size() != 3) continue;
        std::vector<int> pressed = set;
        do {
            std::vector<int> released = set;
            do {
                Order o{"press" + names(pressed) + ", K, release" + names(released),
                        {},
                        tokens(pressed),
                        canonical(set)};
                for (int m : pressed) o.steps.emplace_back(true, m);
                o.steps.emplace_back(true, -1);
                o.steps.emplace_back(false, -1);
                for (int m : released) o.steps.emplace_back(false, m);
                out.push_back(std::move(o));
            } while (std::next_permutation(released.begin(), released.end()));
            const std::vector<int> rest(pressed.begin() + 1, pressed.end());
            Order early{"press" + names(pressed) + ", release " + MODIFIER_KEYS[pressed[0]].token + ", K",
                        {},
                        tokens(rest),
                        canonical(rest)};
            for (int m : pressed) early.steps.emplace_back(true, m);
            early.steps.emplace_back(false, pressed[0]);
            early.steps.emplace_back(true, -1);
            early.steps.emplace_back(false, -1);
            for (int m : rest) early.steps.emplace_back(false, m);
            out.push_back(std::move(early));
        } while (std::next_permutation(pressed.begin(), pressed.end()));
    }
    return out;
}

std::string captured_text(const HotkeyDialog& d) {
    if (!d._captured) return "";
    std::string s;
    for (const auto& m : d._captured->first) s += m + "+";
    return s + d._captured->second;
}

TEST_F(Hotkeys, EveryOrderOfRealModifierKeysGivesTheSameCombinationOnX) {
    RealKeyboard keyboard;
    ASSERT_TRUE(keyboard.usable());
    // The keymap this is about: the Alt key gives Meta_L at its Shift level.
    ASSERT_EQ(keyboard.level("Alt_L", 0), XStringToKeysym("Alt_L"));
    ASSERT_EQ(keyboard.level("Alt_L", 1), XStringToKeysym("Meta_L"));
    ASSERT_NE(keyboard.code("ISO_Level3_Shift"), 0);

    const std::vector<Order> orders = every_order();
    EXPECT_EQ(orders.size(), 6u * 2 * 2 + 6 * 2 + 4u * 6 * 6 + 4 * 6);
    auto& a = start();
    a.profile_var().set("A");
    bind_with(
        [&](HotkeyDialog& d) {
            ASSERT_FALSE(d.key_reading.warn_shift_keypad);
            auto send = [&](bool press, const std::string& keysym) {
                keyboard.send(press, keysym);
                update();
            };
            for (const Order& o : orders) {
                SCOPED_TRACE(o.what);
                for (const auto& [press, m] : o.steps) {
                    if (m < 0 && press) {
                        EXPECT_EQ(d._held_modifiers, o.held_before_key);
                    }
                    send(press, m < 0 ? "k" : MODIFIER_KEYS[m].x_keysym);
                }
                EXPECT_EQ(captured_text(d), o.result);
                d._reset_capture();
            }

            // AltGr is Alt, held and released like any modifier; so is the right Alt.
            struct AltGrCase {
                const char* what;
                std::vector<std::pair<bool, std::string>> keys;
                std::vector<std::string> held;  // afterwards
                std::string result;
            };
            const AltGrCase cases[] = {
                {"AltGr alone", {{true, "ISO_Level3_Shift"}}, {"alt"}, ""},
                {"AltGr pressed and released",
                 {{true, "ISO_Level3_Shift"}, {false, "ISO_Level3_Shift"}},
                 {},
                 ""},
                {"AltGr, F5",
                 {{true, "ISO_Level3_Shift"}, {true, "F5"}, {false, "F5"}, {false, "ISO_Level3_Shift"}},
                 {"alt"},
                 "alt+f5"},
                {"Shift, AltGr, F5",
                 {{true, "Shift_L"},
                  {true, "ISO_Level3_Shift"},
                  {true, "F5"},
                  {false, "Shift_L"},
                  {false, "ISO_Level3_Shift"},
                  {false, "F5"}},
                 {"shift", "alt"},
                 "alt+shift+f5"},
                {"AltGr, Ctrl, AltGr released, F5",
                 {{true, "ISO_Level3_Shift"},
                  {true, "Control_L"},
                  {false, "ISO_Level3_Shift"},
                  {true, "F5"},
                  {false, "F5"},
                  {false, "Control_L"}},
                 {"ctrl"},
                 "ctrl+f5"},
                {"Shift, right Alt, Shift released, right Alt released",
                 {{true, "Shift_L"}, {true, "Alt_R"}, {false, "Shift_L"}, {false, "Alt_R"}},
                 {},
                 ""},
                {"Shift, right Alt, F5",
                 {{true, "Shift_L"},
                  {true, "Alt_R"},
                  {true, "F5"},
                  {false, "F5"},
                  {false, "Shift_L"},
                  {false, "Alt_R"}},
                 {"shift", "alt"},
                 "alt+shift+f5"},
            };
            for (const auto& c : cases) {
                SCOPED_TRACE(c.what);
                for (const auto& [press, keysym] : c.keys) send(press, keysym);
                EXPECT_EQ(d._held_modifiers, c.held);
                EXPECT_EQ(captured_text(d), c.result);
                d._reset_capture();
            }

            // Shift, then Alt, then F5, confirmed: the preview followed the keys in press order.
            send(true, "Shift_L");
            send(true, "Alt_L");
            EXPECT_EQ(d.capture_var->get(), "Shift + Alt");
            send(true, "F5");
            EXPECT_EQ(d.capture_var->get(), "Alt + Shift + F5");
            for (const char* k : {"F5", "Shift_L", "Alt_L"}) send(false, k);
            EXPECT_FALSE(d.keypad_warning_shown());
            tk().call(d.ok_btn.path(), "invoke");
        },
        60000);
    EXPECT_EQ(file_hotkeys(), json(R"({"alt+shift+f5": "A"})"));
}

TEST_F(Hotkeys, EveryOrderOfWindowsKeyCodesGivesTheSameCombination) {
    // Tk on Windows reports virtual-key codes; the system's reading of them, on this system.
    const KeyReading windows{
        [](unsigned int keycode, unsigned long, unsigned long) {
            return virtual_key_modifier(static_cast<int>(keycode));
        },
        [](unsigned int keycode, unsigned long, unsigned long) { return static_cast<int>(keycode); }, true};
    const std::vector<Order> orders = every_order();
    auto& a = start();
    a.profile_var().set("A");
    bind_with(
        [&](HotkeyDialog& d) {
            d.key_reading = windows;
            auto send = [&](bool press, unsigned int vk) {
                if (press) {
                    d._on_key_press(vk, 0);
                } else {
                    d._on_key_release(vk, 0);
                }
            };
            for (const Order& o : orders) {
                SCOPED_TRACE(o.what);
                for (const auto& [press, m] : o.steps) {
                    if (m < 0 && press) {
                        EXPECT_EQ(d._held_modifiers, o.held_before_key);
                    }
                    send(press, m < 0 ? 75 : MODIFIER_KEYS[m].vk);
                }
                EXPECT_EQ(captured_text(d), o.result);
                EXPECT_FALSE(d.keypad_warning_shown());
                d._reset_capture();
            }

            // AltGr comes as Ctrl and Alt; the left and right codes are the same modifiers.
            struct Case {
                const char* what;
                std::vector<std::pair<bool, unsigned int>> keys;
                std::string result;
                bool warning;
            };
            const Case cases[] = {
                {"AltGr, F5", {{true, 17}, {true, 18}, {true, 116}}, "ctrl+alt+f5", false},
                {"right Shift and right Ctrl codes, F5",
                 {{true, 161}, {true, 163}, {true, 116}},
                 "ctrl+shift+f5",
                 false},
                {"the right Windows key, L", {{true, 92}, {true, 76}}, "win+l", false},
                {"Shift, keypad 1", {{true, 16}, {true, 97}}, "shift+numpad1", true},
                {"Ctrl, Shift, keypad decimal",
                 {{true, 17}, {true, 16}, {true, 110}},
                 "ctrl+shift+numpad.",
                 true},
                {"Shift, keypad plus", {{true, 16}, {true, 107}}, "shift+numpad+", false},
                {"Ctrl, keypad 1", {{true, 17}, {true, 97}}, "ctrl+numpad1", false},
                {"keypad 1 alone", {{true, 97}}, "numpad1", false},
                {"Shift, keypad 1, then F5 replaces it",
                 {{true, 16}, {true, 97}, {true, 116}},
                 "shift+f5",
                 false},
            };
            for (const auto& c : cases) {
                SCOPED_TRACE(c.what);
                for (const auto& [press, vk] : c.keys) send(press, vk);
                update();
                EXPECT_EQ(captured_text(d), c.result);
                EXPECT_EQ(d.keypad_warning_shown(), c.warning);
                if (c.warning) {
                    EXPECT_EQ(d.keypad_warning().cget("-text"), std::string(KEYPAD_SHIFT_WARNING));
                    EXPECT_EQ(d.keypad_warning().cget("-foreground"), palette_color("warning"));
                    // Between the hint and the buttons, wrapped to the capture box's width.
                    const std::string content = tk().call("winfo", "parent", d.keypad_warning().path()).str();
                    const auto parts = tk().call("pack", "slaves", content).to_list();
                    ASSERT_EQ(parts.size(), 6u);
                    EXPECT_EQ(parts[4], d.keypad_warning().path());
                    EXPECT_LE(tk().call("winfo", "reqwidth", d.keypad_warning().path()).to_int(),
                              tk().call("winfo", "width", d.capture_box().path()).to_int());
                }
                d._reset_capture();
                EXPECT_FALSE(d.keypad_warning_shown());
            }

            // The same keys read as X reads them: no such warning there.
            d.key_reading = KeyReading::of_this_system();
            tk().call("event", "generate", d.path(), "<KeyPress>", "-keysym", "Shift_L");
            tk().call("event", "generate", d.path(), "<KeyPress>", "-keysym", "KP_1");
            EXPECT_EQ(captured_text(d), "shift+numpad1");
            EXPECT_FALSE(d.keypad_warning_shown());
            d._on_cancel();
        },
        60000);
}

// --------------------------------------------------------------------------- the dialog

TEST_F(Hotkeys, DialogLooksSitsAndHoldsTheInputAsAGrabbedTransientWindow) {
    auto& a = start();
    a.profile_var().set("  A ");
    std::string w;
    bind_with([&](HotkeyDialog& d) {
        w = d.path();
        EXPECT_EQ(tk().call("wm", "title", w).str(), "为 'A' 绑定快捷键");
        EXPECT_EQ(tk().call("wm", "transient", w).str(), ".");
        EXPECT_EQ(tk().call("wm", "resizable", w).str(), "0 0");
        EXPECT_EQ(tk().call("winfo", "parent", w).str(), ".");
        EXPECT_EQ(tk().call(w, "cget", "-background").str(), palette_color("bg"));
        EXPECT_EQ(tk().call("grab", "current").str(), w);
        EXPECT_EQ(tk().call("grab", "status", w).str(), "local");
        EXPECT_EQ(tk().call("focus").str(), w);

        // Centred on the main window, each half rounded down; only the position was set.
        const auto v = [&](const char* what, const std::string& p) {
            return tk().call("winfo", what, p).to_int();
        };
        EXPECT_EQ(v("rootx", w), v("rootx", ".") + v("width", ".") / 2 - v("width", w) / 2);
        EXPECT_EQ(v("rooty", w), v("rooty", ".") + v("height", ".") / 2 - v("height", w) / 2);
        EXPECT_EQ(v("width", w), v("reqwidth", w));

        // Top to bottom: heading, sub-heading, capture box, hint, buttons.
        const std::string content = tk().call("pack", "slaves", w).to_list().at(0);
        const auto parts = tk().call("pack", "slaves", content).to_list();
        ASSERT_EQ(parts.size(), 5u);
        struct Label {
            const char* text;
            std::string font;
            const char* color;
            std::string pady;
        };
        const Label labels[] = {
            {"按下你想要的快捷键组合", font(FONT_UI, 11, "bold").str(), "text_bright", "0"},
            {"可单独一个键，或与 Ctrl / Alt / Shift / Win 组合", font(FONT_UI, 9).str(), "text_dim", "2 12"}};
        for (std::size_t i = 0; i < 2; ++i) {
            EXPECT_EQ(tk().call(parts[i], "cget", "-text").str(), labels[i].text);
            EXPECT_EQ(tk().call(parts[i], "cget", "-font").str(), labels[i].font);
            EXPECT_EQ(tk().call(parts[i], "cget", "-foreground").str(), palette_color(labels[i].color));
            EXPECT_EQ(tk().call(parts[i], "cget", "-background").str(), palette_color("bg"));
            const auto info = tk().call("pack", "info", parts[i]).to_list();
            EXPECT_EQ(info.at(std::find(info.begin(), info.end(), "-anchor") - info.begin() + 1), "w");
            EXPECT_EQ(info.at(std::find(info.begin(), info.end(), "-pady") - info.begin() + 1),
                      labels[i].pady);
        }
        EXPECT_EQ(tk().call("pack", "info", content).to_list(),
                  (std::vector<std::string>{"-in", w, "-anchor", "center", "-expand", "1", "-fill", "both",
                                            "-ipadx", "0", "-ipady", "0", "-padx", "0", "-pady", "0", "-side",
                                            "top"}));
        EXPECT_EQ(tk().call(content, "cget", "-padding").str(), "24");

        ASSERT_EQ(parts[2], d.capture_box().path());
        EXPECT_EQ(d.capture_box().cget("-background"), palette_color("card"));
        EXPECT_EQ(d.capture_box().cget("-highlightthickness"), "1");
        EXPECT_EQ(d.capture_box().cget("-highlightbackground"), palette_color("border"));
        EXPECT_EQ(d.capture_box().cget("-highlightcolor"), palette_color("primary"));
        const auto box_info = tk().call("pack", "info", parts[2]).to_list();
        EXPECT_EQ(box_info.at(7), "x");    // -fill
        EXPECT_EQ(box_info.at(11), "14");  // -ipady
        EXPECT_EQ(d.capture_var->get(), "等待按下按键\u2026");
        EXPECT_EQ(d.capture_label.cget("-font"), font(FONT_MONO, 16, "bold").str());
        EXPECT_EQ(d.capture_label.cget("-background"), palette_color("card"));
        EXPECT_EQ(d.capture_label.cget("-foreground"), palette_color("primary"));
        EXPECT_EQ(d.capture_label.cget("-anchor"), "center");
        const auto label_info = tk().call("pack", "info", d.capture_label.path()).to_list();
        EXPECT_EQ(label_info.at(7), "x");
        EXPECT_EQ(label_info.at(13), "20");  // -padx

        EXPECT_EQ(tk().call(parts[3], "cget", "-textvariable").str(), d.hint_var->name());
        EXPECT_EQ(d.hint_var->get(), "不要设置单独的26个字母，避免和游戏按键冲突无效");
        EXPECT_EQ(tk().call(parts[3], "cget", "-font").str(), font(FONT_UI, 9).str());
        EXPECT_EQ(tk().call(parts[3], "cget", "-foreground").str(), palette_color("text_dim"));
        EXPECT_EQ(tk().call("pack", "info", parts[3]).to_list().at(15), "10 0");  // -pady

        // "确定" (disabled) and "重选" at the left, "取消" at the right.
        const auto buttons = tk().call("pack", "slaves", parts[4]).to_list();
        ASSERT_EQ(buttons,
                  (std::vector<std::string>{d.ok_btn.path(), d.reset_btn().path(), d.cancel_btn().path()}));
        const std::tuple<const char*, const char*, const char*, const char*> expected[] = {
            {"确定", "Outline.accent.TButton", "left", "0 6"},
            {"重选", "Outline.primary.TButton", "left", "6"},
            {"取消", "Outline.danger.TButton", "right", "0"}};
        for (std::size_t i = 0; i < 3; ++i) {
            const auto& [text, style, side, padx] = expected[i];
            EXPECT_EQ(tk().call(buttons[i], "cget", "-text").str(), text);
            EXPECT_EQ(tk().call(buttons[i], "cget", "-style").str(), style);
            const auto info = tk().call("pack", "info", buttons[i]).to_list();
            EXPECT_EQ(info.at(17), side);
            EXPECT_EQ(info.at(13), padx);
        }
        EXPECT_TRUE(d.ok_btn.call("instate", "disabled").to_bool());
        EXPECT_EQ(tk().call("pack", "info", parts[4]).to_list().at(15), "16 0");

        // The main window gets no input meanwhile: a click on a button of it does nothing.
        EXPECT_EQ(tk().call("grab", "current", ".").str(), w);
        d._on_cancel();
    });
    EXPECT_FALSE(tk().exists(w));
    EXPECT_EQ(tk().call("grab", "current").str(), "");
}

TEST_F(Hotkeys, ResetCancelAndCloseRequest) {
    auto& a = start();
    a.profile_var().set("A");
    // "重选" from a capture: waiting again, nothing held, the focus back on the dialog.
    bind_with([&](HotkeyDialog& d) {
        send(d, {down("Control_L"), down("F5"), down("Alt_L")});
        tk().call("focus", d.reset_btn().path());
        tk().call(d.reset_btn().path(), "invoke");
        update();
        EXPECT_EQ(d.capture_var->get(), std::string(CAPTURE_PLACEHOLDER));
        EXPECT_EQ(d.capture_label.cget("-foreground"), palette_color("primary"));
        EXPECT_TRUE(d._held_modifiers.empty());
        EXPECT_FALSE(d._captured.has_value());
        EXPECT_TRUE(d.ok_btn.call("instate", "disabled").to_bool());
        EXPECT_EQ(tk().call("focus").str(), d.path());
        // The modifiers released after the reset are gone: F6 alone.
        send(d, {up("Control_L"), down("F6")});
        EXPECT_EQ(d.capture_var->get(), "F6");
        tk().call(d.ok_btn.path(), "invoke");
    });
    EXPECT_EQ(file_hotkeys(), json(R"({"f6": "A"})"));

    // "取消" and the window manager's close request: no result, nothing written, no message.
    const std::string before = file_text();
    const std::function<void(HotkeyDialog&)> ways[] = {
        [&](HotkeyDialog& d) { tk().call(d.cancel_btn().path(), "invoke"); },
        [&](HotkeyDialog& d) { tk().call(tk().call("wm", "protocol", d.path(), "WM_DELETE_WINDOW").str()); },
    };
    for (const auto& way : ways) {
        boxes.shown.clear();
        bind_with([&](HotkeyDialog& d) {
            send(d, {down("F7")});
            way(d);
            EXPECT_FALSE(d.result.has_value());
        });
        EXPECT_EQ(probe(a).hotkey_dialog(), nullptr);
        EXPECT_EQ(file_text(), before);
        EXPECT_TRUE(boxes.shown.empty());
    }
}

TEST_F(Hotkeys, NoProfileSelectedOpensNoDialog) {
    auto& a = start();
    for (const char* name : {"", "  ", "C", "a"}) {
        a.profile_var().set(name);
        a._bind_hotkey();
        EXPECT_EQ(probe(a).hotkey_dialog(), nullptr);
    }
    EXPECT_EQ(messages(Kind::warning), std::vector<std::string>(4, "请先选择或保存一个方案！"));
    // Nor without any "profiles" member.
    a.config_data() = ConfigDocument::parse(R"({"hotkeys": {}})");
    a.profile_var().set("A");
    a._bind_hotkey();
    EXPECT_EQ(messages(Kind::warning).size(), 5u);
    EXPECT_EQ(probe(a).hotkey_dialog(), nullptr);
    EXPECT_EQ(status_text(), std::string(FIRST_STATUS_TEXT));
}

// --------------------------------------------------------------------------- the card and the list

TEST_F(Hotkeys, CardAndListLines) {
    write_config(R"({"profiles": {"A": {}, "长名字方案": {}},
                    "hotkeys": {"ctrl+f5": "A", "ctrl+alt+f5": "长名字方案", "x": 3, "bogus+": "A", "ctrl+": "A",
                                "numpad+": "A", "f1": null, "vk226": "gone"}})");
    auto& a = start();
    const tk::Widget& list = a.hotkey_listbox();
    // A value that is no name is left out; strings that name no key are listed, marked.
    EXPECT_EQ(list_lines(),
              (std::vector<std::string>{"  Ctrl + F5    →    A", "  Ctrl + Alt + F5 →    长名字方案",
                                        "  Bogus+       →    A  （未生效：无法识别的按键）",
                                        "  Ctrl         →    A  （未生效：无法识别的按键）",
                                        "  Numpad+      →    A", "  VK226        →    gone"}));
    EXPECT_EQ(hotkey_list_line("Ctrl + F5", "A"),
              "  Ctrl + F5   "
              " →    A");

    EXPECT_EQ(list.cget("-height"), "6");
    EXPECT_EQ(list.cget("-font"), font(FONT_MONO, 9).str());
    EXPECT_EQ(list.cget("-background"), palette_color("input"));
    EXPECT_EQ(list.cget("-foreground"), palette_color("text"));
    EXPECT_EQ(list.cget("-selectbackground"), palette_color("primary_dim"));
    EXPECT_EQ(list.cget("-selectforeground"), palette_color("text_bright"));
    EXPECT_EQ(list.cget("-borderwidth"), "0");
    EXPECT_EQ(list.cget("-highlightthickness"), "1");
    EXPECT_EQ(list.cget("-highlightbackground"), palette_color("border"));
    EXPECT_EQ(list.cget("-highlightcolor"), palette_color("primary"));
    EXPECT_EQ(list.cget("-relief"), "flat");
    const auto list_info = tk().call("pack", "info", list.path()).to_list();
    EXPECT_EQ(list_info.at(5), "1");      // -expand
    EXPECT_EQ(list_info.at(7), "both");   // -fill
    EXPECT_EQ(list_info.at(11), "4");     // -ipady
    EXPECT_EQ(list_info.at(17), "left");  // -side

    const tk::Widget& clear = probe(a).clear_hotkeys_button();
    EXPECT_EQ(clear.cget("-text"), "\U0001F5D9 清空");
    EXPECT_EQ(clear.cget("-style"), "Outline.danger.TButton");
    const auto clear_info = tk().call("pack", "info", clear.path()).to_list();
    EXPECT_EQ(clear_info.at(7), "y");
    EXPECT_EQ(clear_info.at(13), "8 0");
    EXPECT_EQ(clear_info.at(17), "right");
    EXPECT_EQ(tk().call("winfo", "height", clear.path()).to_int(),
              tk().call("winfo", "height", tk().call("winfo", "parent", clear.path()).str()).to_int());

    // The last card of the body, with its title, below the profile card.
    const auto cards = tk().call("pack", "slaves", probe(a).body().path()).to_list();
    const std::string card =
        tk().call("winfo", "parent", tk().call("winfo", "parent", list.path()).str()).str();
    EXPECT_EQ(cards.back(), card);
    EXPECT_EQ(tk().call("pack", "info", card).to_list().at(15), "0 6");
    const std::string title = tk().call("pack", "slaves", card).to_list().at(0);
    std::vector<std::string> texts;
    for (const auto& child : tk().call("winfo", "children", title).to_list())
        if (tk().call("winfo", "class", child).str() == "Label")
            texts.push_back(tk().call(child, "cget", "-text").str());
    EXPECT_EQ(texts, (std::vector<std::string>{"⌨", "已绑定的快捷键"}));

    // Selecting a line does nothing.
    list.call("selection", "set", 0);
    tk().call("event", "generate", list.path(), "<<ListboxSelect>>");
    update();
    EXPECT_TRUE(boxes.shown.empty());
    EXPECT_EQ(a.profile_var().get(), "");
}

TEST_F(Hotkeys, EmptyListAndClearingNothingAsksNothing) {
    add_display("DISPLAY1", "Primary Adapter");
    for (const char* text : {R"({"profiles": {"A": {}}})", R"({"profiles": {"A": {}}, "hotkeys": {}})"}) {
        write_config(text);
        auto& a = start();
        EXPECT_EQ(list_lines(), std::vector<std::string>{"  (无快捷键绑定)"});
        tk().call(probe(a).clear_hotkeys_button().path(), "invoke");
        EXPECT_TRUE(boxes.shown.empty());
        EXPECT_EQ(file_text(), text);
        app.reset();
    }
}

// --------------------------------------------------------------------------- binding

TEST_F(Hotkeys, BindingStoresWritesHandsOverAndLists) {
    auto& a = start();
    // F5 then F6 for the same profile: only f6 stays, in the file and with the system.
    bind_keys("A", {down("F5")});
    EXPECT_EQ(file_hotkeys(), json(R"({"f5": "A"})"));
    EXPECT_EQ(status_text(), "快捷键 F5 已绑定到 'A'");
    EXPECT_EQ(status_color(), palette_color("success"));
    EXPECT_TRUE(registered_becomes({{0, 116}}));
    bind_keys("A", {down("F6")});
    EXPECT_EQ(file_hotkeys(), json(R"({"f6": "A"})"));
    EXPECT_TRUE(registered_becomes({{0, 117}}));
    EXPECT_EQ(list_lines(), std::vector<std::string>{"  F6           →    A"});

    // Binding B, then f6 again to B: the question names both; no changes nothing.
    bind_keys("B", {down("Control_L"), down("F5")});
    EXPECT_EQ(file_hotkeys(), json(R"({"f6": "A", "ctrl+f5": "B"})"));
    const std::string before = file_text();
    boxes.answers = {false};
    bind_keys("B", {down("F6")});
    EXPECT_EQ(messages(Kind::question).back(), "快捷键 F6 已绑定到 'A'，是否改绑到 'B'？");
    EXPECT_EQ(file_text(), before);
    // Yes: f6 names B in its place, B's ctrl+f5 is gone, A has none left.
    boxes.answers = {true};
    bind_keys("B", {down("F6")});
    EXPECT_EQ(file_hotkeys(), json(R"({"f6": "B"})"));
    EXPECT_EQ(a.config_data().at("hotkeys"), ConfigDocument::parse(R"({"f6": "B"})"));
    EXPECT_TRUE(registered_becomes({{0, 117}}));
    EXPECT_EQ(list_lines(), std::vector<std::string>{"  F6           →    B"});

    // The same string to the same profile again: no question, registered again, "ok".
    const auto questions = messages(Kind::question).size();
    const auto applied = a.hotkey_manager()->maps_applied();
    a._set_status("x", StatusLevel::Info);
    bind_keys("B", {down("F6")});
    EXPECT_EQ(messages(Kind::question).size(), questions);
    EXPECT_EQ(status_text(), "快捷键 F6 已绑定到 'B'");
    EXPECT_TRUE(pump_until(tk(), [&] { return a.hotkey_manager()->maps_applied() > applied; }));

    // A press of the combination applies B to the selected monitor and names it.
    choose_monitor(1);
    a.profile_var().set("");
    ASSERT_TRUE(platform.press(MOD_NOREPEAT, 117));
    ASSERT_TRUE(pump_until(tk(), [&] { return a.profile_var().get() == "B"; }));
    EXPECT_EQ(a.displays().settings("DISPLAY2").brightness, 1.5);
    EXPECT_EQ(a.displays().settings("DISPLAY1").brightness, 1.0);
    EXPECT_EQ(status_text(), "方案 'B' 已加载");
}

TEST_F(Hotkeys, RebindingToAnotherProfileKeepsThePlaceInTheList) {
    write_config(
        R"({"profiles": {"A": {}, "B": {}, "C": {}}, "hotkeys": {"f1": "A", "f2": "B", "f3": "C"}})");
    auto& a = start();
    boxes.answers = {true};
    bind_keys("C", {down("F2")});
    EXPECT_EQ(messages(Kind::question), std::vector<std::string>{"快捷键 F2 已绑定到 'B'，是否改绑到 'C'？"});
    EXPECT_EQ(file_hotkeys(), json(R"({"f1": "A", "f2": "C"})"));
    EXPECT_EQ(list_lines(), (std::vector<std::string>{"  F1           →    A", "  F2           →    C"}));
    (void)a;
}

TEST_F(Hotkeys, ACombinationHeldElsewhereIsReportedWithin300Ms) {
    platform.hold_elsewhere(MOD_CTRL, 120);
    auto& a = start();
    bind_keys("A", {down("F5")});
    ASSERT_TRUE(registered_becomes({{0, 116}}));
    bind_keys("B", {down("Control_R"), down("F9")});
    const auto bound_at = std::chrono::steady_clock::now();
    // At first it reads as bound, and is listed.
    EXPECT_EQ(status_text(), "快捷键 Ctrl + F9 已绑定到 'B'");
    EXPECT_EQ(list_lines(), (std::vector<std::string>{"  F5           →    A", "  Ctrl + F9    →    B"}));
    EXPECT_TRUE(messages(Kind::warning).empty());
    ASSERT_TRUE(pump_until(tk(), [&] { return !messages(Kind::warning).empty(); }));
    const auto waited = std::chrono::steady_clock::now() - bound_at;
    EXPECT_LT(waited, std::chrono::milliseconds(1000));
    EXPECT_EQ(messages(Kind::warning),
              std::vector<std::string>{"快捷键 Ctrl + F9 注册失败，可能已被其它程序占用，请换一个组合。"});
    EXPECT_EQ(status_text(), "快捷键 Ctrl + F9 注册失败（可能被占用）");
    EXPECT_EQ(status_color(), palette_color("danger"));
    // Still listed, marked with why it does nothing.
    EXPECT_EQ(list_lines(), (std::vector<std::string>{"  F5           →    A",
                                                      "  Ctrl + F9    →    B  （未生效：可能被占用）"}));
    // Kept in the file, and tried again with every later hand-over.
    EXPECT_EQ(file_hotkeys(), json(R"({"f5": "A", "ctrl+f9": "B"})"));
    EXPECT_TRUE(a.hotkey_manager()->failed().contains("ctrl+f9"));

    // Clearing with the failed one: the empty line at once, whatever the failed set still holds.
    boxes.answers = {false, true};
    tk().call(probe(a).clear_hotkeys_button().path(), "invoke");
    EXPECT_EQ(file_hotkeys(), json(R"({"f5": "A", "ctrl+f9": "B"})"));
    tk().call(probe(a).clear_hotkeys_button().path(), "invoke");
    EXPECT_EQ(messages(Kind::question), std::vector<std::string>(2, "确定清空全部快捷键绑定？"));
    EXPECT_EQ(list_lines(), std::vector<std::string>{"  (无快捷键绑定)"});
    EXPECT_EQ(file_hotkeys(), json("{}"));
    EXPECT_EQ(status_text(), "已清空全部快捷键绑定");
    EXPECT_EQ(status_color(), palette_color("warning"));
    EXPECT_TRUE(registered_becomes({}));
}

// The warning says why: a key this keyboard lacks is not "held by another program".
TEST_F(Hotkeys, AKeyThatDoesNotExistIsToldApartFromOneHeldElsewhere) {
    struct Case {
        const char* what;
        const char* profile;
        std::vector<Key> keys;
        const char* warning;
        const char* status;
    };
    const Case cases[] = {
        {"held by another program",
         "A",
         {down("Control_R"), down("F9")},
         "快捷键 Ctrl + F9 注册失败，可能已被其它程序占用，请换一个组合。",
         "快捷键 Ctrl + F9 注册失败（可能被占用）"},
        {"a key this keyboard lacks",
         "B",
         {down("F10")},
         "快捷键 F10 注册失败，这个键盘上没有该按键，请换一个组合。",
         "快捷键 F10 注册失败（没有该按键）"},
    };
    platform.hold_elsewhere(MOD_CTRL, 120);
    platform.lack_key(121);
    auto& a = start();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        boxes.shown.clear();
        bind_keys(c.profile, c.keys);
        ASSERT_TRUE(pump_until(tk(), [&] { return !messages(Kind::warning).empty(); }));
        EXPECT_EQ(messages(Kind::warning), std::vector<std::string>{c.warning});
        EXPECT_EQ(status_text(), c.status);
        EXPECT_EQ(status_color(), palette_color("danger"));
    }
    EXPECT_EQ(list_lines(), (std::vector<std::string>{"  Ctrl + F9    →    A  （未生效：可能被占用）",
                                                      "  F10          →    B  （未生效：没有该按键）"}));
    EXPECT_EQ(a.hotkey_manager()->failure_reasons(), (std::map<std::string, platform::HotkeyResult>{
                                                         {"ctrl+f9", platform::HotkeyResult::HeldElsewhere},
                                                         {"f10", platform::HotkeyResult::NoSuchKey}}));
}

// Every reason has its own words; one the system did not give says only that it failed.
TEST(HotkeyRefusalText, EachReasonReadsDifferently) {
    using platform::HotkeyResult;
    struct Case {
        HotkeyResult reason;
        const char* warning;
        const char* status;
    };
    const Case cases[] = {
        {HotkeyResult::HeldElsewhere, "快捷键 F9 注册失败，可能已被其它程序占用，请换一个组合。",
         "快捷键 F9 注册失败（可能被占用）"},
        {HotkeyResult::NoSuchKey, "快捷键 F9 注册失败，这个键盘上没有该按键，请换一个组合。",
         "快捷键 F9 注册失败（没有该按键）"},
        {HotkeyResult::AlreadyRegistered, "快捷键 F9 注册失败，该组合已被本程序注册，请换一个组合。",
         "快捷键 F9 注册失败（已被本程序注册）"},
        {HotkeyResult::Other, "快捷键 F9 注册失败，请换一个组合。", "快捷键 F9 注册失败"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.reason));
        const HotkeyRefusalText text = hotkey_refusal_text("F9", c.reason);
        EXPECT_EQ(text.warning, c.warning);
        EXPECT_EQ(text.status, c.status);
    }
}

TEST_F(Hotkeys, BadBindingsInTheFileStayThereAreNotRegisteredAndAreListedAsInvalid) {
    write_config(
        R"({"profiles": {"A": {}, "B": {}}, "hotkeys": {"x": 3, "bogus+": "A", "f5": "A", "f6": ["B"]}})");
    auto& a = start();
    EXPECT_TRUE(registered_becomes({{0, 116}}));
    const std::string bogus = "  Bogus+       →    A  （未生效：无法识别的按键）";
    EXPECT_EQ(list_lines(), (std::vector<std::string>{bogus, "  F5           →    A"}));
    bind_keys("B", {down("F7")});
    // "bogus+" names A, so binding A anew would take it; B's binding leaves it alone.
    EXPECT_EQ(file_hotkeys(), json(R"({"x": 3, "bogus+": "A", "f5": "A", "f6": ["B"], "f7": "B"})"));
    EXPECT_TRUE(registered_becomes({{0, 116}, {0, 118}}));
    pump_for(tk(), 400);
    // Known since the start: no box for it after the bind.
    EXPECT_TRUE(messages(Kind::warning).empty());
    EXPECT_EQ(list_lines(),
              (std::vector<std::string>{bogus, "  F5           →    A", "  F7           →    B"}));
    (void)a;
}

TEST_F(Hotkeys, APressForADeletedProfileDoesNothing) {
    write_config(
        R"({"profiles": {"A": {"brightness": 0.5, "contrast": 1.0}}, "hotkeys": {"f5": "A", "f6": "gone"}})");
    auto& a = start();
    ASSERT_TRUE(registered_becomes({{0, 116}, {0, 117}}));
    // Listed like any other, though it names no profile; its press does nothing.
    EXPECT_EQ(list_lines(), (std::vector<std::string>{"  F5           →    A", "  F6           →    gone"}));
    const std::string before = file_text();
    ASSERT_TRUE(platform.press(MOD_NOREPEAT, 117));
    pump_for(tk(), 200);
    // A press posted just before its profile went.
    a._on_hotkey_triggered("A");
    a.config_data().at("profiles").erase("A");
    pump_for(tk(), 200);
    EXPECT_EQ(file_text(), before);
    EXPECT_TRUE(platform.display("DISPLAY1").writes.empty());
    EXPECT_EQ(a.profile_var().get(), "");
    EXPECT_EQ(status_text(), std::string(FIRST_STATUS_TEXT));
    EXPECT_TRUE(boxes.shown.empty());
}

// While the dialog is open no combination is registered: a bound one reaches the dialog (the
// question can be asked) and applies nothing; afterwards every binding works again, however the
// dialog ended.
TEST_F(Hotkeys, ABoundCombinationGoesToTheCaptureDialogAndAppliesNothing) {
    write_config(
        R"({"profiles": {"A": {"brightness": 0.5, "contrast": 1.0}, "B": {"brightness": 1.5, "contrast": 1.0}},
            "hotkeys": {"f5": "A", "f6": "B"}})");
    auto& a = start();
    ASSERT_TRUE(registered_becomes({{0, 116}, {0, 117}}));

    struct Case {
        const char* what;
        std::function<void(HotkeyDialog&)> end;
    };
    const Case cases[] = {
        {"取消", [this](HotkeyDialog& d) { tk().call(d.cancel_btn().path(), "invoke"); }},
        {"the close request",
         [this](HotkeyDialog& d) {
             tk().call(tk().call("wm", "protocol", d.path(), "WM_DELETE_WINDOW").str());
         }},
        {"destroyed from outside", [this](HotkeyDialog& d) { tk().call("destroy", d.path()); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        a.profile_var().set("B");
        bind_with([&](HotkeyDialog& d) {
            EXPECT_TRUE(a.hotkey_manager()->paused());
            EXPECT_TRUE(registered().empty());
            EXPECT_FALSE(platform.press(MOD_NOREPEAT, 116));
            // A press the service had posted just before is dropped as well.
            a._on_hotkey_triggered("A");
            pump_for(tk(), 100);
            c.end(d);
        });
        EXPECT_TRUE(registered_becomes({{0, 116}, {0, 117}}));
        EXPECT_EQ(a.displays().settings("DISPLAY1").brightness, 1.0);
        EXPECT_TRUE(platform.display("DISPLAY1").writes.empty());
        EXPECT_EQ(a.profile_var().get(), "B");
    }
    pump_for(tk(), 400);
    EXPECT_TRUE(boxes.shown.empty());

    // F5, bound to A, pressed in the dialog for B: the question, and on yes F5 names B.
    boxes.answers = {true};
    bind_keys("B", {down("F5")});
    EXPECT_EQ(messages(Kind::question), std::vector<std::string>{"快捷键 F5 已绑定到 'A'，是否改绑到 'B'？"});
    EXPECT_EQ(file_hotkeys(), json(R"({"f5": "B"})"));
    EXPECT_TRUE(platform.display("DISPLAY1").writes.empty());
    EXPECT_EQ(a.displays().settings("DISPLAY1").brightness, 1.0);
    ASSERT_TRUE(registered_becomes({{0, 116}}));
    EXPECT_FALSE(a.hotkey_manager()->paused());

    // And it fires again, now for B.
    a.profile_var().set("");
    ASSERT_TRUE(platform.press(MOD_NOREPEAT, 116));
    ASSERT_TRUE(pump_until(tk(), [&] { return a.profile_var().get() == "B"; }));
    EXPECT_EQ(a.displays().settings("DISPLAY1").brightness, 1.5);
}

// A combination that another program takes while the dialog has it let go cannot come back: said
// like any refusal, once; one that had failed before is not said again.
TEST_F(Hotkeys, ABindingThatCannotComeBackAfterTheDialogIsSaid) {
    write_config(R"({"profiles": {"A": {}, "B": {}}, "hotkeys": {"f5": "A", "ctrl+f9": "B", "f6": "A"}})");
    platform.hold_elsewhere(MOD_CTRL | MOD_NOREPEAT, 120);
    auto& a = start();
    ASSERT_TRUE(registered_becomes({{0, 116}, {0, 117}}));
    ASSERT_TRUE(pump_until(tk(), [&] { return status_text() == "快捷键 Ctrl + F9 注册失败（可能被占用）"; }));
    a.profile_var().set("B");
    bind_with([&](HotkeyDialog& d) {
        platform.hold_elsewhere(MOD_NOREPEAT, 117);
        d._on_cancel();
    });
    const auto closed_at = std::chrono::steady_clock::now();
    ASSERT_TRUE(pump_until(tk(), [&] { return !messages(Kind::warning).empty(); }));
    EXPECT_LT(std::chrono::steady_clock::now() - closed_at, std::chrono::milliseconds(1000));
    EXPECT_EQ(messages(Kind::warning),
              std::vector<std::string>{"快捷键 F6 注册失败，可能已被其它程序占用，请换一个组合。"});
    EXPECT_EQ(status_text(), "快捷键 F6 注册失败（可能被占用）");
    EXPECT_EQ(status_color(), palette_color("danger"));
    EXPECT_EQ(list_lines(), (std::vector<std::string>{"  F5           →    A",
                                                      "  Ctrl + F9    →    B  （未生效：可能被占用）",
                                                      "  F6           →    A  （未生效：可能被占用）"}));
    pump_for(tk(), 400);
    EXPECT_EQ(messages(Kind::warning).size(), 1u);
}

// A binding refused at start, and one that names no key: marked in the list, said once on the
// status line (no box) when the service has registered the rest.
TEST_F(Hotkeys, BindingsThatFailAtStartAreMarkedAndSaidOnce) {
    struct Case {
        const char* what;
        const char* hotkeys;
        std::vector<std::string> lines;  // once the service has answered
        const char* status;              // none: the first status stays
    };
    const Case cases[] = {
        {"one held elsewhere and one invalid",
         R"({"win+d": "A", "f5": "A", "ctrl+bogus": "B"})",
         {"  Win + D      →    A  （未生效：可能被占用）", "  F5           →    A",
          "  Ctrl + Bogus →    B  （未生效：无法识别的按键）"},
         "快捷键 Win + D 注册失败（可能被占用）；无法识别的按键：Ctrl + Bogus"},
        {"a key this keyboard lacks",
         R"({"f10": "B"})",
         {"  F10          →    B  （未生效：没有该按键）"},
         "快捷键 F10 注册失败（没有该按键）"},
        {"all in force", R"({"f5": "A"})", {"  F5           →    A"}, nullptr},
    };
    platform.hold_elsewhere(MOD_WIN | MOD_NOREPEAT, 68);
    platform.lack_key(121);
    add_display("DISPLAY1", "Primary Adapter");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        boxes.shown.clear();
        write_config(std::string(R"({"profiles": {"A": {}, "B": {}}, "hotkeys": )") + c.hotkeys + "}");
        auto& a = start();
        const auto started = std::chrono::steady_clock::now();
        if (c.status) {
            ASSERT_TRUE(pump_until(tk(), [&] { return status_text() != std::string(FIRST_STATUS_TEXT); }));
            EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(1500));
            EXPECT_EQ(status_text(), c.status);
            EXPECT_EQ(status_color(), palette_color("danger"));
        } else {
            pump_for(tk(), 700);
            EXPECT_EQ(status_text(), std::string(FIRST_STATUS_TEXT));
        }
        EXPECT_EQ(list_lines(), c.lines);
        // Once: another status is not overwritten by the start's failures later.
        a._set_status("x", StatusLevel::Info);
        pump_for(tk(), 700);
        EXPECT_EQ(status_text(), "x");
        EXPECT_TRUE(boxes.shown.empty());
        app.reset();
    }
}

// The keyboard hook is asked of the system only when config.json says "hotkey_hook": true.
TEST_F(Hotkeys, TheKeyboardHookFollowsTheFile) {
    const std::pair<const char*, bool> cases[] = {
        {R"({"profiles": {"A": {}}, "hotkeys": {"f5": "A"}})", false},
        {R"({"profiles": {"A": {}}, "hotkeys": {"f5": "A"}, "hotkey_hook": false})", false},
        {R"({"profiles": {"A": {}}, "hotkeys": {"f5": "A"}, "hotkey_hook": true})", true},
    };
    add_display("DISPLAY1", "Primary Adapter");
    for (const auto& [text, on] : cases) {
        write_config(text);
        const int asked = platform.keyboard_hook_requests();
        auto& a = start();
        ASSERT_TRUE(registered_becomes({{0, 116}})) << text;
        EXPECT_EQ(platform.keyboard_hook_requests() - asked, on ? 1 : 0) << text;
        EXPECT_EQ(a.hotkey_manager()->keyboard_hook_active(), on) << text;
        app.reset();
        // The hook goes with the service's registrar.
        for (int i = 0; i < 500 && platform.keyboard_hooks_installed() != 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_EQ(platform.keyboard_hooks_installed(), 0) << text;
    }
}

// What a full-screen game would see of us: the X input focus, the root's windows in stacking
// order with their map states, and our own toplevels' states.
struct WindowsSeen {
    Window focus = 0;
    std::vector<std::pair<Window, int>> stacking;  // bottom to top, with the map state
    std::vector<std::string> toplevels;            // "path state" for each of the app's toplevels

    bool operator==(const WindowsSeen&) const = default;
};

// Another X client, as a game: a window over the whole screen with the input focus.
class Game {
public:
    Game() : display_(XOpenDisplay(nullptr)) {
        XSetWindowAttributes attrs{};
        attrs.override_redirect = True;
        const int screen = DefaultScreen(display_);
        window_ = XCreateWindow(display_, DefaultRootWindow(display_), 0, 0, DisplayWidth(display_, screen),
                                DisplayHeight(display_, screen), 0, CopyFromParent, InputOutput,
                                CopyFromParent, CWOverrideRedirect, &attrs);
        XMapRaised(display_, window_);
        XSync(display_, False);
        XSetInputFocus(display_, window_, RevertToParent, CurrentTime);
        XSync(display_, False);
    }
    ~Game() {
        XDestroyWindow(display_, window_);
        XCloseDisplay(display_);
    }
    Game(const Game&) = delete;
    Game& operator=(const Game&) = delete;

    Window window() const { return window_; }
    WindowsSeen seen(tk::Interp& tk) {
        WindowsSeen w;
        XSync(display_, False);
        int revert = 0;
        XGetInputFocus(display_, &w.focus, &revert);
        Window root = 0, parent = 0, *children = nullptr;
        unsigned int count = 0;
        if (XQueryTree(display_, DefaultRootWindow(display_), &root, &parent, &children, &count)) {
            for (unsigned int i = 0; i < count; ++i) {
                XWindowAttributes a{};
                XGetWindowAttributes(display_, children[i], &a);
                w.stacking.emplace_back(children[i], a.map_state);
            }
            XFree(children);
        }
        std::vector<std::string> paths{"."};
        for (const auto& child : tk.call("winfo", "children", ".").to_list()) paths.push_back(child);
        for (const auto& path : paths) {
            if (tk.call("winfo", "toplevel", path).str() != path) continue;
            w.toplevels.push_back(path + " " + tk.call("wm", "state", path).str() + " " +
                                  tk.call("winfo", "ismapped", path).str());
        }
        return w;
    }

private:
    Display* display_;
    Window window_ = 0;
};

// A hotkey press changes the ramp and the window's controls and tells the status line, and
// nothing else: no window is mapped, raised or given the focus, also when applying goes wrong
// (a profile that cannot be read, a file that cannot be written), which a box would otherwise say.
TEST_F(Hotkeys, APressPutsNoWindowOverTheGame) {
    write_config(
        R"({"profiles": {"A": {"brightness": 0.5, "contrast": 1.0}, "odd": {"note": "x"}, "empty": {}},
                    "hotkeys": {"f5": "A", "f6": "odd", "f7": "empty"}})");
    auto& a = start();
    ASSERT_TRUE(registered_becomes({{0, 116}, {0, 117}, {0, 118}}));
    struct Case {
        const char* what;
        std::uint32_t vk;
        bool unwritable;  // the file cannot be written
        const char* status;
        const char* color;
    };
    const Case cases[] = {
        {"applied", 116, false, "方案 'A' 已加载", "success"},
        {"unrecognised", 117, false, "方案 'odd' 的格式不识别，删除后重新保存一次。", "warning"},
        {"empty", 118, false, "方案 'empty' 为空或已损坏。", "warning"},
        {"file not written", 116, true, "配置文件保存失败：", "danger"},
    };
    for (const bool withdrawn : {false, true}) {
        if (withdrawn) a._hide_to_tray();
        update();
        for (const Case& c : cases) {
            if (c.unwritable) {
                std::filesystem::remove(config_path);
                std::filesystem::create_directory(config_path);  // a folder cannot be replaced by the file
            }
            a._on_slider_changed("brightness", 1.7);
            a.profile_var().set("");
            a._set_status("x", StatusLevel::Info);
            update();
            Game game;
            // Settled first: in this test process the focus the game took goes back to PointerRoot
            // a moment later, with no press at all (the program on its own leaves it alone).
            pump_for(tk(), 300);
            const WindowsSeen before = game.seen(tk());
            ASSERT_EQ(before.stacking.back(), std::make_pair(game.window(), int{IsViewable}));
            ASSERT_TRUE(platform.press(MOD_NOREPEAT, c.vk));
            ASSERT_TRUE(pump_until(tk(), [&] { return status_text() != "x"; })) << c.what;
            pump_for(tk(), 100);
            EXPECT_EQ(game.seen(tk()), before) << c.what << (withdrawn ? ", withdrawn" : ", shown");
            EXPECT_EQ(status_text().rfind(c.status, 0), 0u) << status_text();
            EXPECT_EQ(status_color(), palette_color(c.color)) << c.what;
            EXPECT_TRUE(boxes.shown.empty()) << c.what << ": " << boxes.shown.front().message;
            if (c.vk == 116) {
                // The ramp and the controls: the slider, its chip and the drop-down.
                EXPECT_EQ(platform.display("DISPLAY1").writes.back(),
                          compute_gamma_ramp(0.5, 1.0, 1.0, 1.0, 1.0));
                EXPECT_EQ(chip_text("brightness"), "0.50");
                EXPECT_EQ(a.profile_var().get(), "A");
            }
            if (c.unwritable) {
                std::filesystem::remove(config_path);
                write_config("{}");
            }
        }
    }
}

// --------------------------------------------------------------------------- the window

TEST_F(Hotkeys, TheWindowGrowsWithItsContentAndStaysCentred) {
    auto& a = start();
    const auto v = [&](const char* what) { return tk().call("winfo", what, ".").to_int(); };
    const long long content = v("reqheight");
    const long long height = std::max<long long>(content, 640);
    EXPECT_EQ(v("height"), height);
    EXPECT_EQ(v("width"), 500);
    EXPECT_EQ(v("rootx"), 1280 / 2 - 250);
    EXPECT_EQ(v("rooty"), 1024 / 2 - height / 2);
    // The last card ends inside the body, above the status line: nothing is cut.
    const std::string list_card =
        tk().call("winfo", "parent", tk().call("winfo", "parent", a.hotkey_listbox().path()).str()).str();
    EXPECT_LE(
        tk().call("winfo", "rooty", list_card).to_int() + tk().call("winfo", "height", list_card).to_int(),
        tk().call("winfo", "rooty", probe(a).statusbar().path()).to_int());
    EXPECT_EQ(*probe(a).normal_geometry(),
              "500x" + std::to_string(height) + "+390+" + std::to_string(1024 / 2 - height / 2));
}

}  // namespace
}  // namespace lumivane

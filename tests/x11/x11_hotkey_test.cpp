// Global hotkeys through the Linux backend on a private Xorg (dummy driver): real key presses
// made by xdotool through XTEST, grabs held by another client, keymap changes by xmodmap, and
// HotkeyManager running unchanged on top.

#include <gtest/gtest.h>

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "hotkeys/hotkey_manager.h"
#include "platform/platform.h"
#include "platform/x11/x11_backend.h"
#include "wait_until.h"
#include "x_test_environment.h"

namespace {

using namespace std::chrono_literals;
using lumivane::platform::HotkeyMessage;
using lumivane::platform::HotkeyRegistrar;
using lumivane::platform::HotkeyResult;
using lumivane::platform::make_native_platform;
using namespace lumivane::testing;

using lumivane::MOD_ALT;
using lumivane::MOD_CTRL;
using lumivane::MOD_NOREPEAT;
using lumivane::MOD_SHIFT;
using lumivane::MOD_WIN;
using lumivane::WM_HOTKEY;

const auto* const env = ::testing::AddGlobalTestEnvironment(new lumivane::testing::XorgEnvironment());

// Another X client, to hold grabs and to look at the keyboard state.
class OtherClient {
public:
    OtherClient() : c_(xcb_connect(nullptr, nullptr)) {
        root_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
        syms_ = xcb_key_symbols_alloc(c_);
    }
    ~OtherClient() {
        xcb_key_symbols_free(syms_);
        xcb_disconnect(c_);
    }
    xcb_keycode_t keycode(xcb_keysym_t sym) {
        xcb_keycode_t* codes = xcb_key_symbols_get_keycode(syms_, sym);
        const xcb_keycode_t kc = codes ? codes[0] : 0;
        std::free(codes);
        return kc;
    }
    bool grab(xcb_keycode_t kc, std::uint16_t mods) {
        auto* err = xcb_request_check(
            c_, xcb_grab_key_checked(c_, 0, root_, mods, kc, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
        std::free(err);
        return err == nullptr;
    }
    void ungrab(xcb_keycode_t kc, std::uint16_t mods) {
        xcb_ungrab_key(c_, kc, root_, mods);
        std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
    }
    // A keycode that carries no symbol at all, 0 when there is none.
    xcb_keycode_t spare_keycode() {
        const xcb_setup_t* setup = xcb_get_setup(c_);
        const int count = setup->max_keycode - setup->min_keycode + 1;
        auto* map = xcb_get_keyboard_mapping_reply(
            c_, xcb_get_keyboard_mapping(c_, setup->min_keycode, static_cast<std::uint8_t>(count)), nullptr);
        xcb_keycode_t found = 0;
        if (map) {
            const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(map);
            for (int k = 0; k < count && !found; ++k) {
                bool empty = true;
                for (int i = 0; i < map->keysyms_per_keycode; ++i)
                    empty = empty && syms[k * map->keysyms_per_keycode + i] == 0;
                if (empty) found = static_cast<xcb_keycode_t>(setup->min_keycode + k);
            }
        }
        std::free(map);
        return found;
    }
    // The modifier and lock state of the core keyboard.
    std::uint16_t state() {
        auto* r = xcb_query_pointer_reply(c_, xcb_query_pointer(c_, root_), nullptr);
        const std::uint16_t mask = r ? r->mask : 0;
        std::free(r);
        return mask & 0xFF;
    }

private:
    xcb_connection_t* c_;
    xcb_window_t root_;
    xcb_key_symbols_t* syms_;
};

constexpr xcb_keysym_t XK_a = 0x61, XK_b = 0x62, XK_F5 = 0xffc2, XK_F7 = 0xffc4;
constexpr std::uint16_t NUMLOCK = XCB_MOD_MASK_2;  // where the server's default keymap puts it

void key(const std::string& keys) { ASSERT_EQ(server->run({"xdotool", "key", keys}), 0) << keys; }

// Sets CapsLock and NumLock as asked, with real key presses.
void set_locks(bool caps, bool num) {
    OtherClient probe;
    if (((probe.state() & XCB_MOD_MASK_LOCK) != 0) != caps) key("Caps_Lock");
    if (((probe.state() & NUMLOCK) != 0) != num) key("Num_Lock");
    ASSERT_EQ((probe.state() & XCB_MOD_MASK_LOCK) != 0, caps);
    ASSERT_EQ((probe.state() & NUMLOCK) != 0, num);
}

// Takes messages as the service loop would: waits (up to a generous limit, the machine may be
// busy) until `expected` have come, then a little longer so that any extra one shows too.
std::vector<HotkeyMessage> drain(HotkeyRegistrar& r, std::size_t expected = 0,
                                 std::chrono::milliseconds grace = 250ms) {
    std::vector<HotkeyMessage> got;
    const auto take = [&] {
        HotkeyMessage m;
        while (r.peek_message(m)) got.push_back(m);
    };
    const auto limit = std::chrono::steady_clock::now() + 5s;
    while (got.size() < expected && std::chrono::steady_clock::now() < limit) {
        take();
        std::this_thread::sleep_for(5ms);
    }
    const auto end = std::chrono::steady_clock::now() + grace;
    while (std::chrono::steady_clock::now() < end) {
        take();
        std::this_thread::sleep_for(5ms);
    }
    return got;
}

std::vector<std::uintptr_t> ids(const std::vector<HotkeyMessage>& messages) {
    std::vector<std::uintptr_t> out;
    for (const auto& m : messages) {
        EXPECT_EQ(m.message, WM_HOTKEY);
        out.push_back(m.wparam);
    }
    return out;
}

// Ctrl+Alt+F1..F12 never reach a client on Xorg (the keymap turns them into console switches),
// so the function keys here go with Ctrl+Shift.
struct Case {
    std::uint32_t modifiers;
    std::uint32_t vk;
    const char* press;  // what xdotool presses
};

// The combinations both press tests register, with one of each test's own as the third.
std::vector<Case> cases_with(const Case& third) {
    return {
        {MOD_CTRL | MOD_SHIFT | MOD_NOREPEAT, 116, "ctrl+shift+F5"},
        {MOD_NOREPEAT, 120, "F9"},
        third,
        {MOD_WIN | MOD_NOREPEAT, 76, "super+l"},
        {MOD_ALT | MOD_NOREPEAT, 49, "alt+1"},
        {MOD_CTRL | MOD_NOREPEAT, 107, "ctrl+KP_Add"},
        {MOD_SHIFT | MOD_NOREPEAT, 188, "shift+comma"},
    };
}

// Registers each case under its place in the table, counted from 1.
void register_all(HotkeyRegistrar& registrar, const std::vector<Case>& cases) {
    for (std::size_t i = 0; i < cases.size(); ++i) {
        ASSERT_EQ(registrar.register_hotkey(static_cast<int>(i + 1), cases[i].modifiers, cases[i].vk),
                  HotkeyResult::Registered)
            << cases[i].press;
    }
}

// CapsLock and NumLock, off and on.
const std::vector<std::pair<bool, bool>> LOCK_STATES = {
    {false, false}, {false, true}, {true, false}, {true, true}};

TEST(X11Hotkeys, PressesReachTheirRegistrationWhateverTheLocks) {
    const std::vector<Case> cases = cases_with({MOD_CTRL | MOD_SHIFT | MOD_NOREPEAT, 65, "ctrl+shift+a"});
    auto platform = make_native_platform();
    auto registrar = platform->create_hotkey_registrar();
    ASSERT_NO_FATAL_FAILURE(register_all(*registrar, cases));
    for (const auto& [caps, num] : LOCK_STATES) {
        set_locks(caps, num);
        for (std::size_t i = 0; i < cases.size(); ++i) {
            key(cases[i].press);
            EXPECT_EQ(ids(drain(*registrar, 1)), std::vector<std::uintptr_t>{i + 1})
                << cases[i].press << " caps " << caps << " num " << num;
        }
        // A key that is not registered, and a registered key with other modifiers, do nothing.
        key("ctrl+F9");
        key("ctrl+alt+shift+a");  // one modifier too many
        EXPECT_TRUE(drain(*registrar).empty());
    }
    set_locks(false, false);
}

TEST(X11Hotkeys, KeypadDigitsAndNavigationKeysAreTwoKeys) {
    // numpad1 is the keypad key with NumLock on, end is End or the same key with NumLock off.
    auto platform = make_native_platform();
    auto registrar = platform->create_hotkey_registrar();
    ASSERT_EQ(registrar->register_hotkey(1, MOD_CTRL | MOD_NOREPEAT, 97), HotkeyResult::Registered);
    ASSERT_EQ(registrar->register_hotkey(2, MOD_CTRL | MOD_NOREPEAT, 35), HotkeyResult::Registered);
    set_locks(false, true);
    key("ctrl+KP_1");
    EXPECT_EQ(ids(drain(*registrar, 1)), std::vector<std::uintptr_t>{1});
    set_locks(false, false);
    key("ctrl+KP_End");
    key("ctrl+End");
    EXPECT_EQ(ids(drain(*registrar, 2)), (std::vector<std::uintptr_t>{2, 2}));
}

TEST(X11Hotkeys, AHeldCombinationReportsOncePerHold) {
    auto platform = make_native_platform();
    auto registrar = platform->create_hotkey_registrar();
    ASSERT_EQ(registrar->register_hotkey(1, MOD_CTRL | MOD_SHIFT | MOD_NOREPEAT, 116),
              HotkeyResult::Registered);                                                            // F5
    ASSERT_EQ(registrar->register_hotkey(2, MOD_CTRL | MOD_SHIFT, 117), HotkeyResult::Registered);  // F6
    set_locks(false, true);

    // Without MOD_NOREPEAT the server's autorepeat shows: several presses for one hold.
    ASSERT_EQ(server->run({"xdotool", "keydown", "ctrl+shift+F6", "sleep", "1.2", "keyup", "ctrl+shift+F6"}),
              0);
    const auto repeated = ids(drain(*registrar, 1));
    EXPECT_GT(repeated.size(), 3u);
    for (auto id : repeated) EXPECT_EQ(id, 2u);

    ASSERT_EQ(server->run({"xdotool", "keydown", "ctrl+shift+F5", "sleep", "1.2", "keyup", "ctrl+shift+F5"}),
              0);
    EXPECT_EQ(ids(drain(*registrar, 1)), std::vector<std::uintptr_t>{1});
    // The next hold reports again.
    key("ctrl+shift+F5");
    EXPECT_EQ(ids(drain(*registrar, 1)), std::vector<std::uintptr_t>{1});
    set_locks(false, false);
}

TEST(X11Hotkeys, ACombinationHeldElsewhereIsRefusedWithNothingLeftGrabbed) {
    OtherClient other;
    const xcb_keycode_t f7 = other.keycode(XK_F7);
    const auto ctrl_shift = static_cast<std::uint16_t>(XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_SHIFT);
    // Only one of the lock variants is held elsewhere: the others are grabbed first and must be
    // let go again.
    ASSERT_TRUE(other.grab(f7, ctrl_shift | XCB_MOD_MASK_LOCK | NUMLOCK));

    auto platform = make_native_platform();
    auto registrar = platform->create_hotkey_registrar();
    EXPECT_EQ(registrar->register_hotkey(1, MOD_CTRL | MOD_SHIFT | MOD_NOREPEAT, 118),
              HotkeyResult::HeldElsewhere);
    // A refusal costs nothing else.
    EXPECT_EQ(registrar->register_hotkey(2, MOD_CTRL | MOD_SHIFT | MOD_NOREPEAT, 116),
              HotkeyResult::Registered);

    other.ungrab(f7, ctrl_shift | XCB_MOD_MASK_LOCK | NUMLOCK);
    OtherClient third;
    for (int locks : {0, int{XCB_MOD_MASK_LOCK}, int{NUMLOCK}, XCB_MOD_MASK_LOCK | NUMLOCK}) {
        EXPECT_TRUE(third.grab(f7, static_cast<std::uint16_t>(ctrl_shift | locks))) << "locks " << locks;
    }
    // And nothing reaches the refused registration.
    key("ctrl+shift+F7");
    EXPECT_TRUE(drain(*registrar).empty());
}

TEST(X11Hotkeys, ASecondRegistrationOfACombinationHeldHereIsRefused) {
    auto platform = make_native_platform();
    auto registrar = platform->create_hotkey_registrar();
    ASSERT_EQ(registrar->register_hotkey(1, MOD_CTRL | MOD_NOREPEAT, 65),
              HotkeyResult::Registered);  // ctrl+a
    EXPECT_EQ(registrar->register_hotkey(2, MOD_CTRL | MOD_NOREPEAT, 65),
              HotkeyResult::AlreadyRegistered);  // ctrl+vk65
    EXPECT_EQ(registrar->register_hotkey(3, MOD_CTRL, 65),
              HotkeyResult::AlreadyRegistered);  // repeat flag aside
    EXPECT_EQ(registrar->register_hotkey(4, MOD_CTRL | MOD_SHIFT | MOD_NOREPEAT, 65),
              HotkeyResult::Registered);
    key("ctrl+a");
    EXPECT_EQ(ids(drain(*registrar, 1)), std::vector<std::uintptr_t>{1});

    // Unregistering releases the grabs: another client can take the combination.
    EXPECT_TRUE(registrar->unregister_hotkey(1));
    EXPECT_FALSE(registrar->unregister_hotkey(1));
    OtherClient other;
    EXPECT_TRUE(other.grab(other.keycode(XK_a), XCB_MOD_MASK_CONTROL));
    // Ctrl+Shift+A is still held here, until the registrar goes away.
    EXPECT_FALSE(other.grab(other.keycode(XK_a), XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_SHIFT));
    registrar.reset();
    EXPECT_TRUE(other.grab(other.keycode(XK_a), XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_SHIFT));
}

TEST(X11Hotkeys, GrabsFollowTheKeyAfterAKeymapChange) {
    OtherClient other;
    const xcb_keycode_t b_key = other.keycode(XK_b);
    const xcb_keycode_t n_key = b_key + 1;  // 'n' in the server's default keymap
    auto platform = make_native_platform();
    auto registrar = platform->create_hotkey_registrar();
    ASSERT_EQ(registrar->register_hotkey(1, MOD_CTRL | MOD_ALT | MOD_NOREPEAT, 66),
              HotkeyResult::Registered);  // ctrl+alt+b

    // Swap b and n.
    ASSERT_EQ(server->run({"xmodmap", "-e", "keycode " + std::to_string(b_key) + " = n N", "-e",
                           "keycode " + std::to_string(n_key) + " = b B"}),
              0);
    drain(*registrar, 0, 300ms);  // the service loop sees the keymap change and grabs anew
    key("ctrl+alt+b");
    EXPECT_EQ(ids(drain(*registrar, 1)), std::vector<std::uintptr_t>{1});
    key("ctrl+alt+n");  // the key that used to be b
    EXPECT_TRUE(drain(*registrar).empty());

    ASSERT_EQ(server->run({"xmodmap", "-e", "keycode " + std::to_string(b_key) + " = b B", "-e",
                           "keycode " + std::to_string(n_key) + " = n N"}),
              0);
    drain(*registrar, 0, 300ms);
    key("ctrl+alt+b");
    EXPECT_EQ(ids(drain(*registrar, 1)), std::vector<std::uintptr_t>{1});
}

// Windows accepts keys the keyboard lacks, so do we; such a key is grabbed as soon as a keymap
// change brings it (a layout switch, xmodmap), and let go when it leaves.
TEST(X11Hotkeys, AKeyMissingFromTheKeymapIsGrabbedOnceTheKeymapHasIt) {
    OtherClient other;
    const xcb_keycode_t spare = other.spare_keycode();
    ASSERT_NE(spare, 0);
    const auto ctrl_shift = static_cast<std::uint16_t>(XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_SHIFT);
    auto platform = make_native_platform();
    auto registrar = platform->create_hotkey_registrar();
    ASSERT_EQ(registrar->register_hotkey(1, MOD_CTRL | MOD_SHIFT | MOD_NOREPEAT, 135),
              HotkeyResult::Registered);  // F24: no key has it
    EXPECT_EQ(registrar->register_hotkey(2, MOD_CTRL, 1),
              HotkeyResult::Registered);  // a mouse button: never a key
    EXPECT_EQ(registrar->register_hotkey(3, MOD_CTRL | MOD_SHIFT, 135),
              HotkeyResult::AlreadyRegistered);  // still the same combination

    ASSERT_EQ(server->run({"xmodmap", "-e", "keycode " + std::to_string(spare) + " = F24"}), 0);
    drain(*registrar, 0, 300ms);
    EXPECT_FALSE(other.grab(spare, ctrl_shift)) << "F24 is not grabbed";
    key("ctrl+shift+F24");
    EXPECT_EQ(ids(drain(*registrar, 1)), std::vector<std::uintptr_t>{1});

    ASSERT_EQ(server->run({"xmodmap", "-e", "keycode " + std::to_string(spare) + " ="}), 0);
    drain(*registrar, 0, 300ms);
    EXPECT_TRUE(other.grab(spare, ctrl_shift));
    other.ungrab(spare, ctrl_shift);
}

// Puts NumLock back into the modifier map, whatever happens in the test.
struct NumLockModifierRemoved {
    NumLockModifierRemoved() { EXPECT_EQ(server->run({"xmodmap", "-e", "clear mod2"}), 0); }
    ~NumLockModifierRemoved() { EXPECT_EQ(server->run({"xmodmap", "-e", "add mod2 = Num_Lock"}), 0); }
};

// Without NumLock in the modifier map the server never reports it, and a keypad key gives the
// same press in either state: the digit must not become unreachable. Its navigation key shares
// that press, and the first registration has it.
TEST(X11Hotkeys, WithoutANumLockModifierAKeypadDigitIsTheKeypadKey) {
    auto platform = make_native_platform();
    auto registrar = platform->create_hotkey_registrar();
    ASSERT_EQ(registrar->register_hotkey(1, MOD_CTRL | MOD_NOREPEAT, 97),
              HotkeyResult::Registered);  // numpad1
    ASSERT_EQ(registrar->register_hotkey(2, MOD_CTRL | MOD_NOREPEAT, 35), HotkeyResult::Registered);  // end
    set_locks(false, false);
    {
        NumLockModifierRemoved no_numlock;
        drain(*registrar, 0, 300ms);  // grabs made anew for the new modifier map
        key("ctrl+KP_1");
        key("ctrl+End");
        EXPECT_EQ(ids(drain(*registrar, 2)), (std::vector<std::uintptr_t>{1, 2}));
        // Shift+keypad is what the server calls KP_1 here.
        ASSERT_EQ(registrar->register_hotkey(3, MOD_SHIFT | MOD_NOREPEAT, 98),
                  HotkeyResult::Registered);  // numpad2
        key("shift+KP_Down");
        EXPECT_EQ(ids(drain(*registrar, 1)), std::vector<std::uintptr_t>{3});

        // The keypad key's one grab serves both: letting the digit go leaves it to End.
        EXPECT_TRUE(registrar->unregister_hotkey(1));
        key("ctrl+KP_End");
        EXPECT_EQ(ids(drain(*registrar, 1)), std::vector<std::uintptr_t>{2});
        // While End has the key, the digit cannot take it as well.
        EXPECT_EQ(registrar->register_hotkey(4, MOD_CTRL | MOD_NOREPEAT, 97),
                  HotkeyResult::AlreadyRegistered);
        EXPECT_TRUE(registrar->unregister_hotkey(2));
        ASSERT_EQ(registrar->register_hotkey(5, MOD_CTRL | MOD_NOREPEAT, 97), HotkeyResult::Registered);
    }
    // NumLock is a modifier again: the digit goes back to NumLock on.
    drain(*registrar, 0, 300ms);
    set_locks(false, true);
    key("ctrl+KP_1");
    EXPECT_EQ(ids(drain(*registrar, 1)), std::vector<std::uintptr_t>{5});
    set_locks(false, false);
    key("ctrl+KP_End");
    EXPECT_TRUE(drain(*registrar).empty());
}

// The keysyms of one modifier's row in the server's modifier map, as xmodmap -pm prints them.
std::vector<std::string> modifier_row(const std::string& row) {
    std::istringstream in(server->output_of({"xmodmap", "-pm"}));
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string name;
        if (!(words >> name) || name != row) continue;
        std::vector<std::string> syms;
        for (std::string w; words >> w;) {
            if (w.front() == '(') continue;  // the keycode after each keysym
            if (std::find(syms.begin(), syms.end(), w) == syms.end()) syms.push_back(w);
        }
        return syms;
    }
    return {};
}

// Moves Super from Mod4 to Mod3 and puts both rows back as they were, whatever the test does.
struct SuperMovedToMod3 {
    SuperMovedToMod3() : mod3(modifier_row("mod3")), mod4(modifier_row("mod4")) {
        EXPECT_EQ(server->run(
                      {"xmodmap", "-e", "remove mod4 = Super_L Super_R", "-e", "add mod3 = Super_L Super_R"}),
                  0);
    }
    ~SuperMovedToMod3() {
        std::vector<std::string> argv{"xmodmap", "-e", "clear mod3", "-e", "clear mod4"};
        for (const auto& [row, syms] : {std::pair{"mod3", &mod3}, std::pair{"mod4", &mod4}}) {
            if (syms->empty()) continue;
            std::string add = std::string("add ") + row + " =";
            for (const auto& s : *syms) add += " " + s;
            argv.insert(argv.end(), {"-e", add});
        }
        EXPECT_EQ(server->run(argv), 0);
    }
    std::vector<std::string> mod3, mod4;
};

// A registration keeps its Windows flags; its X mask follows the modifier map, and the grab under
// the old mask goes away with the change.
TEST(X11Hotkeys, ModifiersFollowTheModifierMap) {
    OtherClient other;
    const xcb_keycode_t f5 = other.keycode(XK_F5);
    const auto has_super = [](const std::vector<std::string>& row) {
        return std::find(row.begin(), row.end(), "Super_L") != row.end();
    };
    ASSERT_TRUE(has_super(modifier_row("mod4"))) << "Super is expected on Mod4";
    auto platform = make_native_platform();
    auto registrar = platform->create_hotkey_registrar();
    ASSERT_EQ(registrar->register_hotkey(1, MOD_WIN | MOD_NOREPEAT, 116),
              HotkeyResult::Registered);  // win+f5
    ASSERT_EQ(registrar->register_hotkey(2, MOD_CTRL | MOD_SHIFT | MOD_NOREPEAT, 65),
              HotkeyResult::Registered);  // ctrl+shift+a
    set_locks(false, false);
    key("super+F5");
    EXPECT_EQ(ids(drain(*registrar, 1)), std::vector<std::uintptr_t>{1});
    {
        SuperMovedToMod3 moved;
        ASSERT_FALSE(has_super(modifier_row("mod4"))) << "Super is still on Mod4";
        ASSERT_TRUE(has_super(modifier_row("mod3")));
        drain(*registrar, 0, 300ms);  // the registrar sees the new modifier map and grabs anew
        // The old grab is gone: another client can take F5 with Mod4; F5 with Mod3 is held here.
        EXPECT_TRUE(other.grab(f5, XCB_MOD_MASK_4)) << "the grab under the old mask is still there";
        other.ungrab(f5, XCB_MOD_MASK_4);
        EXPECT_FALSE(other.grab(f5, XCB_MOD_MASK_3)) << "win+f5 is not grabbed under Mod3";
        for (bool num : {false, true}) {
            set_locks(false, num);
            key("super+F5");
            key("ctrl+shift+a");
            EXPECT_EQ(ids(drain(*registrar, 2)), (std::vector<std::uintptr_t>{1, 2})) << "num " << num;
        }
        set_locks(false, false);
    }
    // And back under Mod4 once Super returns there.
    drain(*registrar, 0, 300ms);
    EXPECT_TRUE(other.grab(f5, XCB_MOD_MASK_3));
    other.ungrab(f5, XCB_MOD_MASK_3);
    EXPECT_FALSE(other.grab(f5, XCB_MOD_MASK_4));
    key("super+F5");
    EXPECT_EQ(ids(drain(*registrar, 1)), std::vector<std::uintptr_t>{1});
}

TEST(X11Hotkeys, EveryScreensRootIsGrabbed) {
    XServer two(XServer::Kind::XvfbTwoScreens);
    two.export_display();
    auto platform = make_native_platform();
    auto registrar = platform->create_hotkey_registrar();
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    server->export_display();
    ASSERT_EQ(registrar->register_hotkey(1, MOD_CTRL | MOD_SHIFT | MOD_NOREPEAT, 116),
              HotkeyResult::Registered);  // F5
    xcb_key_symbols_t* syms = xcb_key_symbols_alloc(c);
    xcb_keycode_t* codes = xcb_key_symbols_get_keycode(syms, XK_F5);
    ASSERT_NE(codes, nullptr);
    int screens = 0;
    for (auto it = xcb_setup_roots_iterator(xcb_get_setup(c)); it.rem; xcb_screen_next(&it), ++screens) {
        auto* err = xcb_request_check(
            c, xcb_grab_key_checked(c, 0, it.data->root, XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_SHIFT, codes[0],
                                    XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
        EXPECT_NE(err, nullptr) << "screen " << screens << " is not grabbed";
        std::free(err);
    }
    EXPECT_EQ(screens, 2);
    std::free(codes);
    xcb_key_symbols_free(syms);
    xcb_disconnect(c);
}

TEST(X11Hotkeys, PeekingNeverBlocks) {
    auto platform = make_native_platform();
    auto registrar = platform->create_hotkey_registrar();
    ASSERT_EQ(registrar->register_hotkey(1, MOD_CTRL | MOD_NOREPEAT, 116), HotkeyResult::Registered);
    HotkeyMessage m;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 200; ++i) EXPECT_FALSE(registrar->peek_message(m));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 200ms);
}

// The wait sleeps until a press or the wake signal, not on a timer; a signal given before the
// wait, from any thread, ends it at once.
TEST(X11Hotkeys, WaitingEndsOnAPressOrTheSignal) {
    auto platform = make_native_platform();
    auto registrar = platform->create_hotkey_registrar();
    ASSERT_EQ(registrar->register_hotkey(2, MOD_CTRL | MOD_SHIFT | MOD_NOREPEAT, 117),
              HotkeyResult::Registered);
    drain(*registrar, 0, 100ms);
    const auto waited = [&](std::optional<std::chrono::milliseconds> timeout, bool expect_woken) {
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(registrar->wait_message(timeout), expect_woken);
        return std::chrono::steady_clock::now() - start;
    };
    // Nothing happens: the whole timeout passes.
    EXPECT_GE(waited(300ms, false), 290ms);

    // A press from another client ends a wait without limit; the message is then there to take.
    // With the grabs alone, the release and the like may end a wait with nothing to take; the raw
    // key events add one wake-up for each key of the combination (and one for the answer that
    // settles the raw press).
    const auto waits_for_a_press = [](HotkeyRegistrar& r) {
        std::thread presser([] {
            std::this_thread::sleep_for(200ms);
            key("ctrl+shift+F5");
        });
        HotkeyMessage m;
        int waits = 0;
        while (!r.peek_message(m) && waits < 10) {
            (void)r.wait_message(5s);
            ++waits;
        }
        presser.join();
        EXPECT_EQ(m.message, WM_HOTKEY);
        EXPECT_EQ(m.wparam, 1u);
        drain(r, 0, 100ms);
        return waits;
    };
    {
        auto grabs_alone = lumivane::platform::x11::make_hotkey_registrar(nullptr, false);
        ASSERT_EQ(grabs_alone->register_hotkey(1, MOD_CTRL | MOD_SHIFT | MOD_NOREPEAT, 116),
                  HotkeyResult::Registered);
        EXPECT_LE(waits_for_a_press(*grabs_alone), 3);
    }
    ASSERT_EQ(registrar->register_hotkey(1, MOD_CTRL | MOD_SHIFT | MOD_NOREPEAT, 116),
              HotkeyResult::Registered);
    EXPECT_LE(waits_for_a_press(*registrar), 4);

    // The signal, from another thread, while the wait is under way and before it begins.
    auto signal = registrar->wake_signal();
    EXPECT_EQ(signal, registrar->wake_signal());
    std::thread waker([signal] {
        std::this_thread::sleep_for(100ms);
        signal->signal();
    });
    EXPECT_LT(waited(std::nullopt, true), 2s);
    waker.join();
    signal->signal();
    signal->signal();
    EXPECT_LT(waited(5s, true), 100ms);
    // Taken whole: two signals end one wait.
    EXPECT_GE(waited(200ms, false), 190ms);
    drain(*registrar, 0, 100ms);
}

TEST(X11Hotkeys, ARegistrarWithoutAServerRefusesEverything) {
    const char* saved = std::getenv("DISPLAY");
    const std::string display = saved ? saved : "";
    setenv("DISPLAY", ":9999", 1);  // nothing listens there
    auto platform = make_native_platform();
    auto registrar = platform->create_hotkey_registrar();
    setenv("DISPLAY", display.c_str(), 1);
    ASSERT_NE(registrar, nullptr);
    EXPECT_EQ(registrar->register_hotkey(1, MOD_CTRL, 65), HotkeyResult::Other);
    HotkeyMessage m;
    EXPECT_FALSE(registrar->peek_message(m));
    // Its wait still ends on the signal (the hotkey service's stop), and only then.
    EXPECT_FALSE(registrar->wait_message(50ms));
    registrar->wake_signal()->signal();
    EXPECT_TRUE(registrar->wait_message(5s));
}

// A client that holds the whole keyboard (an active grab), as a full-screen game does, until it
// goes; it counts the key presses it gets.
class ActiveKeyboardGrab {
public:
    ActiveKeyboardGrab() : c_(xcb_connect(nullptr, nullptr)) {
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
        auto* reply = xcb_grab_keyboard_reply(
            c_, xcb_grab_keyboard(c_, 0, root, XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC),
            nullptr);
        grabbed_ = reply && reply->status == XCB_GRAB_STATUS_SUCCESS;
        std::free(reply);
    }
    ~ActiveKeyboardGrab() {
        xcb_ungrab_keyboard(c_, XCB_CURRENT_TIME);
        std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
        xcb_disconnect(c_);
    }
    ActiveKeyboardGrab(const ActiveKeyboardGrab&) = delete;
    ActiveKeyboardGrab& operator=(const ActiveKeyboardGrab&) = delete;

    bool grabbed() const { return grabbed_; }
    // The key presses that reached this client so far.
    int presses() {
        std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));  // all sent so far is in
        while (xcb_generic_event_t* ev = xcb_poll_for_event(c_)) {
            if ((ev->response_type & 0x7F) == XCB_KEY_PRESS) ++presses_;
            std::free(ev);
        }
        return presses_;
    }

private:
    xcb_connection_t* c_;
    bool grabbed_ = false;
    int presses_ = 0;
};

// While another client holds the keyboard, the server skips our grabs; the raw key events still
// come, and every registered combination is reported once, whatever the locks. The key still
// reaches the client that holds the keyboard.
TEST(X11HotkeysUnderAnActiveGrab, EveryPressIsReportedOnceWhateverTheLocks) {
    const std::vector<Case> cases = cases_with({MOD_CTRL | MOD_NOREPEAT, 120, "ctrl+F9"});
    auto platform = make_native_platform();
    auto registrar = platform->create_hotkey_registrar();
    ASSERT_NO_FATAL_FAILURE(register_all(*registrar, cases));
    for (const auto& [caps, num] : LOCK_STATES) {
        set_locks(caps, num);
        ActiveKeyboardGrab game;
        ASSERT_TRUE(game.grabbed());
        for (std::size_t i = 0; i < cases.size(); ++i) {
            key(cases[i].press);
            EXPECT_EQ(ids(drain(*registrar, 1)), std::vector<std::uintptr_t>{i + 1})
                << cases[i].press << " caps " << caps << " num " << num;
        }
        // Keys that are not registered, or registered with other modifiers, do nothing.
        key("ctrl+F10");
        key("ctrl+alt+shift+a");
        key("shift+F9");
        EXPECT_TRUE(drain(*registrar).empty()) << "caps " << caps << " num " << num;
        EXPECT_GE(game.presses(), static_cast<int>(cases.size()) + 3)
            << "the keys did not reach the grabbing client";
    }
    set_locks(false, false);
}

// A press is reported once in either case, by the grab or by the raw events, also when the
// grab comes and goes between presses; a hold is one press.
TEST(X11HotkeysUnderAnActiveGrab, OncePerPressWithOrWithoutTheGrabAndOncePerHold) {
    auto platform = make_native_platform();
    auto registrar = platform->create_hotkey_registrar();
    ASSERT_EQ(registrar->register_hotkey(1, MOD_CTRL | MOD_SHIFT | MOD_NOREPEAT, 116),
              HotkeyResult::Registered);  // F5
    // Without MOD_NOREPEAT nothing but the settling of the raw press keeps a press from counting twice.
    ASSERT_EQ(registrar->register_hotkey(2, MOD_CTRL | MOD_SHIFT, 117), HotkeyResult::Registered);  // F6
    for (bool grabbed : {false, true, false, true}) {
        std::optional<ActiveKeyboardGrab> game;
        if (grabbed) {
            ASSERT_TRUE(game.emplace().grabbed());
        }
        key("ctrl+shift+F5");
        key("ctrl+shift+F5");
        key("ctrl+shift+F6");
        key("ctrl+shift+F6");
        EXPECT_EQ(ids(drain(*registrar, 4)), (std::vector<std::uintptr_t>{1, 1, 2, 2}))
            << "grabbed " << grabbed;
        ASSERT_EQ(
            server->run({"xdotool", "keydown", "ctrl+shift+F5", "sleep", "1.2", "keyup", "ctrl+shift+F5"}),
            0);
        EXPECT_EQ(ids(drain(*registrar, 1)), std::vector<std::uintptr_t>{1}) << "grabbed " << grabbed;
    }
}

// A modifier let go while our own grab is active still counts as up: the raw events we follow
// are the keyboard's own, which no grab of ours holds back.
TEST(X11HotkeysUnderAnActiveGrab, ModifiersLetGoDuringOurOwnGrabAreUp) {
    auto platform = make_native_platform();
    auto registrar = platform->create_hotkey_registrar();
    ASSERT_EQ(registrar->register_hotkey(1, MOD_CTRL | MOD_SHIFT | MOD_NOREPEAT, 116),
              HotkeyResult::Registered);  // F5
    ASSERT_EQ(registrar->register_hotkey(2, MOD_SHIFT | MOD_NOREPEAT, 116), HotkeyResult::Registered);
    // Ctrl goes up while F5, grabbed by us, is still down.
    ASSERT_EQ(server->run(
                  {"xdotool", "keydown", "ctrl+shift+F5", "keyup", "ctrl", "keyup", "F5", "keyup", "shift"}),
              0);
    EXPECT_EQ(ids(drain(*registrar, 1)), std::vector<std::uintptr_t>{1});
    ActiveKeyboardGrab game;
    ASSERT_TRUE(game.grabbed());
    key("shift+F5");
    EXPECT_EQ(ids(drain(*registrar, 1)), std::vector<std::uintptr_t>{2});
    key("ctrl+shift+F5");
    EXPECT_EQ(ids(drain(*registrar, 1)), std::vector<std::uintptr_t>{1});
}

// Under the grab NumLock still picks between a keypad key's two virtual keys.
TEST(X11HotkeysUnderAnActiveGrab, KeypadDigitsAndNavigationKeysAreTwoKeys) {
    auto platform = make_native_platform();
    auto registrar = platform->create_hotkey_registrar();
    ASSERT_EQ(registrar->register_hotkey(1, MOD_CTRL | MOD_NOREPEAT, 97),
              HotkeyResult::Registered);  // numpad1
    ASSERT_EQ(registrar->register_hotkey(2, MOD_CTRL | MOD_NOREPEAT, 35), HotkeyResult::Registered);  // end
    set_locks(false, true);
    {
        ActiveKeyboardGrab game;
        ASSERT_TRUE(game.grabbed());
        key("ctrl+KP_1");
        EXPECT_EQ(ids(drain(*registrar, 1)), std::vector<std::uintptr_t>{1});
    }
    set_locks(false, false);
    ActiveKeyboardGrab game;
    ASSERT_TRUE(game.grabbed());
    key("ctrl+KP_End");
    key("ctrl+End");
    EXPECT_EQ(ids(drain(*registrar, 2)), (std::vector<std::uintptr_t>{2, 2}));
}

// What the raw events add: with the grabs alone, an active grab keeps every press away.
TEST(X11HotkeysUnderAnActiveGrab, TheGrabsAloneHearNothing) {
    auto registrar = lumivane::platform::x11::make_hotkey_registrar(nullptr, false);
    ASSERT_EQ(registrar->register_hotkey(1, MOD_CTRL | MOD_SHIFT | MOD_NOREPEAT, 116),
              HotkeyResult::Registered);
    {
        ActiveKeyboardGrab game;
        ASSERT_TRUE(game.grabbed());
        key("ctrl+shift+F5");
        EXPECT_TRUE(drain(*registrar).empty());
    }
    key("ctrl+shift+F5");
    EXPECT_EQ(ids(drain(*registrar, 1)), std::vector<std::uintptr_t>{1});
}

// The server sends a raw event once for every root that selected it: with two screens a press
// must still be one.
TEST(X11HotkeysUnderAnActiveGrab, TwoScreensStillOnePress) {
    XServer two(XServer::Kind::XvfbTwoScreens);
    two.export_display();
    struct DisplayBack {
        ~DisplayBack() { server->export_display(); }
    } display_back;
    auto platform = make_native_platform();
    auto registrar = platform->create_hotkey_registrar();
    ASSERT_EQ(registrar->register_hotkey(1, MOD_CTRL | MOD_SHIFT | MOD_NOREPEAT, 116),
              HotkeyResult::Registered);
    ActiveKeyboardGrab game;
    ASSERT_TRUE(game.grabbed());
    ASSERT_EQ(two.run({"xdotool", "key", "ctrl+shift+F5"}), 0);
    EXPECT_EQ(ids(drain(*registrar, 1)), std::vector<std::uintptr_t>{1});
}

// The hotkey service, unchanged, on top of the real registrar.
TEST(X11HotkeyManager, RegistersRefusesAndReportsPresses) {
    OtherClient other;
    const xcb_keycode_t f7 = other.keycode(XK_F7);
    ASSERT_TRUE(other.grab(f7, XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_SHIFT));

    auto platform = make_native_platform();
    std::mutex mutex;
    std::vector<std::string> pressed;
    {
        lumivane::HotkeyManager manager(*platform, [&](const std::string& profile) {
            std::lock_guard lock(mutex);
            pressed.push_back(profile);
        });
        manager.set_hotkeys({{"ctrl+a", "first"},
                             {"ctrl+vk65", "same keys"},
                             {"ctrl+shift+f7", "held elsewhere"},
                             {"ctrl+shift+f5", "second"},
                             {"ctrl+nonsense", "invalid"}});
        manager.start_listening();
        ASSERT_TRUE(wait_until([&] { return manager.maps_applied() >= 1; }));
        EXPECT_EQ(manager.failed(), (std::set<std::string>{"ctrl+vk65", "ctrl+shift+f7", "ctrl+nonsense"}));

        set_locks(false, true);
        key("ctrl+a");
        key("ctrl+shift+F5");
        set_locks(false, false);
        key("ctrl+a");
        EXPECT_TRUE(wait_until([&] {
            std::lock_guard lock(mutex);
            return pressed.size() >= 3;
        }));
        std::this_thread::sleep_for(200ms);
        {
            std::lock_guard lock(mutex);
            EXPECT_EQ(pressed, (std::vector<std::string>{"first", "second", "first"}));
        }

        // A new map replaces the registrations: the old combination is let go.
        manager.set_hotkeys({{"ctrl+shift+f5", "only"}});
        ASSERT_TRUE(wait_until([&] { return manager.maps_applied() >= 2; }));
        EXPECT_TRUE(manager.failed().empty());
        EXPECT_TRUE(other.grab(other.keycode(XK_a), XCB_MOD_MASK_CONTROL));
        other.ungrab(other.keycode(XK_a), XCB_MOD_MASK_CONTROL);

        manager.stop();
        ASSERT_TRUE(manager.wait_until_stopped(2s));
    }
    // Stopped: every grab is released.
    EXPECT_TRUE(other.grab(other.keycode(XK_F5), XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_SHIFT));
}

std::set<std::string> own_threads() {
    std::set<std::string> tids;
    for (const auto& e : std::filesystem::directory_iterator("/proc/self/task"))
        tids.insert(e.path().filename());
    return tids;
}

// How often a thread of this process has given up the processor so far.
long context_switches(const std::string& tid) {
    std::ifstream in("/proc/self/task/" + tid + "/status");
    long total = 0;
    for (std::string line; std::getline(in, line);) {
        for (const std::string key : {"voluntary_ctxt_switches:", "nonvoluntary_ctxt_switches:"}) {
            if (line.rfind(key, 0) == 0) total += std::stol(line.substr(key.size()));
        }
    }
    return total;
}

// Idle, the service thread sleeps in the registrar's wait and is not scheduled at all; a press,
// a new map and stop each get through at once.
TEST(X11HotkeyManager, TheIdleServiceNeverWakes) {
    auto platform = make_native_platform();
    std::atomic<int> presses{0};
    lumivane::HotkeyManager manager(*platform, [&](const std::string&) { presses.fetch_add(1); });
    manager.set_hotkeys({{"ctrl+shift+f5", "A"}});
    const auto before = own_threads();
    manager.start_listening();
    ASSERT_TRUE(wait_until([&] { return manager.maps_applied() >= 1; }));
    std::string service;
    for (const auto& tid : own_threads()) {
        if (!before.count(tid)) service = tid;
    }
    ASSERT_FALSE(service.empty());
    std::this_thread::sleep_for(100ms);
    const long switches = context_switches(service);
    std::this_thread::sleep_for(500ms);
    EXPECT_LE(context_switches(service) - switches, 1) << "the idle service woke up";

    key("ctrl+shift+F5");
    EXPECT_TRUE(wait_until([&] { return presses.load() == 1; }));
    manager.set_hotkeys({{"ctrl+shift+f6", "B"}});
    EXPECT_TRUE(wait_until([&] { return manager.maps_applied() == 2; }, 500ms));
    const auto stopping = std::chrono::steady_clock::now();
    manager.stop();
    ASSERT_TRUE(manager.wait_until_stopped(2s));
    EXPECT_LT(std::chrono::steady_clock::now() - stopping, 500ms);
}

}  // namespace

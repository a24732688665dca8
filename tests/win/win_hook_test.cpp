// The low-level keyboard hook behind the Windows hotkeys, under wine. Keys are typed by another
// process through SendInput while a window of this process is in front: wine then calls the
// low-level hooks first and posts WM_HOTKEY after, as Windows does. A press that the system does
// not report (as while a game reads raw input with RIDEV_NOHOTKEYS) is made here by taking the
// system's WM_HOTKEY off the queue before the registrar looks.

#include "platform/win32/windows_port.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "hotkeys/hotkey_manager.h"
#include "platform/platform.h"
#include "platform/win32/win32_backend.h"

using namespace lumivane;
using namespace std::chrono;

namespace {

constexpr std::uint32_t CTRL_SHIFT = MOD_CONTROL | MOD_SHIFT;
constexpr int ID = 21;

// The key sender typing one combination, started at construction. It waits for every low-level
// hook of the session, so whoever owns one must keep pumping until it has ended.
class KeySender {
public:
    KeySender(std::uint32_t mods, std::uint32_t vk, milliseconds hold = milliseconds(0)) {
        const auto sender = platform::executable_path().parent_path() / WIN_KEY_SENDER_NAME;
        std::wstring command = L"\"" + sender.wstring() + L"\" " + std::to_wstring(mods) + L" " +
                               std::to_wstring(vk) + L" " + std::to_wstring(hold.count());
        STARTUPINFOW si{};
        si.cb = sizeof si;
        started_ =
            CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi_);
    }
    ~KeySender() {
        if (!started_) return;
        WaitForSingleObject(pi_.hProcess, 30000);
        CloseHandle(pi_.hThread);
        CloseHandle(pi_.hProcess);
    }
    // Calls pump until the sender has ended; true when it sent every key.
    bool finish(const std::function<void()>& pump) {
        if (!started_) return false;
        const auto give_up = steady_clock::now() + seconds(30);
        while (steady_clock::now() < give_up &&
               MsgWaitForMultipleObjectsEx(1, &pi_.hProcess, 10, QS_ALLINPUT, MWMO_INPUTAVAILABLE) !=
                   WAIT_OBJECT_0) {
            pump();
        }
        DWORD code = 99;
        GetExitCodeProcess(pi_.hProcess, &code);
        return code == 0;
    }

private:
    PROCESS_INFORMATION pi_{};
    bool started_ = false;
};

// Types the combination, calling pump while the sender runs and for `after` more.
bool type_keys(std::uint32_t mods, std::uint32_t vk, const std::function<void()>& pump,
               milliseconds after = milliseconds(400)) {
    KeySender sender(mods, vk);
    const bool sent = sender.finish(pump);
    const auto end = steady_clock::now() + after;
    while (steady_clock::now() < end) {
        MsgWaitForMultipleObjectsEx(0, nullptr, 10, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
        pump();
    }
    return sent;
}

// Pumps this thread's queue the ordinary way.
void pump_all() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

// A window of this process in front: wine hands keyboard input to the foreground window's
// thread and runs hotkeys and hooks only for input that has somewhere to go.
class ForegroundWindow {
public:
    ForegroundWindow() {
        WNDCLASSW wc{};
        wc.lpfnWndProc = DefWindowProcW;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"LumivaneHookTest";
        RegisterClassW(&wc);
        hwnd_ = CreateWindowW(L"LumivaneHookTest", L"Lumivane hook test", WS_OVERLAPPEDWINDOW | WS_VISIBLE,
                              20, 20, 320, 200, nullptr, nullptr, wc.hInstance, nullptr);
        SetForegroundWindow(hwnd_);
        const auto give_up = steady_clock::now() + seconds(10);
        while (GetForegroundWindow() != hwnd_ && steady_clock::now() < give_up) {
            pump_all();
            std::this_thread::sleep_for(milliseconds(20));
            SetForegroundWindow(hwnd_);
        }
    }
    ~ForegroundWindow() {
        if (hwnd_) DestroyWindow(hwnd_);
        pump_all();
    }
    bool in_front() const { return hwnd_ && GetForegroundWindow() == hwnd_; }

private:
    HWND hwnd_ = nullptr;
};

// Everything the registrar reports, dispatched as the hotkey service does; the WM_HOTKEY ids.
std::vector<std::uint64_t> drain(platform::HotkeyRegistrar& registrar) {
    std::vector<std::uint64_t> ids;
    platform::HotkeyMessage msg;
    while (registrar.peek_message(msg)) {
        if (msg.message == WM_HOTKEY) ids.push_back(msg.wparam);
        registrar.dispatch_message(msg);
    }
    return ids;
}

// Takes the system's own WM_HOTKEY messages off the queue before the registrar sees them (and
// lets the system call this thread's hook meanwhile); how many it took.
int take_system_hotkeys() {
    int taken = 0;
    MSG msg;
    while (PeekMessageW(&msg, nullptr, WM_HOTKEY, WM_HOTKEY, PM_REMOVE)) ++taken;
    return taken;
}

class WinKeyboardHook : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(window.in_front()) << "wine gave the test window no focus"; }
    std::unique_ptr<platform::Platform> platform = platform::make_native_platform();
    ForegroundWindow window;
};

}  // namespace

TEST_F(WinKeyboardHook, EveryPressIsReportedOnceAndOnlyTheHookReportsOnesTheSystemDoesNot) {
    struct Case {
        bool hook;
        bool system_reports;  // false: its WM_HOTKEY is taken away, as a raw-input game does
        std::vector<std::uint64_t> reported;
    };
    const std::vector<Case> cases = {
        {false, true, {ID}},
        {true, true, {ID}},
        {false, false, {}},
        {true, false, {ID}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.hook ? "hook" : "no hook") +
                     (c.system_reports ? "" : ", system's message gone"));
        auto registrar = platform->create_hotkey_registrar();
        ASSERT_TRUE(drain(*registrar).empty());
        if (c.hook) {
            ASSERT_TRUE(registrar->install_keyboard_hook());
        }
        ASSERT_EQ(registrar->register_hotkey(ID, CTRL_SHIFT | MOD_NOREPEAT, VK_F9),
                  platform::HotkeyResult::Registered);
        std::vector<std::uint64_t> reported;
        int taken = 0;
        const auto pump = [&] {
            if (c.system_reports) {
                for (auto id : drain(*registrar)) reported.push_back(id);
            } else {
                taken += take_system_hotkeys();
            }
        };
        ASSERT_TRUE(type_keys(CTRL_SHIFT, VK_F9, pump));
        if (!c.system_reports) {
            // Without its own message the press must still have reached the system.
            EXPECT_EQ(taken, 1) << "the system's WM_HOTKEY for the press";
            for (auto id : drain(*registrar)) reported.push_back(id);
        }
        EXPECT_EQ(reported, c.reported);
        // Nothing more turns up later.
        std::this_thread::sleep_for(milliseconds(200));
        EXPECT_TRUE(drain(*registrar).empty());
    }
}

TEST_F(WinKeyboardHook, OnlyTheRegisteredModifiersMakeAPressThroughTheHook) {
    struct Case {
        std::uint32_t typed;
        std::size_t presses;
    };
    for (const auto& c :
         std::vector<Case>{{CTRL_SHIFT, 1}, {MOD_CONTROL, 0}, {CTRL_SHIFT | MOD_ALT, 0}, {0, 0}}) {
        SCOPED_TRACE("modifiers typed: " + std::to_string(c.typed));
        auto registrar = platform->create_hotkey_registrar();
        ASSERT_TRUE(registrar->install_keyboard_hook());
        ASSERT_EQ(registrar->register_hotkey(ID, CTRL_SHIFT | MOD_NOREPEAT, VK_F9),
                  platform::HotkeyResult::Registered);
        ASSERT_TRUE(type_keys(c.typed, VK_F9, [] { take_system_hotkeys(); }));
        EXPECT_EQ(drain(*registrar).size(), c.presses);
    }
}

// A held press goes out when its wait is over even while the service waits without a limit.
TEST_F(WinKeyboardHook, TheWaitEndsWhenAHeldPressIsDue) {
    auto registrar = platform->create_hotkey_registrar();
    ASSERT_TRUE(registrar->install_keyboard_hook());
    ASSERT_EQ(registrar->register_hotkey(ID, CTRL_SHIFT | MOD_NOREPEAT, VK_F9),
              platform::HotkeyResult::Registered);
    // Once the system's message is taken, the hook has seen the key go down (it runs first).
    // The key is then held, so that no other key wakes the wait before its release.
    KeySender sender(CTRL_SHIFT, VK_F9, seconds(4));
    int taken = 0;
    const auto give_up = steady_clock::now() + seconds(10);
    while (taken == 0 && steady_clock::now() < give_up) {
        MsgWaitForMultipleObjectsEx(0, nullptr, 5, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
        taken += take_system_hotkeys();
    }
    ASSERT_EQ(taken, 1);
    // The registrar's wait is asked for far longer than the press is held back.
    const auto start = steady_clock::now();
    std::vector<std::uint64_t> reported;
    while (reported.empty() && steady_clock::now() - start < seconds(30)) {
        reported = drain(*registrar);
        if (reported.empty()) registrar->wait_message(seconds(10));
    }
    EXPECT_EQ(reported, std::vector<std::uint64_t>{ID});
    EXPECT_LT(steady_clock::now() - start, seconds(2)) << "the wait ran past the press's deadline";
    EXPECT_TRUE(sender.finish([&] { taken += take_system_hotkeys(); }));
}

// The service asks for the hook only when told to; a press then applies once, hook or not.
TEST_F(WinKeyboardHook, TheServiceHooksOnlyWhenAskedAndReportsAPressOnce) {
    for (const bool hook : {false, true}) {
        SCOPED_TRACE(hook ? "hook asked for" : "no hook");
        std::mutex mutex;
        std::vector<std::string> calls;
        HotkeyManager manager(
            *platform,
            [&](const std::string& name) {
                std::lock_guard lock(mutex);
                calls.push_back(name);
            },
            hook);
        manager.set_hotkeys({{"ctrl+shift+f9", "夜间"}});
        manager.start_listening();
        const auto give_up = steady_clock::now() + seconds(10);
        while (manager.maps_applied() == 0 && steady_clock::now() < give_up)
            std::this_thread::sleep_for(milliseconds(10));
        ASSERT_EQ(manager.hotkeys().size(), 1u);
        EXPECT_EQ(manager.keyboard_hook_active(), hook);
        ASSERT_TRUE(type_keys(CTRL_SHIFT, VK_F9, pump_all, milliseconds(600)));
        {
            std::lock_guard lock(mutex);
            EXPECT_EQ(calls, std::vector<std::string>{"夜间"});
        }
        manager.stop();
        ASSERT_TRUE(manager.wait_until_stopped(seconds(5)));
    }
}

// While the capture dialog is open the service holds nothing: the combination is free for any
// program, the key reaches the window in front, and neither the system nor the hook reports a
// press; after the resume the combination is held again and fires once.
TEST_F(WinKeyboardHook, APausedServiceHoldsNothingAndReportsNoPressHookOrNot) {
    constexpr int OTHER_ID = 99;
    for (const bool hook : {false, true}) {
        SCOPED_TRACE(hook ? "hook asked for" : "no hook");
        std::mutex mutex;
        std::vector<std::string> calls;
        const auto called = [&] {
            std::lock_guard lock(mutex);
            return calls;
        };
        HotkeyManager manager(
            *platform,
            [&](const std::string& name) {
                std::lock_guard lock(mutex);
                calls.push_back(name);
            },
            hook);
        manager.set_hotkeys({{"ctrl+shift+f9", "夜间"}});
        manager.start_listening();
        const auto applied = [&](std::uint64_t n) {
            const auto give_up = steady_clock::now() + seconds(10);
            while (manager.maps_applied() < n && steady_clock::now() < give_up)
                std::this_thread::sleep_for(milliseconds(10));
            return manager.maps_applied() >= n;
        };
        ASSERT_TRUE(applied(1));
        ASSERT_EQ(manager.hotkeys().size(), 1u);
        EXPECT_FALSE(RegisterHotKey(nullptr, OTHER_ID, CTRL_SHIFT, VK_F9)) << "held by the service";

        ASSERT_TRUE(manager.pause());
        EXPECT_TRUE(manager.hotkeys().empty());
        ASSERT_TRUE(RegisterHotKey(nullptr, OTHER_ID, CTRL_SHIFT, VK_F9)) << "let go";
        ASSERT_TRUE(UnregisterHotKey(nullptr, OTHER_ID));
        // The key reaches the window in front, as it reaches the capture dialog.
        int f9_downs = 0;
        ASSERT_TRUE(type_keys(
            CTRL_SHIFT, VK_F9,
            [&] {
                MSG msg;
                while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
                    if (msg.message == WM_KEYDOWN && msg.wParam == VK_F9) ++f9_downs;
                    TranslateMessage(&msg);
                    DispatchMessageW(&msg);
                }
            },
            milliseconds(600)));
        EXPECT_EQ(f9_downs, 1);
        EXPECT_TRUE(called().empty());

        manager.resume();
        ASSERT_TRUE(applied(2));
        EXPECT_EQ(manager.failed(), std::set<std::string>{});
        EXPECT_FALSE(RegisterHotKey(nullptr, OTHER_ID, CTRL_SHIFT, VK_F9)) << "held again";
        ASSERT_TRUE(type_keys(CTRL_SHIFT, VK_F9, pump_all, milliseconds(600)));
        EXPECT_EQ(called(), std::vector<std::string>{"夜间"});
        manager.stop();
        ASSERT_TRUE(manager.wait_until_stopped(seconds(5)));
    }
}

// The system drops the hook (as it does when the hook misses its time limit under load) and says
// nothing: the next keys reach the system but not the hook, the watchdog sees that, installs the
// hook again and says so, and the press after that comes through the hook once more, with the
// system's own WM_HOTKEY kept away as a raw-input game keeps it.
TEST_F(WinKeyboardHook, AHookTheSystemDroppedIsInstalledAgainAndReported) {
    auto registrar = platform->create_hotkey_registrar();
    ASSERT_TRUE(registrar->install_keyboard_hook());
    ASSERT_EQ(registrar->register_hotkey(ID, CTRL_SHIFT | MOD_NOREPEAT, VK_F9),
              platform::HotkeyResult::Registered);
    // The hook thread runs above normal priority.
    EXPECT_GE(GetThreadPriority(GetCurrentThread()), THREAD_PRIORITY_ABOVE_NORMAL);
    ASSERT_TRUE(platform::win32::drop_keyboard_hook_silently());
    // Longer than the silence after which the watchdog judges the hook gone.
    const auto quiet = steady_clock::now() + milliseconds(1300);
    while (steady_clock::now() < quiet) {
        MsgWaitForMultipleObjectsEx(0, nullptr, 10, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
        take_system_hotkeys();
    }
    int reinstalls = 0;
    std::vector<std::uint64_t> reported;
    const auto pump = [&] {
        take_system_hotkeys();
        platform::HotkeyMessage msg;
        while (registrar->peek_message(msg)) {
            if (msg.message == platform::KEYBOARD_HOOK_REINSTALLED) ++reinstalls;
            if (msg.message == WM_HOTKEY) reported.push_back(msg.wparam);
            registrar->dispatch_message(msg);
        }
    };
    ASSERT_TRUE(type_keys(CTRL_SHIFT, VK_F9, pump));
    EXPECT_EQ(reinstalls, 1) << "the keys of the first press show the hook gone";
    reported.clear();
    ASSERT_TRUE(type_keys(CTRL_SHIFT, VK_F9, pump));
    EXPECT_EQ(reported, std::vector<std::uint64_t>{ID}) << "the hook installed again reports the press";
    EXPECT_EQ(reinstalls, 1) << "a hook that works is left alone";
}

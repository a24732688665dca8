// The Windows backend on its own, under wine on an Xorg with the dummy driver (where wine's
// gamma calls go through XF86VidMode): enumeration, a gamma round trip, the instance lock across
// two processes, hotkey refusals with their reasons, the title search, the executable's path,
// config.json's line breaks and DPI awareness.

#include "platform/win32/windows_port.h"

#include <tlhelp32.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "config/config.h"
#include "gamma/monitor_gamma_controller.h"
#include "gamma/monitor_settings.h"
#include "gamma/ramp_keeping.h"
#include "hotkeys/hotkey_manager.h"
#include "platform/autostart.h"
#include "platform/files.h"
#include "platform/guardian_link.h"
#include "platform/platform.h"
#include "platform/win32/win32_backend.h"

namespace fs = std::filesystem;
using namespace lumivane;
using platform::HotkeyResult;

namespace {

constexpr std::uint32_t CTRL_ALT = MOD_CONTROL | MOD_ALT;

std::wstring helper_path() { return (platform::executable_path().parent_path() / WIN_HELPER_NAME).wstring(); }

// A unique name per test run, so that two runs in one wine prefix never meet.
std::string unique_name(const std::string& what) {
    return "LumivaneTest_" + what + "_" + std::to_string(GetCurrentProcessId());
}

// Runs the helper with these arguments and returns its exit code (-1 when it did not start).
int run_helper(const std::wstring& args) {
    std::wstring command = L"\"" + helper_path() + L"\" " + args;
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
        return -1;
    WaitForSingleObject(pi.hProcess, 60000);
    DWORD code = 0;
    GetExitCodeProcess(pi.hProcess, &code);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return static_cast<int>(code);
}

// The helper holding a hotkey: started, asked to register, kept until destroyed.
class HotkeyHolder {
public:
    HotkeyHolder(std::uint32_t mods, std::uint32_t vk) {
        SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
        HANDLE in_read = nullptr, out_write = nullptr;
        if (!CreatePipe(&in_read, &in_write_, &sa, 0) || !CreatePipe(&out_read_, &out_write, &sa, 0)) return;
        SetHandleInformation(in_write_, HANDLE_FLAG_INHERIT, 0);
        SetHandleInformation(out_read_, HANDLE_FLAG_INHERIT, 0);
        std::wstring command =
            L"\"" + helper_path() + L"\" hotkey " + std::to_wstring(mods) + L" " + std::to_wstring(vk);
        STARTUPINFOW si{};
        si.cb = sizeof si;
        si.dwFlags = STARTF_USESTDHANDLES;
        si.hStdInput = in_read;
        si.hStdOutput = out_write;
        si.hStdError = GetStdHandle(STD_ERROR_HANDLE);
        if (CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi_)) {
            started_ = true;
        }
        CloseHandle(in_read);
        CloseHandle(out_write);
    }
    ~HotkeyHolder() {
        if (in_write_) CloseHandle(in_write_);  // the helper's input ends: it lets go and exits
        if (started_) {
            WaitForSingleObject(pi_.hProcess, 30000);
            CloseHandle(pi_.hThread);
            CloseHandle(pi_.hProcess);
        }
        if (out_read_) CloseHandle(out_read_);
    }
    // The helper's first line: "registered" or "refused".
    std::string answer() {
        std::string line;
        char c;
        DWORD n = 0;
        while (started_ && ReadFile(out_read_, &c, 1, &n, nullptr) && n == 1 && c != '\n') {
            if (c != '\r') line += c;
        }
        return line;
    }

private:
    HANDLE in_write_ = nullptr;
    HANDLE out_read_ = nullptr;
    PROCESS_INFORMATION pi_{};
    bool started_ = false;
};

int max_difference(const GammaRamp& a, const GammaRamp& b) {
    int worst = 0;
    for (const auto& [x, y] : {std::pair{&a.red, &b.red}, {&a.green, &b.green}, {&a.blue, &b.blue}}) {
        for (std::size_t i = 0; i < x->size(); ++i)
            worst = std::max(worst, std::abs(int((*x)[i]) - int((*y)[i])));
    }
    return worst;
}

class WinBackend : public ::testing::Test {
protected:
    std::unique_ptr<platform::Platform> platform = platform::make_native_platform();
};

}  // namespace

TEST_F(WinBackend, EnumerationListsTheActiveDisplaysByGdiNameAndEnds) {
    const auto monitors = enumerate_monitors(*platform);
    ASSERT_FALSE(monitors.empty());
    for (const auto& m : monitors) {
        EXPECT_EQ(m.device_name.rfind("\\\\.\\DISPLAY", 0), 0u) << m.device_name;
    }
    EXPECT_EQ(monitors.front().index, 0);
    // Past the last device the call says no, and says it again.
    std::uint32_t count = 0;
    platform::DisplayDevice d;
    while (platform->enum_display_device(count, d)) ASSERT_LT(++count, 64u);
    EXPECT_FALSE(platform->enum_display_device(count, d));
    EXPECT_GE(count, monitors.size());
}

// The display configuration names each active display's path by the name enumeration gives it,
// so that a display's colour answers are its own; without HDR (wine has none) every display is in
// the standard pipeline.
TEST_F(WinBackend, EveryActiveDisplayHasAPathByItsGdiNameAndIsStandardWithoutHdr) {
    const auto queries = platform::win32::make_color_queries();
    const auto paths = queries->active_paths();
    ASSERT_TRUE(paths.has_value());
    const auto monitors = enumerate_monitors(*platform);
    ASSERT_FALSE(monitors.empty());
    for (const auto& m : monitors) {
        SCOPED_TRACE(m.device_name);
        EXPECT_NE(std::find(paths->begin(), paths->end(), m.device_name), paths->end());
        EXPECT_EQ(platform->color_pipeline(m.device_name), platform::ColorPipeline::Standard);
    }
    // Neither answer of a path past the list is asked of the system.
    EXPECT_FALSE(queries->color_mode(paths->size()).has_value());
    EXPECT_FALSE(queries->legacy_color(paths->size()).has_value());
}

// The monitor's own name where it has one: the description of the monitor device is the same
// "通用即插即用监视器" for every monitor of the generic driver.
TEST(WinDisplays, TheMonitorsOwnNameComesBeforeTheDescription) {
    const std::tuple<std::string, std::string, std::string> cases[] = {
        {"DELL U2720Q", "通用即插即用监视器", "DELL U2720Q"},
        {"", "通用即插即用监视器", "通用即插即用监视器"},
        {"", "", ""},
        {"LG ULTRAGEAR", "", "LG ULTRAGEAR"},
    };
    for (const auto& [friendly, description, shown] : cases)
        EXPECT_EQ(platform::win32::monitor_display_name(friendly, description), shown) << friendly;
    // Every active display under wine has some name, and its device context is made for it.
    auto native = platform::make_native_platform();
    platform::DisplayDevice d;
    for (std::uint32_t i = 0; native->enum_display_device(i, d); ++i) {
        if (!d.active) continue;
        EXPECT_FALSE(d.monitor_name.empty()) << d.device_name;
        EXPECT_NE(native->open_gamma_device(d.device_name), nullptr) << d.device_name;
    }
}

// WM_DISPLAYCHANGE, as Windows broadcasts it to every top-level window after a mode change or a
// monitor plugged in, reaches the display watch's handler; after the watch is gone, nothing does.
TEST_F(WinBackend, TheDisplayWatchHearsADisplayChange) {
    std::atomic<int> changes{0};
    auto watch = platform->watch_displays([&](platform::DisplayEvent e) {
        if (e == platform::DisplayEvent::Configuration) ++changes;
    });
    ASSERT_NE(watch, nullptr);
    DWORD_PTR result = 0;
    SendMessageTimeoutW(HWND_BROADCAST, WM_DISPLAYCHANGE, 32, MAKELPARAM(1024, 768), SMTO_ABORTIFHUNG, 2000,
                        &result);
    for (int i = 0; i < 100 && changes == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_GE(changes.load(), 1);
    watch.reset();
    const int seen = changes;
    SendMessageTimeoutW(HWND_BROADCAST, WM_DISPLAYCHANGE, 32, MAKELPARAM(1024, 768), SMTO_ABORTIFHUNG, 2000,
                        &result);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(changes.load(), seen);
}

TEST_F(WinBackend, GammaRoundTripReadsBackWhatWasWrittenAndRestores) {
    const auto monitors = enumerate_monitors(*platform);
    ASSERT_FALSE(monitors.empty());
    auto device = platform->open_gamma_device(monitors.front().device_name);
    ASSERT_NE(device, nullptr);
    GammaRamp start;
    ASSERT_TRUE(device->get_ramp(start));

    // Three different channels, so that a channel swapped or dropped shows. The X server keeps
    // its own resolution of the ramp: about 1% off is what comes back.
    const int TOLERANCE = 65535 / 100 + 1;
    const GammaRamp written = compute_gamma_ramp(0.9, 1.0, 1.6, 1.0, 0.7);
    ASSERT_EQ(device->set_ramp(written), platform::RampResult::Applied);
    GammaRamp read;
    ASSERT_TRUE(device->get_ramp(read));
    EXPECT_LE(max_difference(read, written), TOLERANCE);
    EXPECT_GT(max_difference(read, start), 10 * TOLERANCE) << "the ramp did not change";

    // A second context on the same display sees the same ramp.
    auto other = platform->open_gamma_device(monitors.front().device_name);
    ASSERT_NE(other, nullptr);
    GammaRamp seen;
    ASSERT_TRUE(other->get_ramp(seen));
    EXPECT_LE(max_difference(seen, written), TOLERANCE);

    ASSERT_EQ(device->set_ramp(start), platform::RampResult::Applied);
    ASSERT_TRUE(device->get_ramp(read));
    EXPECT_LE(max_difference(read, start), TOLERANCE);
}

TEST_F(WinBackend, ControllerPutsTheStartRampBack) {
    const auto monitors = enumerate_monitors(*platform);
    ASSERT_FALSE(monitors.empty());
    const std::string name = monitors.front().device_name;
    auto probe = platform->open_gamma_device(name);
    ASSERT_NE(probe, nullptr);
    GammaRamp start;
    ASSERT_TRUE(probe->get_ramp(start));

    MonitorGammaController controller(*platform, name);
    EXPECT_EQ(controller.display_name, name);
    ASSERT_EQ(controller.set_gamma(0.6, 1.0, 1.0, 1.0, 1.0), platform::RampResult::Applied);
    GammaRamp dark;
    ASSERT_TRUE(probe->get_ramp(dark));
    EXPECT_LT(dark.red[255], 60000);
    controller.reset();
    controller.close();
    controller.close();
    GammaRamp after;
    ASSERT_TRUE(probe->get_ramp(after));
    EXPECT_LE(max_difference(after, start), 65535 / 100 + 1);
    EXPECT_NE(controller.set_gamma(1.0, 1.0, 1.0, 1.0, 1.0), platform::RampResult::Applied)
        << "a closed controller applies nothing";
}

// The ramp in force is read back and told apart: ours after a write, a reset or another
// program's own ramp written by another process, the start ramp after our reset. GDI under wine
// keeps ramps at a lower precision than sent: the comparison allows for it.
TEST_F(WinBackend, WhoseRampIsInForceIsToldByReadingItBack) {
    const auto monitors = enumerate_monitors(*platform);
    ASSERT_FALSE(monitors.empty());
    ASSERT_EQ(run_helper(L"ramp set 0.8 1.0 1.25"), 0);
    MonitorGammaController controller(*platform, monitors.front().device_name);
    EXPECT_EQ(controller.look(), RampInForce::Start);
    ASSERT_EQ(controller.set_gamma(0.6, 1.0, 1.0, 1.0, 1.0), platform::RampResult::Applied);
    EXPECT_EQ(controller.look(), RampInForce::Own);
    ASSERT_EQ(run_helper(L"ramp set 1 1 1"), 0);
    EXPECT_EQ(controller.look(), RampInForce::Neutral);
    ASSERT_EQ(run_helper(L"ramp set 0.6 0.7 0.9"), 0);
    EXPECT_EQ(controller.look(), RampInForce::Foreign);
    // The end leaves another program's ramp; over a reset it gives the start ramp back.
    EXPECT_FALSE(controller.restore_if_ours());
    ASSERT_EQ(run_helper(L"ramp set 1 1 1"), 0);
    EXPECT_TRUE(controller.restore_if_ours());
    EXPECT_EQ(controller.look(), RampInForce::Start);
}

TEST_F(WinBackend, ExtremeRampsAreRefusedAndLeaveTheRampInForce) {
    // The system refuses ramps far from a power curve (wine applies the same test as Windows):
    // flat, inverted, or a brightness that clips most of the range.
    const auto monitors = enumerate_monitors(*platform);
    ASSERT_FALSE(monitors.empty());
    auto device = platform->open_gamma_device(monitors.front().device_name);
    ASSERT_NE(device, nullptr);
    GammaRamp before;
    ASSERT_TRUE(device->get_ramp(before));
    GammaRamp inverted = compute_gamma_ramp(1.0, 1.0, 1.0, 1.0, 1.0);
    std::reverse(inverted.green.begin(), inverted.green.end());
    const struct {
        GammaRamp ramp;
        const char* what;
    } cases[] = {
        {compute_gamma_ramp(0.0, 1.0, 1.0, 1.0, 1.0), "brightness 0: all zero"},
        {compute_gamma_ramp(1.0, 0.0, 1.0, 1.0, 1.0), "contrast 0: flat"},
        {compute_gamma_ramp(2.0, 1.0, 1.0, 1.0, 1.0), "brightness 2: all white"},
        {inverted, "one channel inverted"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(device->set_ramp(c.ramp), platform::RampResult::Rejected) << c.what;
        GammaRamp now;
        ASSERT_TRUE(device->get_ramp(now));
        EXPECT_EQ(now, before) << c.what << ": the ramp in force changed";
    }
}

// Settings whose ramp the system refuses go in force as strong as it allows: the strongest tenth
// of the way from neutral that it takes, the next tenth refused, and that ramp in force. (Wine
// refuses ramps that clip much of the range, as Windows does those far from neutral.)
TEST_F(WinBackend, ARefusedRampGoesInForceAsStrongAsTheSystemTakes) {
    const auto monitors = enumerate_monitors(*platform);
    ASSERT_FALSE(monitors.empty());
    ASSERT_EQ(platform->gamma_limit(), platform::GammaLimit::Standing);
    auto probe = platform->open_gamma_device(monitors.front().device_name);
    ASSERT_NE(probe, nullptr);
    MonitorGammaController controller(*platform, monitors.front().device_name);
    // All black: wine takes a brightness somewhat above 0 (a ramp black up to a point), never
    // one above 1 (clipped white), which it refuses at any strength.
    const MonitorSettings black{0.0, 1.0, 1.0, 1.0, 1.0};
    ASSERT_EQ(controller.set_gamma(black), platform::RampResult::Limited);
    const int strength = controller.strength_percent();
    EXPECT_GE(strength, 10);
    EXPECT_LE(strength, 90);
    GammaRamp now;
    ASSERT_TRUE(probe->get_ramp(now));
    const GammaRamp expected = compute_gamma_ramp(scaled_toward_neutral(black, strength / 100.0));
    EXPECT_LE(max_difference(now, expected), 65535 / 100 + 1) << "at " << strength << " %";
    EXPECT_EQ(probe->set_ramp(compute_gamma_ramp(scaled_toward_neutral(black, (strength + 10) / 100.0))),
              platform::RampResult::Rejected)
        << strength + 10 << " % is taken too";
    // Over the limit at any strength: refused as it was, the ramp before left in force.
    EXPECT_EQ(controller.set_gamma(MonitorSettings{2.0, 1.0, 1.0, 1.0, 1.0}), platform::RampResult::Rejected);
    GammaRamp after;
    ASSERT_TRUE(probe->get_ramp(after));
    EXPECT_EQ(after, now);
    controller.reset();
}

// Lifting the limit: the program's own run (started with the elevation verb) writes
// GdiIcmGammaRange = 256 under the ICM key of HKLM, and the limit then reads as lifted.
TEST(WinGammaLimit, TheProgramsElevatedRunWritesTheRegistryValue) {
    const fs::path program = platform::executable_path().parent_path() / "lumivane.exe";
    ASSERT_TRUE(fs::exists(program)) << program;
    const wchar_t* key = L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\ICM";
    RegDeleteKeyValueW(HKEY_LOCAL_MACHINE, key, L"GdiIcmGammaRange");
    auto native = platform::make_native_platform();
    ASSERT_EQ(native->gamma_limit(), platform::GammaLimit::Standing);

    const platform::GammaLimitLift lift = platform::win32::lift_gamma_limit(program);
    EXPECT_EQ(lift.outcome, platform::GammaLimitLift::Outcome::Lifted) << lift.reason;
    DWORD value = 0, size = sizeof value, type = 0;
    ASSERT_EQ(RegGetValueW(HKEY_LOCAL_MACHINE, key, L"GdiIcmGammaRange", RRF_RT_ANY, &type, &value, &size),
              ERROR_SUCCESS);
    EXPECT_EQ(type, static_cast<DWORD>(REG_DWORD));
    EXPECT_EQ(value, 256u);
    EXPECT_EQ(native->gamma_limit(), platform::GammaLimit::Lifted);
    // Later tests (and the program's) start from the limit as a fresh system has it.
    EXPECT_EQ(RegDeleteKeyValueW(HKEY_LOCAL_MACHINE, key, L"GdiIcmGammaRange"), ERROR_SUCCESS);
    EXPECT_EQ(native->gamma_limit(), platform::GammaLimit::Standing);
}

TEST_F(WinBackend, NoDeviceContextForAnUnknownDevice) {
    // (Wine opens any \\.\DISPLAYn as its one display; Windows refuses an unknown one too.)
    const std::string name = "\\\\.\\NOSUCHDEVICE";
    EXPECT_EQ(platform->open_gamma_device(name), nullptr);
    try {
        MonitorGammaController controller(*platform, name);
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "Cannot create DC for " + name);
    }
}

TEST_F(WinBackend, InstanceLockIsHeldAcrossProcessesUntilReleased) {
    using platform::LockResult;
    const std::string name = unique_name("mutex");
    const std::wstring wide_args = L"mutex " + std::wstring(name.begin(), name.end());
    ASSERT_EQ(run_helper(wide_args), 0) << "nobody holds it yet";
    auto attempt = platform->acquire_instance_lock(name);
    ASSERT_EQ(attempt.result, LockResult::Acquired) << attempt.reason;
    ASSERT_NE(attempt.lock, nullptr);
    const auto second = platform->acquire_instance_lock(name);
    EXPECT_EQ(second.result, LockResult::HeldElsewhere) << "a second take in the same process";
    EXPECT_EQ(second.lock, nullptr);
    EXPECT_EQ(run_helper(wide_args), 3) << "a second process";
    attempt.lock.reset();
    EXPECT_EQ(run_helper(wide_args), 0) << "released";
    EXPECT_EQ(platform->acquire_instance_lock(name).result, LockResult::Acquired);
    // A name the system cannot make a mutex of (a backslash names a namespace, and this one does
    // not exist) is no lock at all, with the system's words: not "running already".
    const auto refused = platform->acquire_instance_lock("NoSuchNamespace\\" + name);
    EXPECT_EQ(refused.result, LockResult::Unavailable);
    EXPECT_FALSE(refused.reason.empty());
}

TEST_F(WinBackend, ConfigFolderLockIsHeldAcrossProcessesUntilReleased) {
    using platform::LockResult;
    wchar_t temp[MAX_PATH + 1];
    ASSERT_GT(GetTempPathW(MAX_PATH + 1, temp), 0u);
    const fs::path folder = fs::path(temp) / (L"配置 文件夹 " + std::to_wstring(GetCurrentProcessId()));
    fs::create_directories(folder);
    const std::wstring args = L"folder \"" + folder.wstring() + L"\"";
    ASSERT_EQ(run_helper(args), 0) << "nobody holds it yet";
    auto attempt = platform->lock_config_folder(folder);
    ASSERT_EQ(attempt.result, LockResult::Acquired) << attempt.reason;
    ASSERT_NE(attempt.lock, nullptr);
    EXPECT_EQ(platform->lock_config_folder(folder).result, LockResult::HeldElsewhere) << "a second take here";
    EXPECT_EQ(run_helper(args), 3) << "a second process";
    // Another spelling of the same folder is the same folder.
    const fs::path other_spelling = folder / L".";
    EXPECT_EQ(platform->lock_config_folder(other_spelling).result, LockResult::HeldElsewhere);
    // The folder itself stays open to others (a file manager listing it) while it is locked.
    HANDLE listing = CreateFileW(folder.c_str(), FILE_LIST_DIRECTORY,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    EXPECT_NE(listing, INVALID_HANDLE_VALUE);
    attempt.lock.reset();
    EXPECT_EQ(run_helper(args), 0) << "released";
    {
        // Held by a folder listing does not count as another instance.
        const auto again = platform->lock_config_folder(folder);
        EXPECT_EQ(again.result, LockResult::Acquired) << again.reason;
    }
    if (listing != INVALID_HANDLE_VALUE) CloseHandle(listing);
    const auto missing = platform->lock_config_folder(folder / L"no such folder");
    EXPECT_EQ(missing.result, LockResult::Unavailable);
    EXPECT_NE(missing.reason.find("no such folder"), std::string::npos) << missing.reason;
    std::error_code ignored;
    fs::remove_all(folder, ignored);
}

TEST_F(WinBackend, HotkeyWaitEndsOnTheSignalAMessageOrTheTimeout) {
    using namespace std::chrono;
    auto registrar = platform->create_hotkey_registrar();
    platform::HotkeyMessage msg;
    while (registrar->peek_message(msg)) registrar->dispatch_message(msg);
    const auto signal = registrar->wake_signal();
    ASSERT_NE(signal, nullptr);
    EXPECT_EQ(registrar->wake_signal(), signal) << "the same handle every time";

    auto start = steady_clock::now();
    EXPECT_FALSE(registrar->wait_message(milliseconds(200))) << "nothing came";
    EXPECT_GE(steady_clock::now() - start, milliseconds(150));

    // A signal given before the wait is not lost; it is taken by that one wait.
    signal->signal();
    start = steady_clock::now();
    EXPECT_TRUE(registrar->wait_message(std::nullopt));
    EXPECT_LT(steady_clock::now() - start, milliseconds(1000));
    EXPECT_FALSE(registrar->wait_message(milliseconds(50))) << "taken by the last wait";

    // From another thread, while the wait has no limit.
    std::thread waker([signal] {
        std::this_thread::sleep_for(milliseconds(150));
        signal->signal();
    });
    start = steady_clock::now();
    EXPECT_TRUE(registrar->wait_message(std::nullopt));
    EXPECT_GE(steady_clock::now() - start, milliseconds(100));
    waker.join();

    // A message already in the queue ends the wait at once, and stays there for peek_message.
    ASSERT_TRUE(PostThreadMessageW(GetCurrentThreadId(), WM_HOTKEY, 9, 0));
    start = steady_clock::now();
    EXPECT_TRUE(registrar->wait_message(seconds(5)));
    EXPECT_LT(steady_clock::now() - start, milliseconds(1000));
    ASSERT_TRUE(registrar->peek_message(msg));
    EXPECT_EQ(msg.message, 786u);
    EXPECT_EQ(msg.wparam, 9u);

    // The signal outlives its registrar.
    registrar.reset();
    signal->signal();
}

TEST_F(WinBackend, HotkeyRefusalsSayWhy) {
    auto registrar = platform->create_hotkey_registrar();
    struct Case {
        int id;
        std::uint32_t mods;
        std::uint32_t vk;
        HotkeyResult expected;
        const char* what;
    };
    const Case cases[] = {
        {1, CTRL_ALT | MOD_NOREPEAT, VK_F9, HotkeyResult::Registered, "a free combination"},
        {2, CTRL_ALT, VK_F9, HotkeyResult::AlreadyRegistered, "ours already, without MOD_NOREPEAT"},
        {1, CTRL_ALT, VK_F10, HotkeyResult::AlreadyRegistered, "an id already in use"},
        {3, CTRL_ALT | MOD_NOREPEAT, VK_F10, HotkeyResult::Registered, "another combination"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(registrar->register_hotkey(c.id, c.mods, c.vk), c.expected) << c.what;

    {
        // Another program's combination.
        HotkeyHolder holder(CTRL_ALT | MOD_SHIFT, VK_F11);
        ASSERT_EQ(holder.answer(), "registered");
        EXPECT_EQ(registrar->register_hotkey(4, CTRL_ALT | MOD_SHIFT | MOD_NOREPEAT, VK_F11),
                  HotkeyResult::HeldElsewhere);
    }
    // Once that program let go, it is free.
    EXPECT_EQ(registrar->register_hotkey(5, CTRL_ALT | MOD_SHIFT | MOD_NOREPEAT, VK_F11),
              HotkeyResult::Registered);
    // Ours in turn refuses another program.
    {
        HotkeyHolder holder(CTRL_ALT, VK_F9);
        EXPECT_EQ(holder.answer(), "refused");
    }
    EXPECT_TRUE(registrar->unregister_hotkey(1));
    EXPECT_FALSE(registrar->unregister_hotkey(1)) << "not held any more";
    EXPECT_EQ(registrar->register_hotkey(6, CTRL_ALT, VK_F9), HotkeyResult::Registered);
}

TEST_F(WinBackend, HotkeyMessagesComeFromThisThreadsQueue) {
    auto registrar = platform->create_hotkey_registrar();
    platform::HotkeyMessage msg;
    while (registrar->peek_message(msg)) registrar->dispatch_message(msg);
    ASSERT_EQ(registrar->register_hotkey(7, CTRL_ALT | MOD_NOREPEAT, VK_F12), HotkeyResult::Registered);
    // What the system posts for a press: WM_HOTKEY with the id in wParam.
    ASSERT_TRUE(PostThreadMessageW(GetCurrentThreadId(), WM_HOTKEY, 7, MAKELPARAM(CTRL_ALT, VK_F12)));
    ASSERT_TRUE(registrar->peek_message(msg));
    EXPECT_EQ(msg.message, 786u);
    EXPECT_EQ(msg.wparam, 7u);
    registrar->dispatch_message(msg);
    EXPECT_FALSE(registrar->peek_message(msg)) << "taken off the queue";
}

TEST_F(WinBackend, HotkeyServiceRefusesTheSecondSpellingOfOneCombination) {
    HotkeyManager manager(*platform, [](const std::string&) {});
    manager.set_hotkeys(
        {{"ctrl+alt+a", "一"}, {"ctrl+alt+vk65", "二"}, {"ctrl+alt+b", "三"}, {"ctrl+nokey", "四"}});
    manager.start_listening();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (manager.maps_applied() == 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_EQ(manager.maps_applied(), 1u);
    EXPECT_EQ(manager.failed(), (std::set<std::string>{"ctrl+alt+vk65", "ctrl+nokey"}));
    const auto reasons = manager.failure_reasons();
    EXPECT_EQ(reasons.at("ctrl+alt+vk65"), HotkeyResult::AlreadyRegistered);
    EXPECT_EQ(reasons.at("ctrl+nokey"), HotkeyResult::NoSuchKey);
    EXPECT_EQ(manager.hotkeys().size(), 2u);
    EXPECT_EQ(manager.next_id(), 4);
    manager.stop();
    ASSERT_TRUE(manager.wait_until_stopped(std::chrono::seconds(5)));
    // Released on the way out: another registrar may take them now.
    auto registrar = platform->create_hotkey_registrar();
    EXPECT_EQ(registrar->register_hotkey(1, CTRL_ALT, 'A'), HotkeyResult::Registered);
}

TEST_F(WinBackend, TitleSearchFindsAHiddenWindowExactlyAndRestoresAMinimisedOne) {
    const std::wstring title = L"测试窗口 Lumivane " + std::to_wstring(GetCurrentProcessId());
    WNDCLASSW wc{};
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"LumivaneTitleSearchTest";
    RegisterClassW(&wc);
    HWND hwnd = CreateWindowExW(0, wc.lpszClassName, title.c_str(), WS_OVERLAPPEDWINDOW, 10, 10, 200, 100,
                                nullptr, nullptr, wc.hInstance, nullptr);
    ASSERT_NE(hwnd, nullptr);
    const auto handle = static_cast<platform::WindowHandle>(reinterpret_cast<std::uintptr_t>(hwnd));
    int len = WideCharToMultiByte(CP_UTF8, 0, title.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(len - 1), '\0');
    WideCharToMultiByte(CP_UTF8, 0, title.c_str(), -1, utf8.data(), len, nullptr, nullptr);

    EXPECT_EQ(platform->find_window(utf8), handle) << "hidden windows are found too";
    EXPECT_EQ(platform->find_window(utf8.substr(3)), std::nullopt) << "only the exact title";

    auto seen = [&]() -> std::optional<platform::TopLevelWindow> {
        std::optional<platform::TopLevelWindow> found;
        platform->enum_windows([&](const platform::TopLevelWindow& w) {
            if (w.handle != handle) return true;
            found = w;
            return false;
        });
        return found;
    };
    auto hidden = seen();
    ASSERT_TRUE(hidden);
    EXPECT_FALSE(hidden->visible);
    EXPECT_EQ(hidden->title, utf8);

    ShowWindow(hwnd, SW_SHOWMINIMIZED);
    ASSERT_TRUE(IsIconic(hwnd));
    ASSERT_TRUE(seen()->visible);
    platform->restore_window(handle);
    EXPECT_FALSE(IsIconic(hwnd));
    EXPECT_TRUE(IsWindowVisible(hwnd));
    DestroyWindow(hwnd);
}

TEST(WinForeground, TheShellOurOwnWindowsAndNobodyAreNotPrograms) {
    using Kind = platform::ForegroundWindow::Kind;
    const std::uint32_t own = 40;
    const struct {
        bool has_window;
        const char* window_class;
        std::uint32_t pid;
        Kind want;
    } cases[] = {
        {false, "", 0, Kind::Nobody},
        {false, "Shell_TrayWnd", 12, Kind::Nobody},
        {true, "Shell_TrayWnd", 12, Kind::Shell},
        {true, "Shell_SecondaryTrayWnd", 12, Kind::Shell},
        {true, "Progman", 12, Kind::Shell},
        {true, "WorkerW", 12, Kind::Shell},
        {true, "MultitaskingViewFrame", 12, Kind::Shell},
        {true, "TkTopLevel", own, Kind::Own},
        {true, "#32768", own, Kind::Own},  // our tray menu
        {true, "UnrealWindow", 12, Kind::Program},
        {true, "shell_traywnd", 12, Kind::Program},  // class names are matched as the shell spells them
        {true, "Progman2", 12, Kind::Program},
        {true, "UnrealWindow", 0, Kind::Program},
    };
    for (const auto& c : cases)
        EXPECT_EQ(platform::win32::foreground_kind(c.has_window, c.window_class, c.pid, own), c.want)
            << c.window_class << " of " << c.pid;
}

// Another process's window in front is told with its program, process and monitor, listed for the
// bind dialog, and its closing is told; our own window in front is ours.
TEST_F(WinBackend, TheForegroundWatchTellsAnotherProgramsWindowAndItsEnd) {
    // Only where the system tells a hook of a window in front at all (wine 8.0 never does).
    {
        std::wstring probe = L"\"" + helper_path() + L"\" foreground-events 4000";
        STARTUPINFOW si{};
        si.cb = sizeof si;
        PROCESS_INFORMATION pi{};
        ASSERT_TRUE(
            CreateProcessW(nullptr, probe.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
        WaitForSingleObject(pi.hProcess, 10000);
        DWORD code = 0;
        GetExitCodeProcess(pi.hProcess, &code);
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
        if (code == 77) GTEST_SKIP() << "this system sends no EVENT_SYSTEM_FOREGROUND to a window-event hook";
        ASSERT_EQ(code, 0u) << "the foreground probe could not run";
    }
    std::mutex lock;
    std::vector<platform::ForegroundWindow> changes;
    std::vector<platform::WindowHandle> ends;
    platform::ForegroundHandlers handlers;
    handlers.changed = [&](const platform::ForegroundWindow& w) {
        std::lock_guard<std::mutex> hold(lock);
        changes.push_back(w);
    };
    handlers.closed = [&](platform::WindowHandle w) {
        std::lock_guard<std::mutex> hold(lock);
        ends.push_back(w);
    };
    auto watch = platform->watch_foreground(handlers);
    ASSERT_NE(watch, nullptr);

    const std::wstring title = L"前台 " + std::to_wstring(GetCurrentProcessId());
    std::wstring command = L"\"" + helper_path() + L"\" window \"" + title + L"\" 30";
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    ASSERT_TRUE(
        CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
    const std::string utf8_title = platform::win32::narrow(title);
    auto find = [&]() -> std::optional<platform::ForegroundWindow> {
        std::lock_guard<std::mutex> hold(lock);
        for (const auto& w : changes)
            if (w.title == utf8_title) return w;
        return std::nullopt;
    };
    std::optional<platform::ForegroundWindow> seen;
    for (int i = 0; i < 200 && !(seen = find()); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_TRUE(seen) << "the helper's window in front was not told; told: " <<
        [&] {
            std::lock_guard<std::mutex> hold(lock);
            std::string told;
            for (const auto& w : changes)
                told += "'" + w.title + "' (" + std::to_string(static_cast<int>(w.kind)) + ", " +
                        w.executable + ") ";
            return told;
        }()
                      << "; in front now: " << reinterpret_cast<std::uintptr_t>(GetForegroundWindow());
    EXPECT_EQ(seen->kind, platform::ForegroundWindow::Kind::Program);
    EXPECT_EQ(seen->pid, pi.dwProcessId);
    EXPECT_EQ(fs::path(seen->executable).filename().string(), WIN_HELPER_NAME) << seen->executable;
    EXPECT_EQ(seen->monitor.rfind("\\\\.\\DISPLAY", 0), 0u) << seen->monitor;

    const auto listed = platform->program_windows();
    EXPECT_TRUE(std::any_of(listed.begin(), listed.end(), [&](const platform::ForegroundWindow& w) {
        return w.window == seen->window && w.title == utf8_title && w.pid == pi.dwProcessId;
    })) << "the bind dialog's list lacks the helper's window";

    ASSERT_EQ(run_helper(L"close \"" + title + L"\""), 0);
    bool ended = false;
    for (int i = 0; i < 200 && !ended; ++i) {
        {
            std::lock_guard<std::mutex> hold(lock);
            ended = std::find(ends.begin(), ends.end(), seen->window) != ends.end();
        }
        if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_TRUE(ended) << "the window's closing was not told";
    WaitForSingleObject(pi.hProcess, 30000);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
}

TEST(WinFiles, ExecutablePathIsTheRunningProgram) {
    const fs::path exe = platform::executable_path();
    EXPECT_EQ(exe.filename(), "win_backend_test.exe");
    EXPECT_TRUE(fs::exists(exe));
}

TEST(WinFiles, ConfigIsWrittenWithWindowsLineBreaksAndReadBack) {
    const fs::path folder = fs::temp_directory_path() / (L"配置 " + std::to_wstring(GetCurrentProcessId()));
    fs::create_directories(folder);
    const fs::path path = folder / "config.json";
    ConfigDocument doc = new_config_document();
    doc["profiles"]["夜间 游戏"] = {{"brightness", 1.25}, {"contrast", 1.0}};
    doc["last_profile"] = "夜间 游戏";
    for (int round = 0; round < 2; ++round) {  // the second save replaces the first file
        ASSERT_TRUE(save_config(doc, path)) << round;
    }
    std::string bytes;
    ASSERT_FALSE(platform::read_whole_file(path, bytes));
    ASSERT_NE(bytes.find("\r\n"), std::string::npos);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == '\n') {
            ASSERT_TRUE(i > 0 && bytes[i - 1] == '\r') << "a bare line feed at " << i;
        }
    }
    const LoadResult loaded = load_config(path);
    EXPECT_FALSE(loaded.warning);
    EXPECT_EQ(loaded.document, doc);
    fs::remove_all(folder);
}

// A folder of its own under the temporary folder, removed at the end.
class WinSave : public ::testing::Test {
protected:
    void SetUp() override {
        folder = fs::temp_directory_path() / (L"保存 " + std::to_wstring(GetCurrentProcessId()));
        fs::remove_all(folder);
        fs::create_directories(folder);
        path = folder / "config.json";
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(folder, ec);
    }
    static std::string read(const fs::path& p) {
        std::string bytes;
        return platform::read_whole_file(p, bytes) ? std::string("<unreadable>") : bytes;
    }
    std::vector<fs::path> entries() const {
        std::vector<fs::path> names;
        for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename());
        return names;
    }
    fs::path folder, path;
};

// What a save killed half-way left beside config.json goes at start, and only that: a folder of
// that name, a newer file and another name stay. The process's start lies between the test
// program's file and a file made now.
TEST_F(WinSave, SaveLeftoversOfBeforeTheStartGoAndNothingElse) {
    const fs::file_time_type started = platform::process_start_time();
    EXPECT_LT(fs::last_write_time(platform::executable_path()), started);
    ASSERT_FALSE(platform::replace_file(path, "{}"));
    EXPECT_LT(started, fs::last_write_time(path));
    const fs::path old = folder / ".config.json.tmp-4321-0";
    const fs::path newer = folder / ".config.json.tmp-4322-0";
    const fs::path other = folder / ".config.json.tmp-4323-0.mine";
    const fs::path a_folder = folder / ".config.json.tmp-4324-0";
    for (const fs::path& p : {old, newer, other}) ASSERT_FALSE(platform::replace_file(p, "half"));
    fs::create_directory(a_folder);
    for (const fs::path& p : {old, other}) fs::last_write_time(p, started - std::chrono::hours(1));
    {
        // A folder's time is set through a handle opened for a folder.
        HANDLE h = CreateFileW(a_folder.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE,
                               nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        ASSERT_NE(h, INVALID_HANDLE_VALUE);
        const FILETIME long_ago{0, 0x01000000};  // 1601 and a little: before any start
        EXPECT_TRUE(SetFileTime(h, nullptr, nullptr, &long_ago));
        CloseHandle(h);
    }
    fs::last_write_time(newer, started + std::chrono::hours(1));
    EXPECT_EQ(remove_save_leftovers(path, started), std::vector<fs::path>{old});
    EXPECT_FALSE(fs::exists(old));
    for (const fs::path& p : {newer, other, a_folder, path}) EXPECT_TRUE(fs::exists(p)) << p.string();
}

// Another program (a virus scanner, an indexer) holds config.json for half a second as the save
// comes: the save waits for it and succeeds, and no temporary file is left.
TEST_F(WinSave, AFileHeldByAnotherProgramForAMomentIsSavedAfterRetrying) {
    ASSERT_FALSE(platform::replace_file(path, "old"));
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    HANDLE out_read = nullptr, out_write = nullptr;
    ASSERT_TRUE(CreatePipe(&out_read, &out_write, &sa, 0));
    SetHandleInformation(out_read, HANDLE_FLAG_INHERIT, 0);
    std::wstring command = L"\"" + helper_path() + L"\" hold \"" + path.wstring() + L"\" 500";
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdOutput = out_write;
    PROCESS_INFORMATION pi{};
    ASSERT_TRUE(
        CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi));
    CloseHandle(out_write);
    char answer[5] = {};
    DWORD n = 0;
    ASSERT_TRUE(ReadFile(out_read, answer, 4, &n, nullptr) && n == 4 && std::string(answer) == "held");
    const auto started = std::chrono::steady_clock::now();
    const auto failure = platform::replace_file(path, "new");
    const auto waited = std::chrono::steady_clock::now() - started;
    WaitForSingleObject(pi.hProcess, 10000);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    CloseHandle(out_read);
    EXPECT_FALSE(failure) << (failure ? failure->reason : "");
    EXPECT_EQ(read(path), "new");
    // It did meet the holder: the rename was refused until the holder let go.
    EXPECT_GE(waited, std::chrono::milliseconds(300));
    EXPECT_EQ(entries(), std::vector<fs::path>{"config.json"});
}

// The saving process killed at random points of its saves, again and again: config.json is always
// one of the two texts, complete.
TEST_F(WinSave, AKillAtAnyPointOfASaveLeavesTheOldOrTheNewText) {
    const std::string texts[2] = {std::string(200000, 'A'), std::string(100000, 'B')};
    ASSERT_FALSE(platform::replace_file(path, texts[1]));
    std::srand(4711);
    int kills = 0, seen[2] = {0, 0};
    // Starting a program under wine takes a few hundred milliseconds: the kills fall from before
    // the first save to well into the saves.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(12);
    while (std::chrono::steady_clock::now() < deadline && kills < 200) {
        std::wstring command = L"\"" + helper_path() + L"\" replace-loop \"" + path.wstring() + L"\"";
        STARTUPINFOW si{};
        si.cb = sizeof si;
        PROCESS_INFORMATION pi{};
        ASSERT_TRUE(
            CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
        Sleep(static_cast<DWORD>(100 + std::rand() % 700));
        TerminateProcess(pi.hProcess, 9);
        WaitForSingleObject(pi.hProcess, 10000);
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
        ++kills;
        const std::string now = read(path);
        ASSERT_TRUE(now == texts[0] || now == texts[1])
            << "after kill " << kills << ", " << now.size() << " bytes";
        ++seen[now == texts[0] ? 0 : 1];
    }
    EXPECT_GE(kills, 10);
    EXPECT_GT(seen[0], 0);
    EXPECT_GT(seen[1], 0);
}

// The system's reasons reach the user as UTF-8 made from its UTF-16 words, whatever the ANSI code
// page: the reason for a sharing violation reads back through UTF-16 as it was.
TEST(WinFiles, SystemReasonsAreUtf8FromTheWideText) {
    const std::string text =
        platform::error_text(std::error_code(ERROR_SHARING_VIOLATION, std::system_category()));
    wchar_t* wide = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
        ERROR_SHARING_VIOLATION, 0, reinterpret_cast<wchar_t*>(&wide), 0, nullptr);
    ASSERT_GT(length, 0u);
    std::wstring expected(wide, length);
    LocalFree(wide);
    while (!expected.empty() &&
           (expected.back() == L'\n' || expected.back() == L'\r' || expected.back() == L'.'))
        expected.pop_back();
    const int n =
        MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), int(text.size()), nullptr, 0);
    ASSERT_GT(n, 0) << "not UTF-8: " << text;
    std::wstring back(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), back.data(), n);
    EXPECT_EQ(back.rfind(expected, 0), 0u) << text;
    EXPECT_NE(text.find("32"), std::string::npos) << "the code is given: " << text;
}

// The processes of this name, with their parents.
std::vector<PROCESSENTRY32W> processes_named(const std::wstring& name) {
    std::vector<PROCESSENTRY32W> found;
    HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snap == INVALID_HANDLE_VALUE) return found;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snap, &entry); more; more = Process32NextW(snap, &entry)) {
        if (_wcsicmp(entry.szExeFile, name.c_str()) == 0) found.push_back(entry);
    }
    CloseHandle(snap);
    return found;
}

// The guardian runs outside the program's process tree (its launcher has ended, so nothing walks
// from the program to it) and inherits nothing but its link: a pipe end that this process made
// inheritable before the start does not reach it.
TEST(WinGuardian, RunsOutsideTheProgramsTreeAndInheritsOnlyItsLink) {
    const fs::path guardian = platform::executable_path().parent_path() / platform::GUARDIAN_PROGRAM;
    ASSERT_TRUE(fs::exists(guardian)) << guardian;
    ASSERT_TRUE(processes_named(L"lumivane-guardian.exe").empty()) << "a guardian of an earlier test runs";
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    HANDLE stray_read = nullptr, stray_write = nullptr;
    ASSERT_TRUE(CreatePipe(&stray_read, &stray_write, &sa, 0));
    SetHandleInformation(stray_read, HANDLE_FLAG_INHERIT, 0);

    auto link = platform::GuardianLink::start(guardian);
    ASSERT_TRUE(link);
    ASSERT_TRUE(link->wait_ready(std::chrono::seconds(20)));
    const auto running = processes_named(L"lumivane-guardian.exe");
    ASSERT_EQ(running.size(), 1u) << "the launcher has ended, the guardian runs";
    EXPECT_NE(running[0].th32ParentProcessID, GetCurrentProcessId());

    // Our copy of the write end gone, the pipe is broken unless the guardian holds one too.
    CloseHandle(stray_write);
    DWORD available = 0;
    EXPECT_FALSE(PeekNamedPipe(stray_read, nullptr, 0, nullptr, &available, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BROKEN_PIPE));
    CloseHandle(stray_read);

    // It waits for this process to end (the end to end test of the program sees it put the ramp
    // back after a kill); here it is ended by hand, having been told to write nothing.
    link->quit_done();
    HANDLE process = OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, running[0].th32ProcessID);
    ASSERT_TRUE(process);
    EXPECT_EQ(WaitForSingleObject(process, 500), static_cast<DWORD>(WAIT_TIMEOUT)) << "it waits for us";
    TerminateProcess(process, 0);
    EXPECT_EQ(WaitForSingleObject(process, 20000), WAIT_OBJECT_0);
    CloseHandle(process);
    link.reset();
}

TEST(WinDpi, TheProcessDeclaresItselfAware) {
    auto platform = platform::make_native_platform();
    platform->set_dpi_aware();
    EXPECT_TRUE(IsProcessDPIAware());
}

// ---------------------------------------------------------------------------- autostart

namespace {

constexpr wchar_t RUN_KEY[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr wchar_t APPROVED_KEY[] =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run";

void set_value(const wchar_t* key_name, DWORD type, const void* data, DWORD size) {
    HKEY key = nullptr;
    ASSERT_EQ(
        RegCreateKeyExW(HKEY_CURRENT_USER, key_name, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr),
        ERROR_SUCCESS);
    EXPECT_EQ(RegSetValueExW(key, L"Lumivane", 0, type, static_cast<const BYTE*>(data), size), ERROR_SUCCESS);
    RegCloseKey(key);
}

// Task Manager's mark: its first byte, then a time (zero here).
void mark_in_task_manager(BYTE first) {
    const BYTE mark[12] = {first};
    set_value(APPROVED_KEY, REG_BINARY, mark, sizeof mark);
}

bool has_value(const wchar_t* key_name) {
    return RegGetValueW(HKEY_CURRENT_USER, key_name, L"Lumivane", RRF_RT_ANY | RRF_NOEXPAND, nullptr, nullptr,
                        nullptr) == ERROR_SUCCESS;
}

// The Run value as stored, with its type.
std::wstring run_value(DWORD& type) {
    wchar_t text[2048] = {};
    DWORD size = sizeof text;
    type = 0;
    RegGetValueW(HKEY_CURRENT_USER, RUN_KEY, L"Lumivane", RRF_RT_ANY | RRF_NOEXPAND, &type, text, &size);
    return text;
}

}  // namespace

TEST(WinAutostart, TaskManagersMarkTurnsTheEntryOffWhenItsFirstByteIsOdd) {
    struct Case {
        bool present;
        unsigned long size;
        unsigned char first;
        bool off;
    };
    const Case cases[] = {
        {false, 0, 0, false},   {true, 0, 3, false},    {true, 12, 0x02, false}, {true, 12, 0x06, false},
        {true, 12, 0x03, true}, {true, 12, 0x07, true}, {true, 1, 0x01, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(platform::win32::startup_approved_turned_off(c.present, c.size, c.first), c.off)
            << c.present << " " << c.size << " " << int(c.first);
    }
}

// "开机启动" shows the truth: checked only while the Run value starts this very program, as a
// REG_SZ (run as written), and Task Manager has not turned it off; the check writes it anew.
TEST(WinAutostart, CheckedOnlyWhileTheEntryStartsThisProgramAndIsNotTurnedOff) {
    const std::vector<std::string> args = {"--autostart"};
    // A folder whose name would be a variable if the value were expanded.
    const fs::path folder = fs::temp_directory_path() / (L"a%OS%b " + std::to_wstring(GetCurrentProcessId()));
    fs::create_directories(folder);
    const fs::path program = folder / "lumivane.exe";
    { std::ofstream(program) << "x"; }
    ASSERT_FALSE(platform::disable_autostart());
    EXPECT_FALSE(platform::autostart_enabled(program, args));

    ASSERT_FALSE(platform::enable_autostart(program, args));
    EXPECT_TRUE(platform::autostart_enabled(program, args));
    DWORD type = 0;
    const std::wstring written = run_value(type);
    EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
    EXPECT_EQ(written, L"\"" + program.wstring() + L"\" --autostart");
    EXPECT_NE(written.find(L"%OS%"), std::wstring::npos);

    // Turned off in Task Manager, and on again there.
    mark_in_task_manager(0x03);
    EXPECT_FALSE(platform::autostart_enabled(program, args));
    mark_in_task_manager(0x02);
    EXPECT_TRUE(platform::autostart_enabled(program, args));
    // Turned off there, then checked in the menu: on, and the mark is gone.
    mark_in_task_manager(0x03);
    ASSERT_FALSE(platform::enable_autostart(program, args));
    EXPECT_FALSE(has_value(APPROVED_KEY));
    EXPECT_TRUE(platform::autostart_enabled(program, args));

    // The same text as a value the session would expand: not ours, written anew as REG_SZ.
    set_value(RUN_KEY, REG_EXPAND_SZ, written.c_str(),
              static_cast<DWORD>((written.size() + 1) * sizeof(wchar_t)));
    EXPECT_FALSE(platform::autostart_enabled(program, args));
    ASSERT_FALSE(platform::enable_autostart(program, args));
    run_value(type);
    EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
    EXPECT_TRUE(platform::autostart_enabled(program, args));

    // The folder moved: the entry starts nothing and shows unchecked; the check writes this one.
    const fs::path moved = fs::temp_directory_path() / (L"moved " + std::to_wstring(GetCurrentProcessId()));
    fs::remove_all(moved);
    fs::rename(folder, moved);
    const fs::path moved_program = moved / "lumivane.exe";
    EXPECT_FALSE(platform::autostart_enabled(program, args));
    EXPECT_FALSE(platform::autostart_enabled(moved_program, args));
    ASSERT_FALSE(platform::enable_autostart(moved_program, args));
    EXPECT_TRUE(platform::autostart_enabled(moved_program, args));

    // Off: neither value is left.
    mark_in_task_manager(0x03);
    ASSERT_FALSE(platform::disable_autostart());
    EXPECT_FALSE(has_value(RUN_KEY));
    EXPECT_FALSE(has_value(APPROVED_KEY));
    EXPECT_FALSE(platform::autostart_enabled(moved_program, args));
    fs::remove_all(moved);
}

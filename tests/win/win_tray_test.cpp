// The Windows tray icon under wine: added to the notification area while its loop runs and
// removed when stopped, clicks on it and its menu, added again when the taskbar announces itself;
// the picture it is made from (decoded from PNG by the system's imaging component, turned into
// an icon with straight alpha).

#include "platform/win32/windows_port.h"
#include <shellapi.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/tray/icon_file.h"
#include "platform/png_decode.h"
#include "platform/platform.h"
#include "platform/win32/win32_backend.h"

using namespace lumivane;
using namespace std::chrono_literals;
namespace win32 = lumivane::platform::win32;

namespace {

// Generous: wine's notification area answers slowly on a busy machine.
bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit = 15000ms) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

// Whether the shell holds an icon of this window and number: it changes only icons it has.
bool shell_has_icon(HWND window) {
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof data;
    data.hWnd = window;
    data.uID = win32::TRAY_ICON_ID;
    data.uFlags = NIF_TIP;
    wcscpy(data.szTip, L"probe");
    return Shell_NotifyIconW(NIM_MODIFY, &data) != FALSE;
}

// The icons wine's notification area shows now: one window of this class each, in its own tray
// window or docked into the X desktop's tray. What the tray shows, not what the shell accepted.
// (Wine also drops the icons of a window that is destroyed, so after a stop this cannot tell the
// icon's removal from the end of its window.)
int shown_icons() {
    struct Count {
        int icons = 0;
        static BOOL CALLBACK visit(HWND w, LPARAM data) {
            wchar_t name[64] = {};
            GetClassNameW(w, name, 64);
            if (wcscmp(name, L"__winex11_tray_icon") == 0) ++reinterpret_cast<Count*>(data)->icons;
            return TRUE;
        }
        static BOOL CALLBACK visit_with_children(HWND w, LPARAM data) {
            visit(w, data);
            EnumChildWindows(w, &Count::visit, data);
            return TRUE;
        }
    } count;
    EnumWindows(&Count::visit_with_children, reinterpret_cast<LPARAM>(&count));
    return count.icons;
}

bool shell_remove_icon(HWND window) {
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof data;
    data.hWnd = window;
    data.uID = win32::TRAY_ICON_ID;
    return Shell_NotifyIconW(NIM_DELETE, &data) != FALSE;
}

// What the icon's menu items and presence hook did, and on which thread.
struct Calls {
    std::atomic<int> show{0};
    std::atomic<int> quit{0};
    std::atomic<int> present{0};
    std::atomic<DWORD> thread{0};
};

platform::TrayIconSetup make_setup(Calls& calls) {
    platform::TrayIconSetup setup;
    setup.identifier = "Korvath专用显示器滤镜-支持多显示器";
    setup.tooltip = setup.identifier;
    setup.image = filled_image(64, 64, 90, 141, 238);
    setup.menu = {
        {"显示", true,
         [&calls] {
             calls.thread = GetCurrentThreadId();
             ++calls.show;
         }},
        {"退出", false,
         [&calls] {
             calls.thread = GetCurrentThreadId();
             ++calls.quit;
         }},
    };
    setup.tray_presence = [&calls](bool present) {
        if (present) ++calls.present;
    };
    return setup;
}

// A tray icon running on a thread of its own, as the program runs it.
class RunningTray {
public:
    explicit RunningTray(Calls& calls) {
        platform_ = platform::make_native_platform();
        icon_ = platform_->create_tray_icon(make_setup(calls));
        if (!icon_) return;
        thread_ = std::thread([this] {
            thread_id_ = GetCurrentThreadId();
            icon_->run();
        });
    }
    ~RunningTray() { stop(); }
    RunningTray(const RunningTray&) = delete;
    RunningTray& operator=(const RunningTray&) = delete;

    platform::TrayIcon* icon() { return icon_.get(); }
    DWORD thread_id() const { return thread_id_; }
    // The hidden window that owns the icon, once the icon is in the notification area.
    HWND window() {
        if (!icon_ || !wait_until([this] { return icon_->docked(); })) return nullptr;
        return FindWindowW(win32::TRAY_WINDOW_CLASS, nullptr);
    }
    // Stops the loop; false when run() did not return within a few seconds.
    bool stop() {
        if (!icon_ || !thread_.joinable()) return true;
        icon_->stop();
        std::atomic<bool> joined{false};
        std::thread joiner([&] {
            thread_.join();
            joined = true;
        });
        const bool ended = wait_until([&] { return joined.load(); });
        if (ended) {
            joiner.join();
        } else {
            joiner.detach();  // the test fails; the process ends soon
        }
        return ended;
    }

private:
    std::unique_ptr<platform::Platform> platform_;
    std::unique_ptr<platform::TrayIcon> icon_;
    std::atomic<DWORD> thread_id_{0};
    std::thread thread_;
};

// Sends an icon event to the icon's window as the shell does (the event in the low word of
// lParam, the icon's number in the high word).
void send_icon_event(HWND window, unsigned event) {
    SendMessageW(window, win32::TRAY_CALLBACK_MESSAGE, 0, MAKELPARAM(event, win32::TRAY_ICON_ID));
}

// The open popup menu (its window and the menu in it), or null.
HWND open_menu_window() {
    HWND w = FindWindowW(L"#32768", nullptr);
    return w && IsWindowVisible(w) ? w : nullptr;
}

std::wstring menu_text(HMENU menu, int position) {
    wchar_t text[64] = {};
    GetMenuStringW(menu, static_cast<UINT>(position), text, 64, MF_BYPOSITION);
    return text;
}

}  // namespace

TEST(WinTray, TheIconIsInTheNotificationAreaWhileItsLoopRuns) {
    ASSERT_TRUE(win32::tray_host_present()) << "no taskbar window in this wine prefix";
    Calls calls;
    const int icons_before = shown_icons();
    RunningTray tray(calls);
    ASSERT_NE(tray.icon(), nullptr);
    const HWND window = tray.window();
    ASSERT_NE(window, nullptr) << "the icon never docked";
    EXPECT_TRUE(wait_until([&] { return shown_icons() == icons_before + 1; }))
        << "the tray shows no new icon";
    EXPECT_TRUE(shell_has_icon(window));
    // Never shown and untitled: a second start's title search must not take it for the window.
    EXPECT_FALSE(IsWindowVisible(window));
    EXPECT_EQ(GetWindowTextLengthW(window), 0);
    EXPECT_EQ(GetWindowThreadProcessId(window, nullptr), tray.thread_id())
        << "the window is not the tray thread's";

    ASSERT_TRUE(tray.stop()) << "run() did not return after stop()";
    EXPECT_FALSE(tray.icon()->docked());
    EXPECT_TRUE(wait_until([&] { return shown_icons() == icons_before; })) << "the icon stayed in the tray";
    EXPECT_FALSE(shell_has_icon(window));
    EXPECT_FALSE(IsWindow(window));
    EXPECT_EQ(calls.show + calls.quit, 0);
}

// A start in the tray asks right away whether the icon is there: the answer waits for the shell's
// answer to the first offer, and the window is told of the icon as it comes.
TEST(WinTray, TheFirstOfferIsAnsweredBeforeDockedSaysAnything) {
    Calls calls;
    RunningTray tray(calls);
    ASSERT_NE(tray.icon(), nullptr);
    EXPECT_TRUE(tray.icon()->docked()) << "asked at once, before the first offer was answered";
    EXPECT_EQ(calls.present, 1);
}

// Offered again while the shell refuses it: sooner at first, then steadily, never given up.
TEST(WinTray, RefusedOffersAreRepeatedWithGrowingPausesForever) {
    const std::pair<int, unsigned> cases[] = {{1, 1000},  {2, 2000},  {3, 4000},    {4, 8000},
                                              {5, 16000}, {6, 30000}, {100, 30000}, {100000, 30000}};
    for (const auto& [failed, pause] : cases) EXPECT_EQ(win32::readd_delay_ms(failed), pause) << failed;
}

TEST(WinTray, StopBeforeTheLoopStartsEndsItAtOnce) {
    Calls calls;
    auto platform = platform::make_native_platform();
    auto icon = platform->create_tray_icon(make_setup(calls));
    ASSERT_NE(icon, nullptr);
    icon->stop();
    std::atomic<bool> ended{false};
    std::thread loop([&] {
        icon->run();
        ended = true;
    });
    const bool in_time = wait_until([&] { return ended.load(); }, 10000ms);
    if (!in_time) icon->stop();
    loop.join();
    EXPECT_TRUE(in_time);
    EXPECT_FALSE(icon->docked());
    EXPECT_EQ(FindWindowW(win32::TRAY_WINDOW_CLASS, nullptr), nullptr);
}

TEST(WinTray, ClickEventsOfBothShellVersions) {
    struct Case {
        bool version4;
        unsigned event;
        win32::TrayClick expected;
    };
    const Case cases[] = {
        {true, NIN_SELECT, win32::TrayClick::Default},
        {true, NIN_KEYSELECT, win32::TrayClick::Default},
        {true, WM_CONTEXTMENU, win32::TrayClick::Menu},
        // With version 4 the mouse messages come as well as the events: acting on both would run
        // the default item twice per click.
        {true, WM_LBUTTONUP, win32::TrayClick::None},
        {true, WM_RBUTTONUP, win32::TrayClick::None},
        {true, WM_MOUSEMOVE, win32::TrayClick::None},
        {false, WM_LBUTTONUP, win32::TrayClick::Default},
        {false, WM_RBUTTONUP, win32::TrayClick::Menu},
        {false, WM_LBUTTONDOWN, win32::TrayClick::None},
        {false, WM_LBUTTONDBLCLK, win32::TrayClick::None},
        {false, WM_MOUSEMOVE, win32::TrayClick::None},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(win32::tray_click(c.version4, c.event), c.expected)
            << "version4 " << c.version4 << " event 0x" << std::hex << c.event;
    }
}

TEST(WinTray, ALeftClickRunsTheDefaultItemOnTheTrayThread) {
    Calls calls;
    RunningTray tray(calls);
    const HWND window = tray.window();
    ASSERT_NE(window, nullptr);
    // One click as either shell version reports it: whichever version the shell took, exactly one
    // of the two is a click.
    send_icon_event(window, WM_LBUTTONUP);
    send_icon_event(window, NIN_SELECT);
    EXPECT_EQ(calls.show, 1);
    EXPECT_EQ(calls.quit, 0);
    EXPECT_EQ(calls.thread, tray.thread_id());
    EXPECT_EQ(open_menu_window(), nullptr);
}

TEST(WinTray, TheMenuShowsBothItemsWithTheDefaultMarkedAndRunsTheChosenOne) {
    Calls calls;
    RunningTray tray(calls);
    const HWND window = tray.window();
    ASSERT_NE(window, nullptr);
    // The menu is modal on the tray thread: asked for without waiting.
    PostMessageW(window, win32::TRAY_CALLBACK_MESSAGE, 0, MAKELPARAM(WM_RBUTTONUP, win32::TRAY_ICON_ID));
    PostMessageW(window, win32::TRAY_CALLBACK_MESSAGE, MAKEWPARAM(100, 100),
                 MAKELPARAM(WM_CONTEXTMENU, win32::TRAY_ICON_ID));
    HWND menu_window = nullptr;
    ASSERT_TRUE(wait_until([&] { return (menu_window = open_menu_window()) != nullptr; }))
        << "no menu opened";
    const auto menu = reinterpret_cast<HMENU>(SendMessageW(menu_window, MN_GETHMENU, 0, 0));
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(GetMenuItemCount(menu), 2);
    EXPECT_EQ(menu_text(menu, 0), L"显示");
    EXPECT_EQ(menu_text(menu, 1), L"退出");
    EXPECT_EQ(GetMenuDefaultItem(menu, TRUE, 0), 0u) << "显示 is not the default item";

    // Down twice (the first lands on 显示), then Enter: 退出.
    for (WPARAM key : {VK_DOWN, VK_DOWN, VK_RETURN}) {
        PostThreadMessageW(tray.thread_id(), WM_KEYDOWN, key, 0);
        PostThreadMessageW(tray.thread_id(), WM_KEYUP, key, 0);
    }
    ASSERT_TRUE(wait_until([&] { return calls.quit.load() > 0; })) << "the chosen item did not run";
    EXPECT_TRUE(wait_until([] { return open_menu_window() == nullptr; }));
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(calls.quit, 1);
    EXPECT_EQ(calls.show, 0);
    EXPECT_EQ(calls.thread, tray.thread_id());
    EXPECT_TRUE(shell_has_icon(window)) << "the icon went with the menu";
}

TEST(WinTray, StopWhileTheMenuIsOpenClosesItAndRunsNothing) {
    Calls calls;
    RunningTray tray(calls);
    const HWND window = tray.window();
    ASSERT_NE(window, nullptr);
    PostMessageW(window, win32::TRAY_CALLBACK_MESSAGE, 0, MAKELPARAM(WM_RBUTTONUP, win32::TRAY_ICON_ID));
    PostMessageW(window, win32::TRAY_CALLBACK_MESSAGE, MAKEWPARAM(100, 100),
                 MAKELPARAM(WM_CONTEXTMENU, win32::TRAY_ICON_ID));
    ASSERT_TRUE(wait_until([] { return open_menu_window() != nullptr; })) << "no menu opened";
    ASSERT_TRUE(tray.stop()) << "the open menu kept the loop from ending";
    EXPECT_TRUE(wait_until([] { return open_menu_window() == nullptr; }));
    EXPECT_FALSE(shell_has_icon(window));
    EXPECT_EQ(calls.show + calls.quit, 0);
}

TEST(WinTray, TheTaskbarsAnnouncementBringsTheIconBack) {
    Calls calls;
    RunningTray tray(calls);
    const HWND window = tray.window();
    ASSERT_NE(window, nullptr);
    // As when Explorer ends: the notification area forgets the icon.
    ASSERT_TRUE(shell_remove_icon(window));
    ASSERT_FALSE(shell_has_icon(window));
    // The restarted taskbar tells every top-level window.
    const UINT taskbar_created = RegisterWindowMessageW(L"TaskbarCreated");
    ASSERT_NE(taskbar_created, 0u);
    DWORD_PTR result = 0;
    SendMessageTimeoutW(HWND_BROADCAST, taskbar_created, 0, 0, SMTO_ABORTIFHUNG, 5000, &result);
    EXPECT_TRUE(wait_until([&] { return shell_has_icon(window); })) << "the icon was not added again";
    EXPECT_TRUE(tray.icon()->docked());
    // Once for the first add, once for the return.
    EXPECT_EQ(calls.present, 2);
    EXPECT_EQ(calls.show + calls.quit, 0);
}

TEST(WinTrayPicture, TheIconKeepsColoursAndStraightAlphaAtTheAskedSize) {
    // Left half opaque palette blue, right half half-transparent red.
    platform::TrayImage image;
    image.width = 32;
    image.height = 32;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            const bool left = x < 16;
            const std::uint8_t px[4] = {
                static_cast<std::uint8_t>(left ? 90 : 200), static_cast<std::uint8_t>(left ? 141 : 20),
                static_cast<std::uint8_t>(left ? 238 : 40), static_cast<std::uint8_t>(left ? 255 : 128)};
            image.rgba.insert(image.rgba.end(), px, px + 4);
        }
    for (int size : {16, 20, 24, 48}) {
        SCOPED_TRACE(size);
        auto icon = static_cast<HICON>(win32::make_icon_handle(image, size));
        ASSERT_NE(icon, nullptr);
        ICONINFO info{};
        ASSERT_TRUE(GetIconInfo(icon, &info));
        BITMAP bm{};
        ASSERT_TRUE(GetObjectW(info.hbmColor, sizeof bm, &bm));
        EXPECT_EQ(bm.bmWidth, size);
        EXPECT_EQ(bm.bmHeight, size);
        BITMAPINFO bi{};
        bi.bmiHeader.biSize = sizeof bi.bmiHeader;
        bi.bmiHeader.biWidth = size;
        bi.bmiHeader.biHeight = -size;
        bi.bmiHeader.biPlanes = 1;
        bi.bmiHeader.biBitCount = 32;
        bi.bmiHeader.biCompression = BI_RGB;
        std::vector<std::uint8_t> bgra(static_cast<std::size_t>(size) * size * 4);
        HDC dc = GetDC(nullptr);
        const int rows =
            GetDIBits(dc, info.hbmColor, 0, static_cast<UINT>(size), bgra.data(), &bi, DIB_RGB_COLORS);
        ReleaseDC(nullptr, dc);
        DeleteObject(info.hbmColor);
        DeleteObject(info.hbmMask);
        DestroyIcon(icon);
        ASSERT_EQ(rows, size);
        auto at = [&](int x, int y) { return &bgra[(static_cast<std::size_t>(y) * size + x) * 4]; };
        const std::uint8_t* left = at(1, size / 2);
        EXPECT_EQ((std::vector<int>{left[2], left[1], left[0], left[3]}),
                  (std::vector<int>{90, 141, 238, 255}));
        const std::uint8_t* right = at(size - 2, size / 2);
        EXPECT_EQ((std::vector<int>{right[2], right[1], right[0], right[3]}),
                  (std::vector<int>{200, 20, 40, 128}));
    }
    EXPECT_EQ(win32::make_icon_handle(platform::TrayImage{}, 16), nullptr);
}

TEST(WinTrayPicture, PngDecodesToStraightRgba) {
    // A 2 x 2 RGBA PNG: red opaque, green half, blue fully transparent, a dark grey at 200.
    const std::vector<unsigned char> png = {
        0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52,
        0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x02, 0x08, 0x06, 0x00, 0x00, 0x00, 0x72, 0xb6, 0x0d,
        0x24, 0x00, 0x00, 0x00, 0x16, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9c, 0x63, 0xf8, 0xcf, 0xc0, 0xf0,
        0x1f, 0x08, 0x1b, 0x18, 0x40, 0x34, 0x97, 0x88, 0xdc, 0x09, 0x00, 0x37, 0x49, 0x05, 0x81, 0x96,
        0xad, 0x25, 0x39, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};
    const auto image = platform::decode_png(png);
    ASSERT_TRUE(image.has_value());
    ASSERT_EQ(image->width, 2);
    ASSERT_EQ(image->height, 2);
    ASSERT_EQ(image->rgba.size(), 16u);
    const std::vector<int> got(image->rgba.begin(), image->rgba.end());
    EXPECT_EQ(std::vector<int>(got.begin(), got.begin() + 8),
              (std::vector<int>{255, 0, 0, 255, 0, 255, 0, 128}));
    EXPECT_EQ(got[11], 0) << "the transparent pixel's alpha";
    EXPECT_EQ(std::vector<int>(got.begin() + 12, got.end()), (std::vector<int>{10, 20, 30, 200}));

    // Not a PNG, or a PNG cut short: nothing.
    const std::vector<unsigned char> bmp = {'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_FALSE(platform::decode_png(bmp).has_value());
    EXPECT_FALSE(platform::decode_png(std::vector<unsigned char>(png.begin(), png.begin() + 40)).has_value());
    EXPECT_FALSE(platform::decode_png({}).has_value());
}

TEST(WinTrayPicture, TheShippedIconDecodesAtItsLargestSize) {
    const auto path = platform::executable_path().parent_path() / "resources" / "icon.ico";
    const auto entries = read_ico_png_images(path);
    ASSERT_FALSE(entries.empty()) << "no PNG entries in " << path.string();
    const auto image = read_icon_image(path);
    ASSERT_TRUE(image.has_value()) << "icon.ico did not decode";
    int largest = 0;
    for (const auto& entry : entries) {
        const auto one = platform::decode_png(entry);
        ASSERT_TRUE(one.has_value());
        EXPECT_EQ(one->width, one->height);
        largest = std::max(largest, one->width);
    }
    EXPECT_EQ(image->width, largest);
    EXPECT_EQ(image->height, largest);
    // Not the plain fallback square: the picture has more than one colour.
    bool varied = false;
    for (std::size_t i = 4; i < image->rgba.size() && !varied; i += 4)
        varied = std::memcmp(&image->rgba[i], &image->rgba[0], 4) != 0;
    EXPECT_TRUE(varied);
}

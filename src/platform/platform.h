#pragma once

// The one seam between Lumivane and the operating system. Each interface mirrors what the
// program asks of the system, call for call, so the algorithms (enumeration by index, the
// hotkey service loop, the lock-then-activate start) stay in portable code. Backends are small:
// x11/ (Linux), win32/ (Windows) and the scriptable fake used by the tests.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/gamma_ramp.h"

namespace lumivane::platform {

// What a monitor is, whatever port or number it is on now: the ids of its EDID (manufacturer,
// product code, serial number) and what tells twins apart (a hash of the whole EDID on X11; the
// connector and the monitor's device path on Windows). Empty where the system gives no EDID.
struct MonitorIdentity {
    std::string vendor;           // three-letter manufacturer id ("DEL")
    std::uint16_t product = 0;    // product code
    std::uint32_t serial = 0;     // serial number (0 where the monitor gives none)
    std::string edid_hash;        // X11: FNV-1a of the whole EDID, 16 hex digits
    std::uint32_t connector = 0;  // Windows: connectorInstance
    std::string device_path;      // Windows: monitorDevicePath

    bool empty() const { return vendor.empty() && product == 0 && edid_hash.empty() && device_path.empty(); }
    bool operator==(const MonitorIdentity&) const = default;
};

// One entry of display enumeration (EnumDisplayDevicesW with a null device name).
struct DisplayDevice {
    std::string device_name;   // unique, stable across runs; the key of every other layer
    std::string display_name;  // adapter description, may be empty
    bool active = false;       // DISPLAY_DEVICE_ACTIVE
    // The monitor's own name (EnumDisplayDevicesW of the device: its first monitor's
    // description), where the system gives one; empty elsewhere.
    std::string monitor_name;
    MonitorIdentity identity;  // empty where the system gives no EDID for it
};

// What became of a ramp handed to a gamma device.
enum class RampResult : std::uint8_t {
    Applied,       // the system took it
    Rejected,      // the system looked at this ramp and refused it (Windows refuses ramps that
                   // stray too far from the neutral one)
    DeviceGone,    // the display is no longer there as it was opened (unplugged, switched off,
                   // its gamma changed shape)
    Disconnected,  // the connection to the display system is lost
    Other,         // refused for a reason the system did not give
    // Taken by the system, but the ramp read back afterwards says otherwise:
    Ignored,       // the ramp in force is still the one before the write
    Altered,       // the ramp in force is neither the one sent nor the one before (clamped, changed)
    NotHonoured,   // the system takes ramps and never puts them in force (GammaSupport::NotHonoured)
    ColorManaged,  // the system takes ramps but does not use them on this display now: it is in
                   // the advanced-colour pipeline (ColorPipeline); the ramp shows once it leaves it
    // Not a system's answer but what the gamma layer made of a refusal: the ramp asked for was
    // refused or ignored, and a weaker version of the same settings is in force instead (its
    // controller tells how strong).
    Limited,
};

// Whether the ramps a platform's gamma devices write reach the screen.
enum class GammaSupport : std::uint8_t {
    Honoured,     // the system puts written ramps in force (GDI; RandR on an X server of its own)
    NotHonoured,  // the system accepts ramps and ignores them (an X server that a Wayland
                  // compositor runs: XWayland keeps the ramp to read back, and shows nothing)
};

// How the system composes one display's picture, as far as gamma ramps go. In the
// advanced-colour pipeline (Windows: HDR on, or wide colour on an SDR screen, as Auto Color
// Management gives it) the ramp is accepted and read back as written, yet not used.
enum class ColorPipeline : std::uint8_t {
    Standard,   // the ramp reaches the screen
    WideColor,  // SDR screen with wide colour (Auto Color Management): the ramp is not used
    Hdr,        // HDR on: the ramp is not used
};

// Whether the system keeps ramps near the neutral one: Windows refuses (or ignores) a ramp that
// strays too far from it, unless the registry value GdiIcmGammaRange says otherwise.
enum class GammaLimit : std::uint8_t {
    Unlimited,  // every ramp the device can show is taken (X11)
    Standing,   // very dark and very bright ramps are refused; lift_gamma_limit can lift that
    Lifted,     // the value is written; in force once the system has been restarted since
};

// What became of asking the system to lift its limit.
struct GammaLimitLift {
    enum class Outcome : std::uint8_t {
        Lifted,     // written; in force after the next restart of the system
        Cancelled,  // the user said no to the system's elevation prompt
        Failed,     // reason says why
    };
    Outcome outcome = Outcome::Failed;
    std::string reason;
};

// A device context on one display, able to read and write its 256-entry gamma ramp
// (CreateDCW / GetDeviceGammaRamp / SetDeviceGammaRamp / DeleteDC). Destroying it releases it.
class GammaDevice {
public:
    virtual ~GammaDevice() = default;
    // The ramp in force. False when it cannot be read.
    virtual bool get_ramp(GammaRamp& out) = 0;
    // Applied, or why the ramp was refused. Writing back exactly the ramp returned by the first
    // successful get_ramp restores the device's native start ramp exactly, even where the
    // hardware ramp does not have 256 entries.
    virtual RampResult set_ramp(const GammaRamp& ramp) = 0;

    // Writing without waiting. A slider drag hands over a ramp per pointer event; waiting for the
    // system's answer each time lets a flood of events pile up behind the round trips. send_ramp
    // hands the ramp over and returns; its answer is taken later, by poll_sent (never blocks) or
    // wait_sent (blocks). One ramp at a time: the caller sends the next only once the answer to
    // the last has been taken. Backends whose writes finish in the call (GDI) keep these defaults,
    // which write at once and keep the answer for the next poll.
    virtual void send_ramp(const GammaRamp& ramp) { sent_answer_ = set_ramp(ramp); }
    // The answer to the ramp sent last, once the system has given it; none while it is still on
    // its way, or when nothing was sent. Taking it clears it.
    virtual std::optional<RampResult> poll_sent() { return std::exchange(sent_answer_, std::nullopt); }
    // Waits for the answer to the ramp sent last; none when nothing was sent.
    virtual std::optional<RampResult> wait_sent() { return poll_sent(); }
    // A backend may answer Applied to a ramp handed over before the system has had its say (X11
    // writes a drag's ramps without a reply each: a refusal comes in later, unasked). This waits
    // for that say on the ramp sent last: Applied, or why it was refused. Applied at once where
    // every answer is final.
    virtual RampResult confirm_sent() { return RampResult::Applied; }
    // A descriptor that turns readable when an answer may have come, for an event loop to watch;
    // -1 where there is none. poll_sent still decides whether an answer is there.
    virtual int answer_fd() const { return -1; }
    // Takes in and drops whatever came in on answer_fd while no ramp is on its way (the
    // connection's events), so that a watch kept on the descriptor between ramps does not fire
    // again and again. A no-op where there is no descriptor.
    virtual void drain() {}

    // The next get_ramp is asked of the system now, without waiting, so that the reads of several
    // devices on one connection share one round trip (ask each, then get each). A no-op where a
    // read costs no round trip.
    virtual void ask_ramp() {}

    // Reading back what a write put in force. as_read_back: what get_ramp gives once `sent` was
    // put in force as it was sent, with the backend's own conversions (a CRTC of another size
    // than 256); read_back_tolerance: how far, per entry and in units of 65535, a read may still
    // stray from that for rounding the backend cannot foresee (a driver's precision).
    // read_back: get_ramp right after a write, where the backend can read more cheaply then
    // (it knows where the write went).
    virtual bool read_back(GammaRamp& out) { return get_ramp(out); }
    virtual GammaRamp as_read_back(const GammaRamp& sent) { return sent; }
    virtual std::uint16_t read_back_tolerance() const { return 0; }

    // Where the display was last shown, also once it is dark: a display switched off keeps the
    // ramp it had on the place it last used (X11: its last CRTC), and shows it again when it is
    // lit there. Read and written there so that a display that went dark after a change can get
    // its start ramp back. Where a dark display has no such place (GDI), the same as
    // get_ramp/set_ramp.
    virtual bool get_last_place_ramp(GammaRamp& out) { return get_ramp(out); }
    virtual RampResult set_last_place_ramp(const GammaRamp& ramp) { return set_ramp(ramp); }

private:
    std::optional<RampResult> sent_answer_;
};

// A hotkey message taken from the registering thread's queue (PeekMessageW).
struct HotkeyMessage {
    std::uint32_t message = 0;  // WM_HOTKEY (786) for a hotkey press
    std::uintptr_t wparam = 0;  // the registration id for a hotkey press
};
// Reported by peek_message when the registrar found its keyboard hook gone (the system removes
// a hook that misses its time limit, without a word) and installed it again.
inline constexpr std::uint32_t KEYBOARD_HOOK_REINSTALLED = 0x8000 + 0x4C;  // WM_APP + 0x4C
// Reported by peek_message once the key of a press that follow_release was asked about has gone
// up; wparam: the registration's id.
inline constexpr std::uint32_t HOTKEY_RELEASED = 0x8000 + 0x4D;  // WM_APP + 0x4D

// What became of a hotkey registration.
enum class HotkeyResult : std::uint8_t {
    Registered,
    HeldElsewhere,      // another program holds the combination
    NoSuchKey,          // the key cannot be had on this keyboard
    AlreadyRegistered,  // this program already holds the combination, or the id
    Other,              // refused for another reason (no connection to the system, ...)
};

// Ends a registrar's wait_message from any thread, for the hotkey service's commands and its
// stop (Windows: SetEvent on an auto-reset event; X11: a write to an eventfd). A signal given
// while nobody waits ends the next wait at once, so none is lost between a look and a wait. The
// handle stays usable after its registrar is gone (signalling then does nothing useful).
class WakeSignal {
public:
    virtual ~WakeSignal() = default;
    virtual void signal() = 0;
};

// System-wide hotkey registrations. Created on, owned by and used only from the hotkey service
// thread: presses of a registration are delivered to the thread that registered it. Only the
// WakeSignal it hands out crosses to other threads.
class HotkeyRegistrar {
public:
    virtual ~HotkeyRegistrar() = default;
    // RegisterHotKey(no window, id, modifiers, vk): Registered, or why it was refused.
    virtual HotkeyResult register_hotkey(int id, std::uint32_t modifiers, std::uint32_t vk) = 0;
    // UnregisterHotKey(no window, id).
    virtual bool unregister_hotkey(int id) = 0;
    // PeekMessageW(PM_REMOVE) on this thread's queue; never blocks. False when none is waiting.
    virtual bool peek_message(HotkeyMessage& out) = 0;
    // TranslateMessage + DispatchMessageW.
    virtual void dispatch_message(const HotkeyMessage& msg) = 0;
    // Blocks until a message may be waiting for peek_message, the wake signal was given, or the
    // timeout (none: no limit) has passed; false on the timeout. It may return early with nothing
    // to take; it never sleeps while a message is already waiting. Windows: MsgWaitForMultipleObjectsEx
    // on the wake event with QS_ALLINPUT and MWMO_INPUTAVAILABLE; X11: poll() on the connection's
    // descriptor and the wake eventfd, after taking what the connection has already read.
    virtual bool wait_message(std::optional<std::chrono::milliseconds> timeout) = 0;
    // The signal that ends wait_message; the same handle every time, safe to keep and to use
    // from any thread.
    virtual std::shared_ptr<WakeSignal> wake_signal() = 0;
    // Also watch every key press through a global keyboard hook, for presses of the registered
    // combinations that the system does not deliver as hotkeys (a full-screen game that reads raw
    // input with RIDEV_NOHOTKEYS keeps WM_HOTKEY away while it has the focus). Such a press then
    // comes out of peek_message as WM_HOTKEY with its registration's id, once per press (once per
    // hold with MOD_NOREPEAT), and never in addition to the system's own WM_HOTKEY for it. The
    // key still reaches the program that has the focus. Asked for at most once, on the service
    // thread, right after the registrar is made, and only when the user turned it on (some
    // anti-cheat software takes a global keyboard hook for a cheat); a registrar starts without.
    // Windows: WH_KEYBOARD_LL on this thread, removed with the registrar. True when the hook is in
    // place; false when it could not be installed, or where the system has no such hook to
    // install (X11, whose fallback for grabbed keyboards needs none and is always on). On
    // Windows the hook's thread runs above normal priority, and a watchdog installs the hook
    // again when keys reach the system but no longer the hook, reporting that through
    // peek_message as KEYBOARD_HOOK_REINSTALLED.
    virtual bool install_keyboard_hook() = 0;
    // Right after peek_message gave a press of this registration: report, once, when its key
    // goes up (HOTKEY_RELEASED), however long it is held and whatever the keyboard's autorepeat
    // sends meanwhile. False where the registrar cannot tell: the caller then takes the press as
    // released at once. X11: the grab's KeyRelease (or the raw one under another client's grab);
    // Windows, which has no release for a hotkey: GetAsyncKeyState of the key while it is held,
    // wait_message waking every few milliseconds for the look.
    virtual bool follow_release(int id) {
        (void)id;
        return false;
    }
};

// The named single-instance lock, held until destroyed or until the process ends.
class InstanceLock {
public:
    virtual ~InstanceLock() = default;
    // Called (on a background thread) when a second instance asks this one to show itself.
    // Backends without such a channel never call it.
    virtual void set_activation_handler(std::function<void()> handler) = 0;
    // Called (on a background thread) with each request a later start sends over the same
    // channel (instance_requests.h), no longer than MAX_INSTANCE_REQUEST; its result is the
    // answer sent back. Null: requests go unanswered. Backends without a channel never call it.
    virtual void set_request_handler(std::function<std::string(const std::string& request)> handler) {
        (void)handler;
    }
};

// What became of an attempt to take a lock.
enum class LockResult : std::uint8_t {
    Acquired,
    HeldElsewhere,  // another instance holds it
    Unavailable,    // no lock can be made at all (reason says why)
};
struct LockAttempt {
    std::unique_ptr<InstanceLock> lock;  // set when Acquired; held until destroyed
    LockResult result = LockResult::Unavailable;
    std::string reason;  // for Unavailable: the system's words
};

// A top-level window as a title search sees it (EnumWindows).
using WindowHandle = std::uint64_t;
struct TopLevelWindow {
    WindowHandle handle = 0;
    bool visible = false;  // IsWindowVisible
    std::string title;     // GetWindowTextW, UTF-8
};

// An RGBA picture, 8 bits per channel, rows top to bottom, not premultiplied.
struct TrayImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;  // width * height * 4
};

// One entry of the tray icon's menu: a command, a check item (checked set), or a submenu
// (submenu not empty). An entry with neither an action nor a submenu is shown greyed.
struct TrayMenuItem {
    std::string text;
    bool is_default = false;        // what a click on the icon itself runs
    std::function<void()> action;   // called on the tray thread
    std::optional<bool> checked{};  // a check item, and whether it is checked
    std::vector<TrayMenuItem> submenu{};
};

// Where a tray icon asks for its menu or its tooltip, in screen pixels: the pointer, and the
// icon's own rectangle (width and height 0 where the backend cannot tell), beside which they
// open.
struct TrayPoint {
    int x = 0;
    int y = 0;
    int icon_x = 0;
    int icon_y = 0;
    int icon_width = 0;
    int icon_height = 0;
};

// Everything a tray icon is made of. The hooks are called on the tray thread. Where the system
// draws the menu and the tooltip itself (the notification area of Windows), show_menu,
// show_tooltip and hide_tooltip are never called; where it does not (an XEmbed tray), the
// caller's toolkit draws them, at screen coordinates.
struct TrayIconSetup {
    std::string identifier;
    std::string tooltip;
    TrayImage image;  // scaled by the backend to the size the tray gives
    std::vector<TrayMenuItem> menu;
    // Where the system draws the menu: the menu as it is now, asked for on the tray thread each
    // time the menu opens (menu stands in when this is not set or gives nothing).
    std::function<std::vector<TrayMenuItem>()> menu_now;
    std::function<void(const TrayPoint& at)> show_menu;
    std::function<void(const TrayPoint& at)> show_tooltip;
    std::function<void()> hide_tooltip;
    // The tray went away (false: the panel ended or crashed) or a new one took the icon (true).
    std::function<void(bool present)> tray_presence;
};

// A running tray icon. run() is the icon's loop, on a thread of the caller's; stop() may be
// called from any thread, also before run() started, and makes run() return soon.
class TrayIcon {
public:
    virtual ~TrayIcon() = default;
    virtual void run() = 0;
    virtual void stop() = 0;
    // True while a tray shows the icon.
    virtual bool docked() const = 0;
};

// One monitor's place on the desktop, in screen pixels.
struct MonitorRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool primary = false;
    // The part of it that task bars and panels leave to windows: the whole monitor unless the
    // system says otherwise.
    int work_x = x;
    int work_y = y;
    int work_width = width;
    int work_height = height;
    // The display it shows (DisplayDevice::device_name), where the system tells; else empty.
    std::string device_name{};
};

// What window placement needs to know of the desktop.
struct DesktopLayout {
    std::vector<MonitorRect> monitors;           // empty when the system cannot tell
    std::optional<std::pair<int, int>> pointer;  // the pointer's position, if known
};

// What a display watch saw happen.
enum class DisplayEvent : std::uint8_t {
    Configuration,  // displays connected, disconnected, lit or dark; a mode or CRTC changed
    Resumed,        // the system woke from sleep (ramps are often reset then)
    Unlocked,       // the session was unlocked or connected again (the same)
};

// Watches for display events while it exists. Its handler runs on a thread of the watch's own:
// post the work on, do nothing slow there. Destroying the watch stops it; the handler is never
// called after that.
class DisplayWatch {
public:
    virtual ~DisplayWatch() = default;
};

// A top-level window as the foreground watch sees it: whose program it is and where it lies.
struct ForegroundWindow {
    // What kind of window took the foreground. Only a Program window can be a bound game; the
    // others never count as leaving one.
    enum class Kind : std::uint8_t {
        Program,  // an ordinary window of some program
        Shell,    // the desktop, a task bar or panel, the shell's own windows
        Own,      // a window of this very process
        Nobody,   // no window has the foreground (between two, or on an empty desktop)
    };
    Kind kind = Kind::Nobody;
    WindowHandle window = 0;
    std::uint32_t pid = 0;
    // The program's full path (X11: /proc/<pid>/exe; Windows: QueryFullProcessImageNameW); empty
    // where the system refuses it.
    std::string executable;
    // The program's file name where the path was refused (Windows: a process snapshot); empty
    // when executable is known.
    std::string process_name;
    // Its command line, word by word (X11: /proc/<pid>/cmdline); empty where unknown. A program
    // run by Wine names its .exe here.
    std::vector<std::string> command_line;
    // WM_CLASS (X11 only): instance and class.
    std::string class_instance;
    std::string class_name;
    std::string title;
    // The display (a device name of enumeration) that holds most of the window; empty when it
    // lies on none.
    std::string monitor;
};

// Watches which window has the foreground while it exists, driven by the system's events (no
// polling). Its handlers run on a thread of the watch's own: post the work on. Destroying the
// watch stops it; no handler is called after that.
class ForegroundWatch {
public:
    virtual ~ForegroundWatch() = default;
};
struct ForegroundHandlers {
    // Another window took the foreground (also a first report of the one that has it at start).
    std::function<void(const ForegroundWindow&)> changed;
    // The window reported last by `changed` was closed or hidden.
    std::function<void(WindowHandle)> closed;
    // The system does not tell which window has the foreground (X11: no window manager that
    // sets _NET_ACTIVE_WINDOW); said at most once per watch.
    std::function<void()> unfollowable;
};

class Platform {
public:
    virtual ~Platform() = default;

    // Declare the process DPI-aware; never fails (a no-op where it means nothing).
    virtual void set_dpi_aware() = 0;
    // Before the toolkit loads its first font: lets the program's font families (Windows ones)
    // resolve to the system's closest faces. Never fails; a no-op where the families exist.
    virtual void prepare_fonts() = 0;

    // EnumDisplayDevicesW(nullptr, index, ...): false once index is past the last device.
    virtual bool enum_display_device(std::uint32_t index, DisplayDevice& out) = 0;
    // CreateDCW(device_name): nullptr when it cannot be created.
    virtual std::unique_ptr<GammaDevice> open_gamma_device(const std::string& device_name) = 0;
    // Whether ramps written through open_gamma_device's devices reach the screen. Asked at start
    // and whenever a display is opened: a backend that has to ask the system keeps the answer.
    virtual GammaSupport gamma_support() { return GammaSupport::Honoured; }
    // The pipeline the display's picture goes through now (asked whenever a display is opened and
    // at every look at the display list, since the user turns HDR on and off while the program
    // runs). Standard where the system has no other (X11) or cannot tell.
    virtual ColorPipeline color_pipeline(const std::string& device_name) {
        (void)device_name;
        return ColorPipeline::Standard;
    }
    // Whether the system keeps ramps near the neutral one (asked whenever a display is opened and
    // before the limit is offered to be lifted).
    virtual GammaLimit gamma_limit() { return GammaLimit::Unlimited; }
    // Lifts that limit for good: the program itself, started elevated for this one write (the
    // system's elevation prompt), writes the registry value. Waits for it. Where no limit can be
    // lifted, Failed.
    virtual GammaLimitLift lift_gamma_limit() {
        return {GammaLimitLift::Outcome::Failed, "此系统没有这项限制"};
    }

    // Watches for display events (X11: RandR's notifications; Windows: WM_DISPLAYCHANGE,
    // device arrival and removal, resume, session unlock). Null where the system tells nothing:
    // the caller then looks by itself now and then. No event says that another program wrote a
    // ramp: that only a look at the ramp tells.
    virtual std::unique_ptr<DisplayWatch> watch_displays(std::function<void(DisplayEvent)> on_event) {
        (void)on_event;
        return nullptr;
    }

    // Watches the foreground window (X11: PropertyNotify of _NET_ACTIVE_WINDOW on every root;
    // Windows: an out-of-context EVENT_SYSTEM_FOREGROUND hook; nothing goes into any process).
    // Null where the system offers no such watch.
    virtual std::unique_ptr<ForegroundWatch> watch_foreground(ForegroundHandlers handlers) {
        (void)handlers;
        return nullptr;
    }
    // The programs' visible top-level windows now, as the foreground watch would describe each;
    // this process's own windows left out.
    virtual std::vector<ForegroundWindow> program_windows() { return {}; }

    // Called on the hotkey service thread; the registrar lives and dies there.
    virtual std::unique_ptr<HotkeyRegistrar> create_hotkey_registrar() = 0;

    // CreateMutexW(name): the lock, or whether another instance holds it or none can be made.
    // One per user: where it lives never depends on the process's environment.
    virtual LockAttempt acquire_instance_lock(const std::string& name) = 0;
    // Locks the folder that holds config.json, so that two instances (of one user, or of two,
    // such as a run under sudo) never share one file. Held until destroyed.
    virtual LockAttempt lock_config_folder(const std::filesystem::path& folder) = 0;
    // Ask the instance holding the lock `name` to show its window over a private channel.
    // False when there is no such channel or nobody answered.
    virtual bool request_activation(const std::string& name) = 0;
    // FindWindowW(nullptr, title): exact title match.
    virtual std::optional<WindowHandle> find_window(const std::string& exact_title) = 0;
    // EnumWindows: calls visit for each top-level window until it returns false.
    virtual void enum_windows(const std::function<bool(const TopLevelWindow&)>& visit) = 0;
    // ShowWindow(SW_RESTORE), SetForegroundWindow, BringWindowToTop; results ignored.
    virtual void restore_window(WindowHandle window) = 0;

    // Open an address in the default browser; not waited for, outcome ignored.
    virtual void open_url(const std::string& url) = 0;

    // A tray icon, not yet running; nullptr when the system has no tray to put it in.
    virtual std::unique_ptr<TrayIcon> create_tray_icon(TrayIconSetup setup) = 0;

    // The monitors of the desktop and the pointer, for placing a window on one monitor.
    virtual DesktopLayout desktop_layout() = 0;
};

// The backend of the system this binary was built for.
std::unique_ptr<Platform> make_native_platform();

// Full path of the running executable (/proc/self/exe, GetModuleFileNameW).
std::filesystem::path executable_path();

}  // namespace lumivane::platform

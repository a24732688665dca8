// Displays as EnumDisplayDevicesW lists them, and a device context per display for its gamma
// ramp (CreateDCW, Get/SetDeviceGammaRamp, DeleteDC).

#include "platform/win32/windows_port.h"

#include <cwchar>

#include "platform/win32/win32_backend.h"

namespace lumivane::platform::win32 {
namespace {

// A text field of a system record: up to its first NUL, never past the field.
template <std::size_t N>
std::string field_text(const wchar_t (&field)[N]) {
    return narrow(field, wcsnlen(field, N));
}

// Whether the display is still listed as in use; a ramp it refuses then means the display
// itself went away (unplugged, switched off, detached from the desktop).
bool display_still_active(const std::wstring& device_name) {
    DISPLAY_DEVICEW dd{};
    dd.cb = sizeof dd;
    for (DWORD i = 0; EnumDisplayDevicesW(nullptr, i, &dd, 0); ++i) {
        if (device_name == std::wstring(dd.DeviceName, wcsnlen(dd.DeviceName, std::size(dd.DeviceName)))) {
            return (dd.StateFlags & DISPLAY_DEVICE_ACTIVE) != 0;
        }
        dd.cb = sizeof dd;
    }
    return false;
}

// How far a ramp read back with GetDeviceGammaRamp may stray from the one written and still count
// as the one in force, per entry, in units of 65535. Drivers keep the ramp at their hardware's
// precision (8 to 10 bits: up to 255 units off), and wine, whose gamma goes through XF86VidMode,
// reads back about 1 % off (up to some 660 units). 1024 (1/64 of the range) covers both with room
// to spare; a ramp that the system clamped, or left as it was, differs from ours by more than
// that somewhere, except after the smallest slider steps, which then count as taken.
constexpr std::uint16_t GDI_READ_BACK_TOLERANCE = 1024;

class GdiGammaDevice final : public GammaDevice {
public:
    GdiGammaDevice(std::wstring device_name, HDC hdc) : device_name_(std::move(device_name)), hdc_(hdc) {}
    ~GdiGammaDevice() override { DeleteDC(hdc_); }
    GdiGammaDevice(const GdiGammaDevice&) = delete;
    GdiGammaDevice& operator=(const GdiGammaDevice&) = delete;

    // Some drivers fail the first ramp call after a mode change or on a fresh context and take
    // the same call a moment later: each call is tried twice.
    bool get_ramp(GammaRamp& out) override {
        GammaRamp ramp;
        if (!GetDeviceGammaRamp(hdc_, &ramp) && !GetDeviceGammaRamp(hdc_, &ramp)) return false;
        out = ramp;
        return true;
    }

    RampResult set_ramp(const GammaRamp& ramp) override {
        // The system takes a non-const pointer but only reads the ramp.
        GammaRamp copy = ramp;
        if (SetDeviceGammaRamp(hdc_, &copy) || SetDeviceGammaRamp(hdc_, &copy)) return RampResult::Applied;
        // The call gives no reason. A display that is still there refused this ramp (Windows
        // refuses ramps that stray too far from the identity); otherwise the display is gone.
        return display_still_active(device_name_) ? RampResult::Rejected : RampResult::DeviceGone;
    }

    std::uint16_t read_back_tolerance() const override { return GDI_READ_BACK_TOLERANCE; }

private:
    std::wstring device_name_;
    HDC hdc_;
};

}  // namespace

bool enum_display_device(std::uint32_t index, DisplayDevice& out) {
    DISPLAY_DEVICEW dd{};
    dd.cb = sizeof dd;
    // A null device name lists the adapters' display devices (\\.\DISPLAY1, ...).
    if (!EnumDisplayDevicesW(nullptr, index, &dd, 0)) return false;
    out.device_name = field_text(dd.DeviceName);
    out.display_name = field_text(dd.DeviceString);
    out.active = (dd.StateFlags & DISPLAY_DEVICE_ACTIVE) != 0;
    // Two monitors on one graphics card share the adapter's description; the monitor attached
    // to the display device has a name of its own.
    DISPLAY_DEVICEW monitor{};
    monitor.cb = sizeof monitor;
    out.monitor_name =
        EnumDisplayDevicesW(dd.DeviceName, 0, &monitor, 0) ? field_text(monitor.DeviceString) : std::string();
    return true;
}

std::unique_ptr<GammaDevice> open_gamma_device(const std::string& device_name) {
    std::wstring name = widen(device_name);
    // The device name as the driver name, nothing else: a context on that display.
    HDC hdc = CreateDCW(name.c_str(), nullptr, nullptr, nullptr);
    if (!hdc) return nullptr;
    return std::make_unique<GdiGammaDevice>(std::move(name), hdc);
}

}  // namespace lumivane::platform::win32

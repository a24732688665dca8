// Displays as EnumDisplayDevicesW lists them, and a device context per display for its gamma
// ramp (CreateDCW, Get/SetDeviceGammaRamp, DeleteDC). The monitor's own name comes from the
// display configuration (its EDID name, DISPLAYCONFIG_DEVICE_INFO_GET_TARGET_NAME), and so does
// its identity.

#include "platform/win32/windows_port.h"

#include <cwchar>
#include <vector>

#include "platform/monitor_identity.h"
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

// What the display configuration says of the monitor that the active path from this display
// device (\\.\DISPLAYn) leads to: its friendly name (its EDID name, "DELL U2720Q") and its
// identity (the EDID ids, the connector and the monitor's device path), where the path is there.
struct TargetFacts {
    std::string friendly_name;
    MonitorIdentity identity;
};

TargetFacts monitor_target(const std::wstring& device_name) {
    for (int attempt = 0; attempt < 3; ++attempt) {
        UINT32 path_count = 0, mode_count = 0;
        if (GetDisplayConfigBufferSizes(QDC_ONLY_ACTIVE_PATHS, &path_count, &mode_count) != ERROR_SUCCESS)
            return {};
        std::vector<DISPLAYCONFIG_PATH_INFO> paths(path_count);
        std::vector<DISPLAYCONFIG_MODE_INFO> modes(mode_count);
        const LONG result = QueryDisplayConfig(QDC_ONLY_ACTIVE_PATHS, &path_count, paths.data(), &mode_count,
                                               modes.data(), nullptr);
        // The configuration changed between the two calls: asked again.
        if (result == ERROR_INSUFFICIENT_BUFFER) continue;
        if (result != ERROR_SUCCESS) return {};
        paths.resize(path_count);
        TargetFacts facts;
        for (const DISPLAYCONFIG_PATH_INFO& path : paths) {
            DISPLAYCONFIG_SOURCE_DEVICE_NAME source{};
            source.header.type = DISPLAYCONFIG_DEVICE_INFO_GET_SOURCE_NAME;
            source.header.size = sizeof source;
            source.header.adapterId = path.sourceInfo.adapterId;
            source.header.id = path.sourceInfo.id;
            if (DisplayConfigGetDeviceInfo(&source.header) != ERROR_SUCCESS) continue;
            const std::size_t n = wcsnlen(source.viewGdiDeviceName, std::size(source.viewGdiDeviceName));
            if (device_name != std::wstring(source.viewGdiDeviceName, n)) continue;
            DISPLAYCONFIG_TARGET_DEVICE_NAME target{};
            target.header.type = DISPLAYCONFIG_DEVICE_INFO_GET_TARGET_NAME;
            target.header.size = sizeof target;
            target.header.adapterId = path.targetInfo.adapterId;
            target.header.id = path.targetInfo.id;
            if (DisplayConfigGetDeviceInfo(&target.header) != ERROR_SUCCESS) continue;
            // A clone's first monitor with a name speaks for the display, and its first monitor
            // with an identity is the one it is remembered by.
            if (facts.friendly_name.empty())
                facts.friendly_name = field_text(target.monitorFriendlyDeviceName);
            if (facts.identity.empty()) {
                MonitorIdentity id;
                if (target.flags.edidIdsValid) {
                    // The id is the EDID's two bytes read as a little-endian number.
                    const auto packed = static_cast<std::uint16_t>(target.edidManufactureId);
                    id.vendor = edid_vendor(static_cast<std::uint16_t>((packed >> 8) | (packed << 8)));
                    id.product = static_cast<std::uint16_t>(target.edidProductCodeId);
                }
                id.connector = target.connectorInstance;
                id.device_path = field_text(target.monitorDevicePath);
                if (!id.vendor.empty() || !id.device_path.empty()) facts.identity = std::move(id);
            }
            if (!facts.friendly_name.empty() && !facts.identity.empty()) break;
        }
        return facts;
    }
    return {};
}

}  // namespace

std::string monitor_display_name(const std::string& friendly_name, const std::string& device_string) {
    // The description ("通用即插即用监视器", "Generic PnP Monitor") reads alike for every monitor
    // of one driver: only where the monitor gives no name of its own.
    return friendly_name.empty() ? device_string : friendly_name;
}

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
    const std::string description =
        EnumDisplayDevicesW(dd.DeviceName, 0, &monitor, 0) ? field_text(monitor.DeviceString) : std::string();
    const TargetFacts target =
        out.active
            ? monitor_target(std::wstring(dd.DeviceName, wcsnlen(dd.DeviceName, std::size(dd.DeviceName))))
            : TargetFacts{};
    out.monitor_name = monitor_display_name(target.friendly_name, description);
    out.identity = target.identity;
    return true;
}

std::unique_ptr<GammaDevice> open_gamma_device(const std::string& device_name) {
    std::wstring name = widen(device_name);
    // The display's name as both the driver and the device, as CreateDC asks: a NULL device would
    // mean the primary display.
    HDC hdc = CreateDCW(name.c_str(), name.c_str(), nullptr, nullptr);
    if (!hdc) return nullptr;
    return std::make_unique<GdiGammaDevice>(std::move(name), hdc);
}

}  // namespace lumivane::platform::win32

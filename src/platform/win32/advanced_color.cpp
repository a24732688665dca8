// The display configuration's colour answers (the decision is platform/advanced_color.cpp).

#include "platform/win32/windows_port.h"

#include <memory>
#include <vector>

#include "platform/advanced_color.h"
#include "platform/win32/win32_backend.h"

namespace lumivane::platform::win32 {

namespace {

// Windows 11 24H2's newer colour answer, which this toolchain's headers do not have yet, laid
// out as DISPLAYCONFIG_GET_ADVANCED_COLOR_INFO_2 is documented.
constexpr auto GET_ADVANCED_COLOR_INFO_2 = static_cast<DISPLAYCONFIG_DEVICE_INFO_TYPE>(15);
struct AdvancedColorInfo2 {
    DISPLAYCONFIG_DEVICE_INFO_HEADER header;
    union {
        struct {
            UINT32 advancedColorSupported : 1;
            UINT32 advancedColorActive : 1;
            UINT32 reserved1 : 1;
            UINT32 advancedColorLimitedByPolicy : 1;
            UINT32 highDynamicRangeSupported : 1;
            UINT32 highDynamicRangeUserEnabled : 1;
            UINT32 wideColorSupported : 1;
            UINT32 wideColorUserEnabled : 1;
            UINT32 reserved : 24;
        } bits;
        UINT32 value;
    };
    DISPLAYCONFIG_COLOR_ENCODING colorEncoding;
    UINT32 bitsPerColorChannel;
    UINT32 activeColorMode;  // DISPLAYCONFIG_ADVANCED_COLOR_MODE: SDR 0, WCG 1, HDR 2
};
// The struct's size is sent in the request header, so it must match the record the system fills:
// four 32-bit fields after the header (flags, encoding, bits, mode) make the 16 bytes, with no
// padding.
static_assert(sizeof(AdvancedColorInfo2) == sizeof(DISPLAYCONFIG_DEVICE_INFO_HEADER) + 16);

// active_paths must run first: it fills paths_, and the two colour queries take an index into that
// list. Until then each index is out of range and they answer nullopt.
class DisplayConfigQueries final : public ColorQueries {
public:
    // Name i belongs to paths_[i], so a failed name still takes its place in the list. Gives
    // nullopt when a call fails or the buffers were too small three times running.
    std::optional<std::vector<std::string>> active_paths() override {
        // The configuration can change between the size and the query: ask again then.
        for (int attempt = 0; attempt < 3; ++attempt) {
            UINT32 path_count = 0;
            UINT32 mode_count = 0;
            if (GetDisplayConfigBufferSizes(QDC_ONLY_ACTIVE_PATHS, &path_count, &mode_count) != ERROR_SUCCESS)
                return std::nullopt;
            paths_.assign(path_count, DISPLAYCONFIG_PATH_INFO{});
            std::vector<DISPLAYCONFIG_MODE_INFO> modes(mode_count);
            const LONG status = QueryDisplayConfig(QDC_ONLY_ACTIVE_PATHS, &path_count, paths_.data(),
                                                   &mode_count, modes.data(), nullptr);
            if (status == ERROR_INSUFFICIENT_BUFFER) continue;
            if (status != ERROR_SUCCESS) return std::nullopt;
            // The query may return fewer paths than the buffer holds: with room for 3 and 2
            // returned, the blank third entry is dropped here, before it could get a name or be
            // asked for its colour.
            paths_.resize(path_count);
            std::vector<std::string> names;
            for (const DISPLAYCONFIG_PATH_INFO& path : paths_) {
                DISPLAYCONFIG_SOURCE_DEVICE_NAME source{};
                source.header.type = DISPLAYCONFIG_DEVICE_INFO_GET_SOURCE_NAME;
                source.header.size = sizeof source;
                source.header.adapterId = path.sourceInfo.adapterId;
                source.header.id = path.sourceInfo.id;
                // A path whose source has no name shows no display of ours: an empty name matches none.
                names.push_back(
                    DisplayConfigGetDeviceInfo(&source.header) == ERROR_SUCCESS
                        ? narrow(source.viewGdiDeviceName, wcsnlen(source.viewGdiDeviceName, CCHDEVICENAME))
                        : std::string());
            }
            return names;
        }
        return std::nullopt;
    }

    // Gives nullopt for an index out of range or when the system does not answer this request, as
    // a Windows older than the record does. The mode number is cast unchecked, so ActiveColorMode
    // depends on the numbering noted at activeColorMode.
    std::optional<ActiveColorMode> color_mode(std::size_t path) override {
        AdvancedColorInfo2 info{};
        if (!ask(path, GET_ADVANCED_COLOR_INFO_2, info.header, sizeof info)) return std::nullopt;
        return static_cast<ActiveColorMode>(info.activeColorMode);
    }

    std::optional<LegacyAdvancedColor> legacy_color(std::size_t path) override {
        DISPLAYCONFIG_GET_ADVANCED_COLOR_INFO info{};
        if (!ask(path, DISPLAYCONFIG_DEVICE_INFO_GET_ADVANCED_COLOR_INFO, info.header, sizeof info))
            return std::nullopt;
        // The initialisers go by position: their order must follow the members of
        // LegacyAdvancedColor.
        return LegacyAdvancedColor{info.advancedColorEnabled != 0, info.wideColorEnforced != 0,
                                   info.advancedColorForceDisabled != 0};
    }

private:
    // The colour answers are the target's (the monitor's), not the source's.
    bool ask(std::size_t path, DISPLAYCONFIG_DEVICE_INFO_TYPE type, DISPLAYCONFIG_DEVICE_INFO_HEADER& header,
             std::size_t size) {
        if (path >= paths_.size()) return false;
        // The header is the first member of the caller's record, and the system writes its answer
        // behind it. The size must therefore be that of the whole record, not of the header.
        header.type = type;
        header.size = static_cast<UINT32>(size);
        // A target id is unique only within its adapter, so both come from the same path.
        header.adapterId = paths_[path].targetInfo.adapterId;
        header.id = paths_[path].targetInfo.id;
        return DisplayConfigGetDeviceInfo(&header) == ERROR_SUCCESS;
    }

    // Replaced by each active_paths call, which makes indices from an earlier call stale.
    std::vector<DISPLAYCONFIG_PATH_INFO> paths_;
};

}  // namespace

std::unique_ptr<ColorQueries> make_color_queries() { return std::make_unique<DisplayConfigQueries>(); }

ColorPipeline color_pipeline(const std::string& device_name) {
    // A new object for each call, so the paths are read afresh and no index outlives a
    // configuration change between calls.
    DisplayConfigQueries queries;
    return display_pipeline(queries, device_name);
}

}  // namespace lumivane::platform::win32

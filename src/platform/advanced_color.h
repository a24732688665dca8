#pragma once

// Which colour pipeline a display is in, from the system's display configuration: the decision
// on its own, over the two queries it needs, so that it runs against a fake of them anywhere.
// Windows: QueryDisplayConfig(QDC_ONLY_ACTIVE_PATHS) lists the paths, each mapped to its
// \\.\DISPLAYn by DISPLAYCONFIG_DEVICE_INFO_GET_SOURCE_NAME; DisplayConfigGetDeviceInfo with
// GET_ADVANCED_COLOR_INFO_2 (Windows 11 24H2) tells SDR, WCG or HDR, older builds refuse it and
// answer GET_ADVANCED_COLOR_INFO instead.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace lumivane::platform {

// DISPLAYCONFIG_ADVANCED_COLOR_MODE: activeColorMode of the newer answer.
enum class ActiveColorMode : unsigned { Sdr = 0, Wcg = 1, Hdr = 2 };

// The older answer's bits (DISPLAYCONFIG_GET_ADVANCED_COLOR_INFO).
struct LegacyAdvancedColor {
    bool enabled = false;         // advancedColorEnabled: HDR, or wide colour on SDR
    bool wide_enforced = false;   // wideColorEnforced: the display is SDR, wide colour forced on
    bool force_disabled = false;  // advancedColorForceDisabled
};

// The display configuration, as the decision asks it.
class ColorQueries {
public:
    virtual ~ColorQueries() = default;
    // The source device name (\\.\DISPLAYn) of each active path, in the system's order; none when
    // the configuration cannot be read. A path is named by its position in this list.
    virtual std::optional<std::vector<std::string>> active_paths() = 0;
    // GET_ADVANCED_COLOR_INFO_2 of path `path`; none when the system refuses it.
    virtual std::optional<ActiveColorMode> color_mode(std::size_t path) = 0;
    // GET_ADVANCED_COLOR_INFO of path `path`; none when the system refuses that too.
    virtual std::optional<LegacyAdvancedColor> legacy_color(std::size_t path) = 0;
};

// The pipeline of one path's answers: the newer one where there is one, else the older.
ColorPipeline path_pipeline(std::optional<ActiveColorMode> mode, std::optional<LegacyAdvancedColor> legacy);

// The pipeline of the display `device_name` (compared without regard to case, as Windows names
// are): Standard where no active path shows it or nothing can be read (a ramp then reaches the
// screen as far as anyone can tell). A source shown on several targets (duplicated displays)
// shares one ramp: the farthest from Standard of its targets.
ColorPipeline display_pipeline(ColorQueries& queries, const std::string& device_name);

}  // namespace lumivane::platform

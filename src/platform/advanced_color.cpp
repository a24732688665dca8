#include "platform/advanced_color.h"

#include <algorithm>
#include <cctype>

namespace lumivane::platform {

namespace {

bool same_name(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

int rank(ColorPipeline pipeline) { return static_cast<int>(pipeline); }

}  // namespace

ColorPipeline path_pipeline(std::optional<ActiveColorMode> mode, std::optional<LegacyAdvancedColor> legacy) {
    if (mode) {
        switch (*mode) {
            case ActiveColorMode::Hdr:
                return ColorPipeline::Hdr;
            case ActiveColorMode::Wcg:
                return ColorPipeline::WideColor;
            case ActiveColorMode::Sdr:
                return ColorPipeline::Standard;
        }
        return ColorPipeline::Standard;  // a mode newer than this program: as the system draws SDR
    }
    // The older answer sets "enabled" for HDR and for wide colour on SDR alike; only "enforced"
    // tells the second apart.
    if (!legacy || !legacy->enabled || legacy->force_disabled) return ColorPipeline::Standard;
    return legacy->wide_enforced ? ColorPipeline::WideColor : ColorPipeline::Hdr;
}

ColorPipeline display_pipeline(ColorQueries& queries, const std::string& device_name) {
    if (device_name.empty()) return ColorPipeline::Standard;  // a path without a source name is nobody's
    const std::optional<std::vector<std::string>> paths = queries.active_paths();
    if (!paths) return ColorPipeline::Standard;
    ColorPipeline found = ColorPipeline::Standard;
    for (std::size_t i = 0; i < paths->size(); ++i) {
        if (!same_name((*paths)[i], device_name)) continue;
        const std::optional<ActiveColorMode> mode = queries.color_mode(i);
        const ColorPipeline here = path_pipeline(mode, mode ? std::nullopt : queries.legacy_color(i));
        if (rank(here) > rank(found)) found = here;
    }
    return found;
}

}  // namespace lumivane::platform

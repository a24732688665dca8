// Fonts on Linux: the program names Windows families. Where one is missing, fontconfig picks a
// stand-in by the process's language, and for Chinese text outside a Chinese locale that is the
// Japanese face of Noto Sans CJK, whose glyph forms differ. The Chinese family is pointed at the
// Simplified Chinese face instead.

#include <fontconfig/fontconfig.h>

#include "platform/x11/x11_backend.h"

namespace lumivane::platform::x11 {

void prefer_local_fonts() {
    static constexpr char RULES[] = R"(<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "urn:fontconfig:fonts.dtd">
<fontconfig>
  <alias binding="same">
    <family>Microsoft YaHei UI</family>
    <prefer><family>Noto Sans CJK SC</family><family>Noto Sans SC</family></prefer>
  </alias>
</fontconfig>
)";
    if (!FcInit()) return;
    FcConfigParseAndLoadFromMemory(FcConfigGetCurrent(), reinterpret_cast<const FcChar8*>(RULES), FcFalse);
}

}  // namespace lumivane::platform::x11

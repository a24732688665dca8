// Fonts on Linux: the program names Windows families. Where one is missing, fontconfig picks a
// stand-in by the process's language, and for Chinese text outside a Chinese locale that is the
// Japanese face of Noto Sans CJK, whose glyph forms differ. The Chinese family is pointed at the
// Simplified Chinese face instead. The same goes for Chinese text in the fixed-width family (the
// hotkey list names the profiles): its stand-in has no Chinese, and the text fell back to the
// Japanese face, which also cost a second face of the collection, its glyph tables and a
// font's glyph index (several megabytes).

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
  <match target="pattern">
    <test name="family"><string>Consolas</string></test>
    <edit name="family" mode="append_last"><string>Noto Sans CJK SC</string><string>Noto Sans SC</string></edit>
  </match>
</fontconfig>
)";
    if (!FcInit()) return;
    FcConfigParseAndLoadFromMemory(FcConfigGetCurrent(), reinterpret_cast<const FcChar8*>(RULES), FcFalse);
}

}  // namespace lumivane::platform::x11

// The Chinese family of the program resolves to the Simplified Chinese face on Linux, whatever
// the process's language.

#include <fontconfig/fontconfig.h>
#include <gtest/gtest.h>

#include <string>

#include "platform/x11/x11_backend.h"

namespace {

std::string matched_family(const char* family, const char* lang) {
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family));
    if (lang) FcPatternAddString(pattern, FC_LANG, reinterpret_cast<const FcChar8*>(lang));
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    std::string out;
    FcChar8* name = nullptr;
    if (match && FcPatternGetString(match, FC_FAMILY, 0, &name) == FcResultMatch)
        out = reinterpret_cast<char*>(name);
    if (match) FcPatternDestroy(match);
    FcPatternDestroy(pattern);
    return out;
}

TEST(Fonts, TheChineseFamilyResolvesToTheSimplifiedChineseFace) {
    lumivane::platform::x11::prefer_local_fonts();
    // Also where the language would pick the Japanese forms of the same glyphs.
    for (const char* lang : {static_cast<const char*>(nullptr), "en", "ja"}) {
        SCOPED_TRACE(lang ? lang : "default");
        EXPECT_EQ(matched_family("Microsoft YaHei UI", lang), "Noto Sans CJK SC");
    }
    // Other families are left to fontconfig.
    EXPECT_NE(matched_family("DejaVu Sans Mono", nullptr), "Noto Sans CJK SC");
}

}  // namespace

#if defined(__SANITIZE_ADDRESS__)
// fontconfig keeps its configuration for the life of the process.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
#endif

// The Chinese family of the program resolves to the Simplified Chinese face on Linux, whatever
// the process's language.

#include <fontconfig/fontconfig.h>
#include <gtest/gtest.h>

#include <string>

#include "platform/x11/x11_backend.h"

namespace {

// A request for `family` as a program makes it, with the configuration's substitutions applied.
FcPattern* substituted_request(const char* family, const char* lang) {
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family));
    if (lang) FcPatternAddString(pattern, FC_LANG, reinterpret_cast<const FcChar8*>(lang));
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    return pattern;
}

std::string matched_family(const char* family, const char* lang) {
    FcPattern* pattern = substituted_request(family, lang);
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

// The family Tk draws a character in: the first of fontconfig's sorted list that has it.
std::string family_drawing(const char* family, FcChar32 character, const char* lang) {
    FcPattern* pattern = substituted_request(family, lang);
    FcResult result = FcResultNoMatch;
    FcFontSet* sorted = FcFontSort(nullptr, pattern, FcTrue, nullptr, &result);
    std::string out;
    for (int i = 0; sorted && i < sorted->nfont && out.empty(); ++i) {
        FcCharSet* chars = nullptr;
        FcChar8* name = nullptr;
        if (FcPatternGetCharSet(sorted->fonts[i], FC_CHARSET, 0, &chars) == FcResultMatch &&
            FcCharSetHasChar(chars, character) &&
            FcPatternGetString(sorted->fonts[i], FC_FAMILY, 0, &name) == FcResultMatch)
            out = reinterpret_cast<char*>(name);
    }
    if (sorted) FcFontSetDestroy(sorted);
    FcPatternDestroy(pattern);
    return out;
}

TEST(Fonts, ChineseInTheFixedWidthFamilyFallsBackToTheSimplifiedChineseFace) {
    lumivane::platform::x11::prefer_local_fonts();
    // (In a Japanese locale fontconfig itself puts a Japanese fixed-width face first, for every
    // character; that choice is left to it.)
    for (const char* lang : {static_cast<const char*>(nullptr), "en"}) {
        SCOPED_TRACE(lang ? lang : "default");
        // Digits and Latin stay in the fixed-width stand-in; a profile's Chinese name is drawn in
        // the Simplified Chinese face (U+65B9, the first character of "方案").
        const std::string latin = family_drawing("Consolas", '0', lang);
        EXPECT_FALSE(latin.empty());
        EXPECT_EQ(latin.find("CJK"), std::string::npos) << latin;
        EXPECT_EQ(family_drawing("Consolas", 0x65B9, lang), "Noto Sans CJK SC");
    }
}

}  // namespace

#if defined(__SANITIZE_ADDRESS__)
// fontconfig keeps its configuration for the life of the process.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
#endif

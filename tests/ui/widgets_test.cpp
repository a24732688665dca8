// Theme, card building blocks and the flat slider on a private Xvfb.

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "pump.h"
#include "tk/tk.h"
#include "widgets/cards.h"
#include "widgets/modern_slider.h"
#include "widgets/scale.h"
#include "widgets/theme.h"

namespace lumivane {
namespace {

// Checks the theme, the card pieces and the slider by building them in a real Tk interpreter and
// reading back options, style lookups and canvas items. The fixture makes a fresh interpreter for
// a test and gathers the errors Tcl reports in the background; TearDown fails a test that leaves
// one, so a test that provokes an error on purpose has to empty the list itself. The slider tests
// extend the same fixture: they send generated pointer and key events, then compare the stored
// value, the item coordinates and the values the callback received. The palette and value colour
// tests need no interpreter.
class Widgets : public ::testing::Test {
protected:
    void SetUp() override {
        tk = std::make_unique<tk::Interp>();
        // The handler captures this and writes to background, so the interpreter must not outlive
        // the fixture's members.
        tk->set_background_error_handler([this](const std::string& m) { background.push_back(m); });
        root = tk::Widget(*tk, ".");
    }
    void TearDown() override {
        // front() on an empty vector would be undefined, but gtest evaluates the streamed message
        // only when the check fails, which is when there is an element to show.
        EXPECT_TRUE(background.empty()) << background.front();
        // Members are destroyed in reverse order of declaration, so background would go before tk.
        // Ending the interpreter here keeps the vector alive for as long as the handler could
        // still be called.
        tk.reset();
    }

    std::unique_ptr<tk::Interp> tk;
    tk::Widget root;
    std::vector<std::string> background;
};

// ------------------------------------------------------------------------------- theme

TEST(Palette, HoldsTheTwentyFiveColoursInOrder) {
    // Compared as a vector of pairs, so the order counts as well as the colours: moving an entry
    // in the palette fails here even when each key keeps its colour.
    const std::vector<std::pair<std::string, std::string>> expected = {{"bg", "#0f1019"},
                                                                       {"card", "#1a1b2a"},
                                                                       {"card_alt", "#22232f"},
                                                                       {"input", "#15161f"},
                                                                       {"input_hover", "#1c1d28"},
                                                                       {"border", "#2a2c3a"},
                                                                       {"border_focus", "#3a3d52"},
                                                                       {"text", "#e8eaf2"},
                                                                       {"text_dim", "#8a8d9f"},
                                                                       {"text_bright", "#ffffff"},
                                                                       {"primary", "#5a8dee"},
                                                                       {"primary_hover", "#6e9bf2"},
                                                                       {"primary_dim", "#3d5fa0"},
                                                                       {"success", "#3ec97a"},
                                                                       {"success_hover", "#4ed88a"},
                                                                       {"warning", "#f59e0b"},
                                                                       {"warning_hover", "#fbaf23"},
                                                                       {"danger", "#ef4444"},
                                                                       {"danger_hover", "#f25555"},
                                                                       {"accent", "#a78bfa"},
                                                                       {"accent_hover", "#b69dfb"},
                                                                       {"slider_track", "#1f2030"},
                                                                       {"slider_fill", "#4a72c8"},
                                                                       {"titlebar", "#15161f"},
                                                                       {"titlebar_hover", "#22232f"}};
    std::vector<std::pair<std::string, std::string>> actual;
    for (const auto& e : PALETTE) actual.emplace_back(e.key, e.color);
    EXPECT_EQ(actual, expected);
    // An unknown key throws instead of giving a default colour, so a misspelt key shows up at
    // once.
    EXPECT_THROW(PALETTE.at("nope"), std::out_of_range);
    // The family has spaces yet stays one list element, while the style string is split: "bold
    // underline" becomes two elements, as a Tk font description wants them.
    EXPECT_EQ(font(FONT_UI, 9, "bold underline").to_list(),
              (std::vector<std::string>{"Microsoft YaHei UI", "9", "bold", "underline"}));
}

TEST_F(Widgets, RootDefaultsReachListsAndTheDropDownList) {
    // Has to run before the widgets below are made: Tk reads its option database when a widget is
    // created, and entries added later do not change existing widgets.
    configure_root_defaults(*tk);
    EXPECT_EQ(root.cget("-background"), palette_color("bg"));
    auto list = tk->widget(root, "listbox", "list");
    EXPECT_EQ(list.cget("-background"), palette_color("input"));
    EXPECT_EQ(list.cget("-foreground"), palette_color("text"));
    EXPECT_EQ(list.cget("-selectbackground"), palette_color("primary_dim"));
    EXPECT_EQ(list.cget("-selectforeground"), palette_color("text_bright"));
    EXPECT_EQ(list.cget("-font"), "Consolas 9");
    EXPECT_EQ(list.cget("-borderwidth"), "0");
    EXPECT_EQ(list.cget("-highlightthickness"), "1");
    EXPECT_EQ(list.cget("-highlightbackground"), palette_color("border"));
    EXPECT_EQ(list.cget("-highlightcolor"), palette_color("primary"));
    // Classic widgets that name no font take FONT_UI 9.
    auto label = tk->widget(root, "label", "l");
    // Resolves the description to a real font and asks its size, so this holds even where the
    // family is not installed; the next check compares the description itself, braced because the
    // family name has spaces.
    EXPECT_EQ(tk->call("font", "actual", label.cget("-font"), "-size").str(), "9");
    EXPECT_EQ(label.cget("-font"), "{Microsoft YaHei UI} 9");

    // The list that drops down from a themed drop-down gets its colours.
    auto combo = tk->widget(root, "ttk::combobox", "cb", "-values", tk::Obj::list({"a", "b"}));
    // Tk's own library procedure, which makes the drop-down window on the first call and returns
    // its path. The listbox inside is at .f.l, a path fixed by Tk's script and not by this
    // program.
    std::string popdown = tk->call("ttk::combobox::PopdownWindow", combo.path()).str();
    tk::Widget dropped(*tk, popdown + ".f.l");
    EXPECT_EQ(dropped.cget("-background"), palette_color("input"));
    EXPECT_EQ(dropped.cget("-foreground"), palette_color("text"));
    EXPECT_EQ(dropped.cget("-selectbackground"), palette_color("primary_dim"));
    EXPECT_EQ(dropped.cget("-selectforeground"), palette_color("text_bright"));
    EXPECT_EQ(dropped.cget("-borderwidth"), "0");
    // Where a "*TCombobox*Listbox" and a later "*Listbox" entry both match, Tk takes the later
    // one at equal priority: the drop-down list ends up with the list font and ring.
    EXPECT_EQ(dropped.cget("-font"), "Consolas 9");
    EXPECT_EQ(dropped.cget("-highlightthickness"), "1");
}

TEST_F(Widgets, StylesOnClamWithStateMapsInOrder) {
    Style style(*tk);
    configure_styles(style);
    EXPECT_EQ(style.theme_in_use(), "clam");
    EXPECT_EQ(style.lookup("TFrame", "-background"), palette_color("bg"));
    EXPECT_EQ(style.lookup("TCombobox", "-padding"), "8");
    // A state map is a flat list of state and value in turn, and ttk takes the first state that
    // matches. A drop-down that is both readonly and focused therefore gets the input colour; with
    // focus listed first it would get input_hover.
    EXPECT_EQ(style.map_of("TCombobox", "-fieldbackground"),
              (std::vector<std::string>{"readonly", std::string(palette_color("input")), "focus",
                                        std::string(palette_color("input_hover"))}));
    // Here focus and hover give the same colour, so their order does not change the look; the test
    // still pins the list as written.
    EXPECT_EQ(style.map_of("TCombobox", "-bordercolor"),
              (std::vector<std::string>{"focus", std::string(palette_color("primary")), "hover",
                                        std::string(palette_color("primary"))}));
    EXPECT_EQ(style.map_of("TCombobox", "-arrowcolor"),
              (std::vector<std::string>{"active", std::string(palette_color("primary")), "hover",
                                        std::string(palette_color("primary"))}));
    // A focused read-only drop-down keeps the plain field, with a blue border; its text never
    // looks selected.
    EXPECT_EQ(style.lookup("TCombobox", "-fieldbackground", "readonly focus"), palette_color("input"));
    EXPECT_EQ(style.lookup("TCombobox", "-bordercolor", "readonly focus"), palette_color("primary"));
    EXPECT_EQ(style.lookup("TCombobox", "-selectbackground", "readonly focus"), palette_color("input"));
    EXPECT_EQ(style.lookup("TCombobox", "-selectforeground", "readonly"), palette_color("text"));
    // The second argument names the option and the third a state to assume, so a lookup answers
    // for a state without any widget being put into it.
    EXPECT_EQ(style.lookup("TCheckbutton", "-indicatorcolor", "selected"), palette_color("primary"));
    EXPECT_EQ(style.lookup("TCheckbutton", "-indicatorcolor", "!selected"), palette_color("input"));
    // clam's own indicator options follow the same colours.
    EXPECT_EQ(style.lookup("TCheckbutton", "-indicatorbackground", "selected"), palette_color("primary"));
    EXPECT_EQ(style.lookup("TCheckbutton", "-indicatorbackground", "!selected"), palette_color("input"));
    EXPECT_EQ(style.lookup("TCheckbutton", "-foreground", "active"), palette_color("primary"));
    EXPECT_EQ(style.lookup("TCheckbutton", "-font"), "{Microsoft YaHei UI} 10");
}

TEST_F(Widgets, FieldsAreFlatInThePaletteWithoutLightBevels) {
    Style style(*tk);
    configure_styles(style);
    // The drop-down: no light inner line, the arrow inside the field, dim, lit under the pointer.
    EXPECT_EQ(style.lookup("TCombobox", "-lightcolor"), palette_color("input"));
    EXPECT_EQ(style.lookup("TCombobox", "-darkcolor", "focus"), palette_color("input"));
    // The layout is nested text, so a search in it finds an element at whatever depth it sits.
    const std::string layout = tk->call("ttk::style", "layout", "TCombobox").str();
    EXPECT_NE(layout.find("Lumivane.Combobox.downarrow"), std::string::npos) << layout;
    // One element at the top, the field; clam's boxed arrow beside it is gone.
    const auto top = tk->call("ttk::style", "layout", "TCombobox").to_list();
    // Five elements are one entry: the element's name, then two option and value pairs. A second
    // element beside the field would make the list longer.
    ASSERT_EQ(top.size(), 5u) << layout;
    EXPECT_EQ(top[0], "Combobox.field");
    // The replacement arrow's name ends in "Combobox.downarrow" too, so a bare search would find
    // it. Asking for a space or, below, a brace in front matches only clam's own element, since in
    // the replacement's name a dot stands there.
    EXPECT_EQ(layout.find(" Combobox.downarrow"), std::string::npos) << layout;
    EXPECT_EQ(layout.find("{Combobox.downarrow"), std::string::npos) << layout;
    // The arrow in one colour, dim and lit; a chevron (narrowing row by row to a one-pixel point
    // in the middle), not a box.
    EXPECT_EQ(tk->call("lumivane_arrow", "cget", "-foreground").str(), palette_color("text_dim"));
    EXPECT_EQ(tk->call("lumivane_arrow_lit", "cget", "-foreground").str(), palette_color("primary"));
    for (const char* image : {"lumivane_arrow", "lumivane_arrow_lit"}) {
        EXPECT_EQ(tk->call("image", "type", image).str(), "bitmap");
        EXPECT_EQ(tk->call(image, "cget", "-background").str(), "");  // the rest transparent
        ASSERT_EQ(tk->call("image", "width", image).to_int(), 9);
        ASSERT_EQ(tk->call("image", "height", image).to_int(), 5);
        // XBM: two bytes a row, the least significant bit leftmost.
        const std::string data = tk->call(image, "cget", "-data").str();
        // Collects each "0x" token's two hex digits, and continues the search past the prefix just
        // found; the rest of the XBM text is skipped.
        std::vector<unsigned> bytes;
        for (std::size_t at = data.find("0x"); at != std::string::npos; at = data.find("0x", at + 2))
            bytes.push_back(static_cast<unsigned>(std::stoul(data.substr(at + 2, 2), nullptr, 16)));
        // An assertion, not an expectation, because the loop below indexes up to bytes[9]: five
        // rows of two bytes, nine pixels being too wide for one.
        ASSERT_EQ(bytes.size(), 10u) << data;
        std::vector<std::string> rows;
        for (int row = 0; row < 5; ++row) {
            // Joins the row's bytes with the first as the low one; the shift binds tighter than
            // the or. In the second byte just bit 0 matters, as pixel 8. The last row, with its
            // one pixel at x 4, is 0x10 and 0x00, which gives bits = 16.
            const unsigned bits = bytes[2 * row] | bytes[2 * row + 1] << 8;
            std::string line;
            // Shifts before masking, so x = 0 reads the lowest bit and the text comes out left to
            // right as on the screen. Bits 9 to 15 are padding and are not looked at.
            for (int x = 0; x < 9; ++x) line += (bits >> x & 1u) ? '#' : '.';
            rows.push_back(line);
        }
        EXPECT_EQ(rows,
                  (std::vector<std::string>{"#########", ".#######.", "..#####..", "...###...", "....#...."}))
            << image;
    }
    // The check indicator's frame and the drop-down list's frame.
    EXPECT_EQ(style.lookup("TCheckbutton", "-upperbordercolor"), palette_color("border"));
    EXPECT_EQ(style.lookup("TCheckbutton", "-lowerbordercolor", "selected"), palette_color("primary"));
    for (const char* option : {"-bordercolor", "-lightcolor", "-darkcolor"})
        EXPECT_EQ(style.lookup("ComboboxPopdownFrame", option), palette_color("border")) << option;
    // A combobox's list: no dotted box round the active row.
    tk->call("ttk::combobox", ".cb", "-values", tk::Obj::list({"a", "b"}));
    // No configure_root_defaults here: what is checked on this list must come from
    // configure_styles alone.
    const std::string list = tk->call("ttk::combobox::PopdownWindow", ".cb").str() + ".f.l";
    EXPECT_EQ(tk->call(list, "cget", "-activestyle").str(), "none");
}

TEST_F(Widgets, TkDialogsWearThePalette) {
    Style style(*tk);
    configure_styles(style);
    // Runs on top of configure_styles, as in the checks below: the general TButton look is set
    // here, while the Outline styles from the first call must survive it.
    configure_dialog_styles(style);
    EXPECT_EQ(style.lookup(".", "-background"), palette_color("bg"));
    EXPECT_EQ(style.lookup("TLabel", "-foreground"), palette_color("text"));
    EXPECT_EQ(style.lookup("TButton", "-background"), palette_color("card"));
    EXPECT_EQ(style.lookup("TButton", "-lightcolor"), palette_color("card"));
    EXPECT_EQ(style.lookup("TButton", "-background", "active"), palette_color("primary_dim"));
    EXPECT_EQ(style.lookup("TButton", "-bordercolor", "focus"), palette_color("primary"));
    // The outline buttons keep their own look.
    EXPECT_EQ(style.lookup("Outline.danger.TButton", "-background"), palette_color("card"));
    // The box's message in the Chinese family.
    tk->call("toplevel", ".box", "-class", "Dialog");
    tk->call("ttk::label", ".box.msg");
    // Asks the option database what a font option would be for this path, instead of reading the
    // label's own setting. The window's class, given as it was created, is what lets an entry for
    // Dialog windows match.
    EXPECT_EQ(tk->call("option", "get", ".box.msg", "font", "Font").str(), "{Microsoft YaHei UI} 10");
}

TEST_F(Widgets, OutlineButtonStylesForTheFiveKeys) {
    Style style(*tk);
    configure_styles(style);
    // One key serves twice: as the middle part of the style's name and as the palette key of its
    // colour. "danger" gives Outline.danger.TButton drawn in palette colour danger, so a key
    // missing from the palette cannot have a style.
    for (auto key : BUTTON_STYLE_KEYS) {
        SCOPED_TRACE(std::string(key));
        const std::string name = "Outline." + std::string(key) + ".TButton";
        const std::string color(palette_color(key));
        EXPECT_EQ(style.lookup(name, "-background"), palette_color("card"));
        EXPECT_EQ(style.lookup(name, "-foreground"), color);
        EXPECT_EQ(style.lookup(name, "-bordercolor"), color);
        EXPECT_EQ(style.lookup(name, "-padding"), "8 5");
        EXPECT_EQ(style.lookup(name, "-relief"), "solid");
        EXPECT_EQ(style.lookup(name, "-font"), "{Microsoft YaHei UI} 9 bold");
        // The first matching state wins. "active hover" stops at active and gives the bright text;
        // "disabled hover" does not contain active, so it passes on to disabled and gives the dim
        // text checked below.
        EXPECT_EQ(style.map_of(name, "-foreground"),
                  (std::vector<std::string>{"active", std::string(palette_color("text_bright")), "disabled",
                                            std::string(palette_color("text_dim"))}));
        // Pointer over it: filled with its colour, white text.
        EXPECT_EQ(style.lookup(name, "-background", "active hover"), color);
        EXPECT_EQ(style.lookup(name, "-foreground", "active hover"), palette_color("text_bright"));
        // Disabled, also under the pointer: dim text on the card.
        EXPECT_EQ(style.lookup(name, "-foreground", "disabled hover"), palette_color("text_dim"));
        EXPECT_EQ(style.lookup(name, "-background", "disabled hover"), palette_color("card"));
    }
    // The colour is written out instead of looked up, so this check does not move along with a
    // changed palette entry.
    EXPECT_EQ(style.lookup("Outline.danger.TButton", "-background", "pressed"), "#ef4444");
}

// What a widget shows on the screen, read back through a connection of the test's own.
class Shot {
public:
    Shot(tk::Interp& tk, const std::string& path) {
        tk.update();
        // A round trip: Tk's drawing has reached the server before the picture is taken.
        tk.call("winfo", "pointerxy", ".");
        width_ = static_cast<int>(tk.call("winfo", "width", path).to_int());
        height_ = static_cast<int>(tk.call("winfo", "height", path).to_int());
        const auto window = static_cast<Window>(tk.call("winfo", "id", path).to_int());
        std::unique_ptr<Display, int (*)(Display*)> display(XOpenDisplay(nullptr), XCloseDisplay);
        if (!display) return;
        XImage* image = XGetImage(display.get(), window, 0, 0, width_, height_, AllPlanes, ZPixmap);
        if (!image) return;
        pixels_.resize(static_cast<std::size_t>(width_) * height_);
        for (int y = 0; y < height_; ++y)
            for (int x = 0; x < width_; ++x) pixels_[y * width_ + x] = XGetPixel(image, x, y) & 0xffffff;
        XDestroyImage(image);
    }
    bool valid() const { return !pixels_.empty(); }
    // True when every pixel of the rectangle `inset` pixels in from the edges is `color`.
    bool ring_at(int inset, std::string_view color) const {
        const unsigned long want = std::stoul(std::string(color.substr(1)), nullptr, 16);
        const int x1 = width_ - 1 - inset, y1 = height_ - 1 - inset;
        if (x1 <= inset || y1 <= inset) return false;
        for (int x = inset; x <= x1; ++x)
            if (at(x, inset) != want || at(x, y1) != want) return false;
        for (int y = inset; y <= y1; ++y)
            if (at(inset, y) != want || at(x1, y) != want) return false;
        return true;
    }
    // The insets at which a whole ring of the colour lies.
    std::vector<int> rings(std::string_view color) const {
        std::vector<int> found;
        for (int i = 0; 2 * i < std::min(width_, height_); ++i)
            if (ring_at(i, color)) found.push_back(i);
        return found;
    }

private:
    unsigned long at(int x, int y) const { return pixels_[y * width_ + x]; }
    int width_ = 0, height_ = 0;
    std::vector<unsigned long> pixels_;
};

// Tab reaches the outline buttons and the check box: each then shows a ring in `primary` inside
// its edges (a card-coloured pixel between a button's border and the ring), white over a button
// under the pointer, and none without the focus. The ring takes no room: each widget is exactly
// as large as a twin drawn with the theme's own layout, focused or not, at every scale.
TEST_F(Widgets, TabFocusShowsARingThatTakesNoRoom) {
    struct Case {
        const char* kind;
        const char* style;
        bool gap;  // between the widget's border and the ring
    };
    const Case cases[] = {{"ttk::button", "Outline.danger.TButton", true},
                          {"ttk::button", "Outline.primary.TButton", true},
                          {"ttk::checkbutton", "TCheckbutton", false}};
    for (double scale : {1.0, 1.5}) {
        tk->set_pixel_scale(scale);
        const Px px(scale);
        Style style(*tk);
        configure_styles(style);
        // The twins: the same options, the layouts clam gives these widgets.
        tk->call("ttk::style", "layout", "Twin.Outline.danger.TButton",
                 "Button.border -sticky nswe -border 1 -children {Button.focus -sticky nswe -children "
                 "{Button.padding -sticky nswe -children {Button.label -sticky nswe}}}");
        tk->call("ttk::style", "layout", "Twin.Outline.primary.TButton",
                 "Button.border -sticky nswe -border 1 -children {Button.focus -sticky nswe -children "
                 "{Button.padding -sticky nswe -children {Button.label -sticky nswe}}}");
        tk->call("ttk::style", "layout", "Twin.TCheckbutton",
                 "Checkbutton.padding -sticky nswe -children {Checkbutton.indicator -side left -sticky {} "
                 "Checkbutton.focus -side left -sticky w -children {Checkbutton.label -sticky nswe}}");
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.style) + " at scale " + std::to_string(scale));
            const std::string text = "锁定 RGB Gamma 通道";
            auto w = tk->widget(root, c.kind, "w", "-text", text, "-style", c.style);
            auto twin =
                tk->widget(root, c.kind, "twin", "-text", text, "-style", std::string("Twin.") + c.style);
            auto other = tk->widget(root, "ttk::button", "other", "-text", "x");
            for (const auto& x : {w, twin, other}) x.pack("-side", "top", "-padx", 10, "-pady", 10);
            tk->call("focus", "-force", other.path());
            tk->update();
            const auto size = [&](const tk::Widget& x) {
                return std::pair{tk->call("winfo", "reqwidth", x.path()).to_int(),
                                 tk->call("winfo", "reqheight", x.path()).to_int()};
            };
            EXPECT_EQ(size(w), size(twin));
            // Without the focus, no ring of the focus colour but a primary button's own border.
            const Shot without(*tk, w.path());
            ASSERT_TRUE(without.valid());
            if (std::string(c.style) != "Outline.primary.TButton") {
                EXPECT_EQ(without.rings(palette_color("primary")), std::vector<int>{});
            }

            tk->call("focus", "-force", w.path());
            const Shot with(*tk, w.path());
            EXPECT_EQ(size(w), size(twin));
            // The rings of the focus colour that the focus brought: one, px(1) wide.
            std::vector<int> ring;
            const auto before = without.rings(palette_color("primary"));
            for (int inset : with.rings(palette_color("primary")))
                if (std::find(before.begin(), before.end(), inset) == before.end()) ring.push_back(inset);
            ASSERT_EQ(ring.size(), static_cast<std::size_t>(px(1)));
            EXPECT_EQ(ring.back() - ring.front(), px(1) - 1);
            const int r = ring.front();
            // Inside it the card, away from the text; a button's border outside it, past a gap.
            EXPECT_TRUE(with.ring_at(r + px(1), palette_color("card")));
            if (c.gap) {
                EXPECT_TRUE(with.ring_at(r - 1, palette_color("card")));
                EXPECT_GE(r, 2);
            } else {
                EXPECT_EQ(r, 0);
            }

            if (std::string(c.kind) == "ttk::button") {
                // Under the pointer the button fills with its colour; the ring stays in sight.
                w.call("state", "active");
                const Shot lit(*tk, w.path());
                for (int inset : ring) EXPECT_TRUE(lit.ring_at(inset, palette_color("text_bright")));
            }
            for (const auto& x : {w, twin, other}) tk->call("destroy", x.path());
        }
    }
}

TEST_F(Widgets, MissingThemeKeepsTheCurrentOneAndStillDefinesTheStyles) {
    Style style(*tk);
    // Read before the call, because the theme Tk starts with depends on the platform.
    const std::string before = style.theme_in_use();
    // A theme that cannot be used must not stop the program: the call swallows the failure. Ttk
    // keeps style settings per theme, so the lookups below show that the styles were defined on
    // the theme that stayed in use.
    EXPECT_NO_THROW(configure_styles(style, "no-such-theme"));
    EXPECT_EQ(style.theme_in_use(), before);
    EXPECT_EQ(style.lookup("TFrame", "-background"), palette_color("bg"));
    EXPECT_EQ(style.lookup("Outline.accent.TButton", "-foreground"), palette_color("accent"));
}

// ------------------------------------------------------------------------------- cards

TEST(ValueColor, ByDistanceFromNeutral) {
    // The cases go round the edges of the band about 1.0: 0.991 still counts as neutral, while
    // 0.99 is already below it and 1.01 already above. Farther out the distance makes no
    // difference, so 2.0 and 5.0 share a colour.
    struct Case {
        double val;
        const char* key;
    };
    const Case cases[] = {{1.0, "success"},  {0.995, "success"}, {1.005, "success"}, {0.991, "success"},
                          {0.99, "warning"}, {1.01, "accent"},   {0.0, "warning"},   {0.1, "warning"},
                          {2.0, "accent"},   {5.0, "accent"}};
    for (const auto& cs : cases) EXPECT_EQ(_value_color(cs.val), PALETTE.at(cs.key)) << cs.val;
    // The second argument moves the neutral point: 2.5 lies below 3.0 and is a warning, where
    // against 1.0 it would be accent.
    EXPECT_EQ(_value_color(2.5, 3.0), PALETTE.at("warning"));
    // The third argument widens the band: 3.05 is 0.05 away, inside 0.1. With a band as narrow as
    // the default one it would count as above neutral.
    EXPECT_EQ(_value_color(3.05, 3.0, 0.1), PALETTE.at("success"));
}

TEST_F(Widgets, CardAndChipCarryTheRingAndColours) {
    auto card = make_card(root);
    EXPECT_EQ(card.cget("-background"), palette_color("card"));
    EXPECT_EQ(card.cget("-highlightthickness"), "1");
    EXPECT_EQ(card.cget("-highlightbackground"), palette_color("border"));
    EXPECT_EQ(card.cget("-highlightcolor"), palette_color("border_focus"));
    EXPECT_EQ(card.cget("-borderwidth"), "0");
    EXPECT_EQ(make_card(root, palette_color("bg")).cget("-background"), palette_color("bg"));
    EXPECT_TRUE(tk->call("winfo", "manager", card.path()).str().empty());  // not placed

    // Returns the outer frame and the label in it. The label is the part whose text and colour a
    // caller changes later; it comes already packed, as the last check shows.
    auto [chip, label] = value_chip(card, "0.42");
    EXPECT_EQ(chip.cget("-background"), palette_color("input"));
    EXPECT_EQ(chip.cget("-highlightbackground"), palette_color("border"));
    EXPECT_EQ(label.cget("-text"), "0.42");
    EXPECT_EQ(label.cget("-foreground"), palette_color("success"));  // whatever the text says
    EXPECT_EQ(label.cget("-font"), "Consolas 10 bold");
    EXPECT_EQ(label.cget("-padx"), "10");
    EXPECT_EQ(label.cget("-pady"), "2");
    EXPECT_EQ(tk->call("winfo", "manager", label.path()).str(), "pack");
}

TEST_F(Widgets, CardTitleHasIconThenBoldTitle) {
    auto card = make_card(root);
    auto bar = card_title(card, "✛", "调节参数", palette_color("accent"));
    // Tk lists children from the lowest in the stacking order, which here is the order of
    // creation, so the icon must be made before the title.
    auto kids = tk->call("winfo", "children", bar.path()).to_list();
    ASSERT_EQ(kids.size(), 2u);
    tk::Widget icon(*tk, kids[0]), text(*tk, kids[1]);
    EXPECT_EQ(icon.cget("-text"), "✛");
    EXPECT_EQ(icon.cget("-foreground"), palette_color("accent"));
    EXPECT_EQ(icon.cget("-font"), "{Segoe UI Emoji} 13");
    EXPECT_EQ(text.cget("-text"), "调节参数");
    EXPECT_EQ(text.cget("-font"), "{Microsoft YaHei UI} 12 bold");
    EXPECT_EQ(text.cget("-foreground"), palette_color("text_bright"));
    // pack info gives options and values as one flat list. A padding such as "14 6" is a single
    // value meaning 14 pixels on the left and 6 on the right.
    auto info = tk::Obj(tk->call("pack", "info", icon.path())).to_list();
    auto find = [&](const std::vector<std::string>& l, const std::string& k) {
        // Stops one short of the end so that l[i + 1] exists. An absent option gives an empty
        // string, which then fails the comparison instead of reading past the list.
        for (std::size_t i = 0; i + 1 < l.size(); ++i)
            if (l[i] == k) return l[i + 1];
        return std::string();
    };
    EXPECT_EQ(find(info, "-padx"), "14 6");
    EXPECT_EQ(find(info, "-pady"), "10");
    EXPECT_EQ(find(info, "-side"), "left");
    // With no colour given the icon takes the primary one.
    auto plain = card_title(card, "x", "y");
    tk::Widget plain_icon(*tk, tk->call("winfo", "children", plain.path()).to_list().at(0));
    EXPECT_EQ(plain_icon.cget("-foreground"), palette_color("primary"));
    EXPECT_EQ(plain.cget("-background"), palette_color("card"));
}

TEST_F(Widgets, IconsDrawByKindOnTheParentsBackgroundAtCreation) {
    auto row = tk->widget(root, "frame", "row", "-background", palette_color("card"));
    struct Case {
        const char* kind;
        std::vector<std::string> types;
    };
    // An unknown kind is no error: it gives a canvas of the usual size with nothing drawn on it,
    // so the row's layout stays the same.
    const Case cases[] = {{"solid", {"oval"}}, {"empty", {"oval"}}, {"half", {"oval", "arc"}}, {"other", {}}};
    std::vector<tk::Widget> icons;
    for (const auto& cs : cases) {
        SCOPED_TRACE(cs.kind);
        auto icon = make_icon(row, cs.kind, palette_color("danger"));
        icons.push_back(icon);
        EXPECT_EQ(icon.cget("-width"), "14");
        EXPECT_EQ(icon.cget("-height"), "14");
        EXPECT_EQ(icon.cget("-background"), palette_color("card"));
        EXPECT_EQ(icon.cget("-highlightthickness"), "0");
        EXPECT_EQ(tk->call("winfo", "manager", icon.path()).str(), "pack");
        std::vector<std::string> types;
        // Items come from the lowest up, so "half" must draw its ring first and the pie slice over
        // it.
        for (const auto& id : icon.call("find", "all").to_list())
            types.push_back(icon.call("type", id).str());
        EXPECT_EQ(types, cs.types);
        for (const auto& id : icon.call("find", "all").to_list()) {
            auto coords = icon.call("coords", id).to_list();
            // In a canvas of 14 the shapes fill 2 to 12, a margin of two pixels on both sides. The
            // arc reports the box of the whole circle, not of its visible half, so it matches the
            // ring's.
            EXPECT_EQ(coords, (std::vector<std::string>{"2.0", "2.0", "12.0", "12.0"}));
        }
    }
    // solid: filled, no outline; empty: a ring filled with the background; half: ring plus the
    // left half as a pie slice from 90 degrees over 180.
    EXPECT_EQ(icons[0].call("itemcget", 1, "-fill").str(), palette_color("danger"));
    EXPECT_EQ(icons[0].call("itemcget", 1, "-outline").str(), "");
    EXPECT_EQ(icons[1].call("itemcget", 1, "-fill").str(), palette_color("card"));
    EXPECT_EQ(icons[1].call("itemcget", 1, "-outline").str(), palette_color("danger"));
    EXPECT_EQ(icons[1].call("itemcget", 1, "-width").str(), "2.0");
    EXPECT_EQ(icons[2].call("itemcget", 2, "-start").str(), "90.0");
    EXPECT_EQ(icons[2].call("itemcget", 2, "-extent").str(), "180.0");
    EXPECT_EQ(icons[2].call("itemcget", 2, "-style").str(), "pieslice");
    EXPECT_EQ(icons[2].call("itemcget", 2, "-fill").str(), palette_color("danger"));
    // A later change of the parent's background does not reach the icon.
    row.configure("-background", palette_color("bg"));
    EXPECT_EQ(icons[0].cget("-background"), palette_color("card"));
}

// ------------------------------------------------------------------------------- slider

class Slider : public Widgets {
protected:
    // A slider of exactly `width` pixels, laid out and drawn.
    std::unique_ptr<ModernSlider> make(double from, double to, double value, int width = 300,
                                       SliderOptions options = {}) {
        // Replaces whatever canvas options the caller passed, so a test sets the width through the
        // parameter and the rest through the other fields.
        options.canvas_options = {"-width", width};
        // Sliders made in the same test append to the same calls list, so a test with several has
        // to keep their reports apart itself.
        auto s = std::make_unique<ModernSlider>(
            root, from, to, value, [this](double v) { calls.push_back(v); }, options);
        s->widget().pack("-anchor", "nw");
        // The slider draws when its canvas gets a size, which happens as events are handled.
        // Without this update the item ids would still be 0 and the coordinate lookups would have
        // nothing to read.
        tk->update();
        return s;
    }
    std::vector<double> coords(const ModernSlider& s, int id) {
        std::vector<double> out;
        for (const auto& v : s.widget().call("coords", id).to_list()) out.push_back(std::stod(v));
        return out;
    }
    double handle_centre_x(const ModernSlider& s) {
        auto c = coords(s, s._handle_id);
        // The handle is an oval given by its box x0, y0, x1, y1, so the mean of the first and
        // third numbers is its centre.
        return (c[0] + c[2]) / 2;
    }
    void press(const ModernSlider& s, int x, int y = 12) {
        // event generate handles the event before it returns, so the value and the coordinates can
        // be checked straight after. The default y of 12 is the middle of the 24 pixel canvas.
        tk->call("event", "generate", s.widget().path(), "<Button-1>", "-x", x, "-y", y);
    }
    void drag(const ModernSlider& s, int x) {
        tk->call("event", "generate", s.widget().path(), "<B1-Motion>", "-x", x, "-y", 12);
    }
    void release(const ModernSlider& s, int x) {
        tk->call("event", "generate", s.widget().path(), "<ButtonRelease-1>", "-x", x, "-y", 12);
    }
    std::vector<std::string> items(const ModernSlider& s) { return s.widget().call("find", "all").to_list(); }

    std::vector<double> calls;
};

TEST_F(Slider, GeometryAndExactValueMapping) {
    auto s = make(0.0, 2.0, 0.5);
    ASSERT_NE(s->_handle_id, 0);
    EXPECT_EQ(s->widget().cget("-height"), "24");
    EXPECT_EQ(s->widget().cget("-cursor"), "hand2");
    EXPECT_EQ(s->widget().cget("-background"), palette_color("card"));
    // Track 13..287 at y 9.5..14.5; handle centred on 81.5 for 0.5 of 0..2.
    auto track = coords(*s, s->_track_id);
    // Guards the loop below, which takes the even places as x and the odd ones as y.
    ASSERT_EQ(track.size(), 24u);  // 12 points of the smoothed polygon
    // Looks at x and y together; the smallest number is the track's top edge, since its leftmost x
    // is 13.
    EXPECT_DOUBLE_EQ(*std::min_element(track.begin(), track.end()), 9.5);
    double xmin = 1e9, xmax = -1e9;
    for (std::size_t i = 0; i < track.size(); i += 2) {
        xmin = std::min(xmin, track[i]);
        xmax = std::max(xmax, track[i]);
    }
    EXPECT_DOUBLE_EQ(xmin, 13);
    EXPECT_DOUBLE_EQ(xmax, 287);
    EXPECT_EQ(track[0], 13 + 2.5);  // (x0 + r, y0) first
    EXPECT_EQ(s->widget().call("itemcget", s->_track_id, "-smooth").str(), "true");
    // The track is 274 pixels long and 0.5 is a quarter of 0..2, so the centre is at 13 + 68.5.
    EXPECT_DOUBLE_EQ(handle_centre_x(*s), 81.5);
    EXPECT_EQ(coords(*s, s->_handle_id), (std::vector<double>{70.5, 1, 92.5, 23}));
    EXPECT_EQ(coords(*s, s->_fill_id), (std::vector<double>{13, 9.5, 81.5, 14.5}));
    EXPECT_EQ(s->widget().call("itemcget", s->_handle_id, "-outline").str(), palette_color("primary"));
    EXPECT_EQ(s->widget().call("itemcget", s->_handle_id, "-fill").str(), palette_color("text_bright"));
    EXPECT_EQ(s->widget().call("itemcget", s->_fill_id, "-fill").str(), palette_color("slider_fill"));
    // The stacking order from the bottom: the handle must be last, or the fill would cover its
    // left half.
    EXPECT_EQ(items(*s), (std::vector<std::string>{std::to_string(s->_track_id), std::to_string(s->_fill_id),
                                                   std::to_string(s->_handle_id)}));

    press(*s, 150);
    EXPECT_EQ(s->get(), 1.0);  // exactly: 137 / 274
    EXPECT_EQ(calls, (std::vector<double>{1.0}));
    EXPECT_DOUBLE_EQ(handle_centre_x(*s), 150);
}

TEST_F(Slider, PressBeyondTheEndsAndUnchangedValuesCallNothing) {
    auto s = make(0.1, 5.0, 1.0);
    // Left of the track's start at 13, so the pointer counts as being on it and the value is the
    // minimum.
    press(*s, 3);
    EXPECT_EQ(s->get(), 0.1);
    release(*s, 3);
    press(*s, 2);  // already at the minimum
    drag(*s, -40);
    EXPECT_EQ(calls, (std::vector<double>{0.1}));
    press(*s, 299);
    drag(*s, 500);  // beyond an end that is already reached
    EXPECT_EQ(s->get(), 5.0);
    EXPECT_EQ(calls, (std::vector<double>{0.1, 5.0}));
    // Every pixel is its own value: no step, no rounding.
    press(*s, 100);
    // Exact equality asks for the same form as the slider's own sum: 87 / 274 of the span 4.9 plus
    // 0.1, about 1.6558. Rounded to hundredths it would be 1.66 and fail.
    EXPECT_EQ(s->get(), 0.1 + (100.0 - 13) / 274 * 4.9);
}

TEST_F(Slider, DraggingMovesTheTwoItemsAndNeverRecreatesThem) {
    auto s = make(0.0, 2.0, 1.0, 300, {.fill_color = std::string(palette_color("danger"))});
    const auto before = items(*s);
    const int track = s->_track_id;
    press(*s, 50);
    // Twenty moves, 60 to 250 by tens; with the press at 50 that makes the 21 calls expected
    // below, as no two neighbouring positions give the same value.
    for (int x = 60; x <= 250; x += 10) drag(*s, x);
    // Equal ids mean the items were moved by their coordinates; an item deleted and drawn again
    // would have a new id.
    EXPECT_EQ(items(*s), before);  // same ids in the same stacking order
    EXPECT_EQ(s->_track_id, track);
    EXPECT_DOUBLE_EQ(handle_centre_x(*s), 250);
    EXPECT_EQ(calls.size(), 21u);
    EXPECT_DOUBLE_EQ(calls.back(), (250.0 - 13) / 274 * 2);
    EXPECT_EQ(s->widget().call("itemcget", s->_handle_id, "-outline").str(), palette_color("primary"));
    EXPECT_EQ(s->widget().call("itemcget", s->_fill_id, "-fill").str(), palette_color("danger"));
    // After the release, motion (without a press on the slider) changes nothing.
    release(*s, 250);
    drag(*s, 100);
    EXPECT_EQ(calls.size(), 21u);
    // A fill at the left end keeps half a pixel of width.
    press(*s, 0);
    // The press at 0 counts as 13, where the fill would have no width at all; its right edge is
    // held at 13.5.
    EXPECT_EQ(coords(*s, s->_fill_id), (std::vector<double>{13, 9.5, 13.5, 14.5}));
}

TEST_F(Slider, SetClampsRedrawsAndFiresOnlyWhenAskedAndChanged) {
    auto s = make(0.0, 2.0, 1.0);
    // Without the second argument the value and the drawing change but the callback stays silent,
    // so a caller can follow an outside change without starting a loop of reports.
    s->set(0.5);
    EXPECT_EQ(s->get(), 0.5);
    EXPECT_DOUBLE_EQ(handle_centre_x(*s), 81.5);
    EXPECT_TRUE(calls.empty());
    s->set(7.0);
    EXPECT_EQ(s->get(), 2.0);
    s->set(9.0, true);  // already at the maximum: nothing
    EXPECT_TRUE(calls.empty());
    // The report carries the clamped value, 0.0, and not the -3.0 asked for. It fires because the
    // value was 2.0 before.
    s->set(-3.0, true);
    EXPECT_EQ(calls, (std::vector<double>{0.0}));
    s->set(0.0, true);
    EXPECT_EQ(calls.size(), 1u);
}

TEST_F(Slider, EqualBoundsNarrowAndTallCanvases) {
    // With both bounds equal the span is zero, so a value's place cannot be found by dividing by
    // it; the handle stands at the left end. A press still gives 1.0, which is no change and so no
    // call.
    auto flat = make(1.0, 1.0, 1.0);
    EXPECT_DOUBLE_EQ(handle_centre_x(*flat), 13);
    press(*flat, 200);
    EXPECT_EQ(flat->get(), 1.0);
    EXPECT_TRUE(calls.empty());

    auto narrow = make(0.0, 1.0, 1.0, 20);
    auto track = coords(*narrow, narrow->_track_id);
    double xmax = 0;
    for (std::size_t i = 0; i < track.size(); i += 2) xmax = std::max(xmax, track[i]);
    // A canvas 20 wide is drawn as if it were 40, so the track ends at 40 - 13 = 27, past the
    // visible edge, instead of ending left of its start.
    EXPECT_DOUBLE_EQ(xmax, 27);
    EXPECT_DOUBLE_EQ(handle_centre_x(*narrow), 27);

    auto tall = make(0.0, 2.0, 1.0, 300, {.height = 28});
    EXPECT_EQ(tall->widget().cget("-height"), "28");
    // The extra height goes below: the handle stays centred on 12, not on 14, the middle of the 28
    // pixels.
    EXPECT_EQ(coords(*tall, tall->_handle_id)[1], 1);
    EXPECT_EQ(coords(*tall, tall->_handle_id)[3], 23);
}

TEST_F(Slider, OutOfRangeInitialValueAndSetBeforeLayout) {
    auto high = make(0.0, 2.0, 3.0);
    EXPECT_EQ(high->get(), 3.0);  // stored unclamped until the first change
    // Only the drawing is clamped here: the handle stands at the right end while get() still gives
    // 3.0.
    EXPECT_DOUBLE_EQ(handle_centre_x(*high), 287);

    ModernSlider early(root, 0.0, 2.0, 1.0);
    early.set(0.5);  // nothing drawn yet: only stored
    // An id of 0 marks "not drawn yet"; it cannot be a real item, as canvas ids start at 1.
    EXPECT_EQ(early._handle_id, 0);
    EXPECT_TRUE(early.widget().call("find", "all").to_list().empty());
    early.widget().configure("-width", 300);
    early.widget().pack("-anchor", "nw");
    // The canvas gets its size here and the first drawing uses the value stored by set: 0.5, not
    // the initial 1.0.
    tk->update();
    ASSERT_NE(early._handle_id, 0);
    auto h = early.widget().call("coords", early._handle_id).to_list();
    EXPECT_DOUBLE_EQ((std::stod(h[0]) + std::stod(h[2])) / 2, 81.5);
}

TEST_F(Slider, ResizeRebuildsTheTrackBeneathFillAndHandle) {
    auto s = make(0.0, 2.0, 1.0);
    const int old_track = s->_track_id;
    // The new size reaches the slider as an event, so nothing is rebuilt until the update.
    s->widget().configure("-width", 400);
    tk->update();
    EXPECT_NE(s->_track_id, old_track);
    // A newly made canvas item lands on top of the others, so the rebuilt track has to be put back
    // beneath fill and handle, or it would hide both.
    EXPECT_EQ(items(*s), (std::vector<std::string>{std::to_string(s->_track_id), std::to_string(s->_fill_id),
                                                   std::to_string(s->_handle_id)}));
    auto track = coords(*s, s->_track_id);
    double xmax = 0;
    for (std::size_t i = 0; i < track.size(); i += 2) xmax = std::max(xmax, track[i]);
    EXPECT_DOUBLE_EQ(xmax, 387);
    EXPECT_DOUBLE_EQ(handle_centre_x(*s), 200);
}

TEST_F(Slider, DestroyedSliderLeavesNoCallbackBehind) {
    auto s = make(0.0, 2.0, 1.0);
    // Copied out first: after the reset there is no slider left to ask for its path.
    std::string path = s->widget().path();
    s.reset();
    // The canvas stays (its parent owns it), but its bindings reach nothing any more.
    tk->call("event", "generate", path, "<Button-1>", "-x", 20, "-y", 12);
    // Tcl hands a failed binding to the background error handler from the event loop, so the error
    // is not in the list before this.
    tk->update();
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(background.size(), 1u);  // "invalid command name": reported, nothing runs
    // Expected here, so it is taken out before TearDown would count it as a failure.
    background.clear();
}

TEST_F(Slider, AConstructionThatFailsHalfWayLeavesNoCanvasAndNoCommandBehind) {
    auto commands = [&] { return tk->call("info", "commands", "::lumivane::*").to_list().size(); };
    const auto commands_before = commands();
    const auto children_before = tk->call("winfo", "children", ".").to_list();
    // Tk refuses the slider's second binding, after the first one named a command.
    tk->call("rename", "bind", "::test_real_bind");
    // Stands in for bind and counts its calls; incr starts a missing variable at 0, so the second
    // call fails. The others go on to the real command through uplevel 1, in the caller's frame,
    // with their arguments unchanged.
    tk->call("proc", "bind", "args",
             "if {[incr ::test_binds] == 2} {error refused}; uplevel 1 [list ::test_real_bind {*}$args]");
    // When a constructor throws, the object's own destructor does not run; just the members
    // already built are destroyed. The canvas and the named command must therefore be undone
    // without relying on that destructor.
    EXPECT_THROW(
        std::make_unique<ModernSlider>(root, 0.0, 2.0, 1.0, [this](double v) { calls.push_back(v); }),
        tk::TclError);
    tk->call("rename", "bind", "");
    tk->call("rename", "::test_real_bind", "bind");
    EXPECT_EQ(commands(), commands_before);
    EXPECT_EQ(tk->call("winfo", "children", ".").to_list(), children_before);
    tk->update();
    EXPECT_TRUE(calls.empty());
}

// At another pixel scale every size is the 96-DPI one multiplied and rounded: here 1.5, where
// the handle's radius of 11 becomes 17 (16.5 rounded away from zero), the centre line 18, the
// end padding 20 and the canvas 36 high; the mapping of pointer to value keeps its form.
TEST_F(Slider, SizesFollowThePixelScale) {
    // Set before the slider is made, so its sizes are worked out with it.
    tk->set_pixel_scale(1.5);
    // The width given is in real pixels and is not scaled; the end padding of 20 leaves a track of
    // 260.
    auto s = make(0.0, 2.0, 0.5, 300);
    EXPECT_EQ(s->widget().cget("-height"), "36");
    // Track 20..280 at y 18 -/+ 4 (5 x 1.5 = 7.5 -> 8); the value 0.5 a quarter along.
    auto track = coords(*s, s->_track_id);
    double xmin = 1e9, xmax = -1e9, ymin = 1e9, ymax = -1e9;
    for (std::size_t i = 0; i < track.size(); i += 2) {
        xmin = std::min(xmin, track[i]);
        xmax = std::max(xmax, track[i]);
        ymin = std::min(ymin, track[i + 1]);
        ymax = std::max(ymax, track[i + 1]);
    }
    EXPECT_EQ(xmin, 20);
    EXPECT_EQ(xmax, 280);
    EXPECT_EQ(ymin, 14);
    EXPECT_EQ(ymax, 22);
    // The value 0.5 is at 20 + 260 / 4 = 85, and the rounded radius of 17 round the line at 18
    // gives 1 to 35.
    EXPECT_EQ(coords(*s, s->_handle_id), (std::vector<double>{85 - 17, 1, 85 + 17, 35}));
    EXPECT_EQ(s->widget().call("itemcget", s->_handle_id, "-width").str(), "3.0");
    press(*s, 150, 18);
    EXPECT_EQ(s->get(), 1.0);  // 130 / 260
    // A canvas narrower than the minimum (40 x 1.5) is drawn as if it were 60 wide.
    auto narrow = make(0.0, 1.0, 1.0, 20);
    // 60 - 20 = 40, the right end of the track at this scale.
    EXPECT_DOUBLE_EQ(handle_centre_x(*narrow), 40);

    // The card pieces: rings, paddings and the icon.
    auto row = tk->widget(root, "frame", "row", "-background", palette_color("card"));
    EXPECT_EQ(make_card(root).cget("-highlightthickness"), "2");  // 1.5 rounds up: a ring never vanishes
    auto [chip, label] = value_chip(root, "1.00");
    EXPECT_EQ(label.cget("-padx"), "15");
    EXPECT_EQ(label.cget("-pady"), "3");
    auto icon = make_icon(row, "empty", palette_color("danger"), 14);
    EXPECT_EQ(icon.cget("-width"), "21");
    // The box of 2 to 12 becomes 3 to 18, inside a canvas of 14 x 1.5 = 21.
    EXPECT_EQ(icon.call("coords", 1).to_list(), (std::vector<std::string>{"3.0", "3.0", "18.0", "18.0"}));
    EXPECT_EQ(icon.call("itemcget", 1, "-width").str(), "3.0");
    auto title = card_title(root, "✛", "调节参数");
    const auto title_parts = tk->call("pack", "slaves", title.path()).to_list();
    EXPECT_EQ(tk->call("dict", "get", tk->call("pack", "info", title_parts.at(0)), "-padx").str(), "21 9");
}

// With fine control the slider takes the focus on a press, shows a ring in the focus colour
// while it has it, and steps on the hundredths: never 1.0999999999999999 after ten steps.
TEST_F(Slider, FineControlStepsOnTheHundredthsAndShowsTheFocus) {
    auto s = make(0.0, 2.0, 1.0, 300, {.fine_control = true});
    ASSERT_NE(s->_ring_id, 0);
    EXPECT_EQ(items(*s).front(), std::to_string(s->_ring_id));  // beneath the track
    EXPECT_EQ(s->widget().call("itemcget", s->_ring_id, "-state").str(), "hidden");
    EXPECT_EQ(s->widget().call("itemcget", s->_ring_id, "-outline").str(), palette_color("primary"));
    // Puts the focus on the main window first, so that finding it on the slider later can only
    // come from the press.
    tk->call("focus", "-force", ".");
    tk->update();
    // The value is 1.0 already, so the press changes the focus and nothing else.
    press(*s, 150);  // 1.0 exactly
    release(*s, 150);
    tk->update();
    EXPECT_EQ(tk->call("focus").str(), s->widget().path());
    EXPECT_EQ(s->widget().call("itemcget", s->_ring_id, "-state").str(), "normal");
    calls.clear();
    // Generated keys need the slider to hold the focus, which is why that is checked before the
    // loop.
    for (int i = 0; i < 10; ++i)
        tk->call("event", "generate", s->widget().path(), "<KeyPress>", "-keysym", "Right");
    // Compared exactly with 1.1: adding 0.01 ten times to a double would miss it, so a step must
    // land on the nearest hundredth instead of adding up the error.
    EXPECT_EQ(s->get(), 1.1);
    ASSERT_EQ(calls.size(), 10u);
    EXPECT_EQ(calls.front(), 1.01);
    EXPECT_EQ(calls.back(), 1.1);
    // Every value the keys give is a hundredth exactly as its two-decimal text reads.
    for (double v : calls) EXPECT_EQ(v, std::round(v * 100) / 100);
    // Down again to 1.0 exactly, though 1.1 - 0.01 - ... would drift.
    for (int i = 0; i < 10; ++i)
        tk->call("event", "generate", s->widget().path(), "<KeyPress>", "-keysym", "Left");
    EXPECT_EQ(s->get(), 1.0);
    // The ring follows the focus away, and keeps round the canvas when it is resized.
    tk->call("focus", "-force", ".");
    tk->update();
    EXPECT_EQ(s->widget().call("itemcget", s->_ring_id, "-state").str(), "hidden");
    s->widget().configure("-width", 400);
    tk->update();
    // The ring lies half a pixel inside the canvas: 400 - 0.5 across and 24 - 0.5 down.
    EXPECT_EQ(coords(*s, s->_ring_id), (std::vector<double>{0.5, 0.5, 399.5, 23.5}));
    // The rebuild puts the track beneath the fill, but the ring has to stay lower still.
    EXPECT_EQ(items(*s),
              (std::vector<std::string>{std::to_string(s->_ring_id), std::to_string(s->_track_id),
                                        std::to_string(s->_fill_id), std::to_string(s->_handle_id)}));
    // A slider made without fine control answers no key and draws no ring.
    auto plain = make(0.0, 2.0, 1.0);
    EXPECT_EQ(plain->_ring_id, 0);
    // Given the focus by force, so the key does reach this slider and its silence is the slider's
    // own doing.
    tk->call("focus", "-force", plain->widget().path());
    tk->update();
    calls.clear();
    tk->call("event", "generate", plain->widget().path(), "<KeyPress>", "-keysym", "Right");
    // On X11 button 4 is a notch of the wheel, which without fine control changes nothing either.
    tk->call("event", "generate", plain->widget().path(), "<Button-4>", "-x", 40, "-y", 12);
    EXPECT_EQ(plain->get(), 1.0);
    EXPECT_TRUE(calls.empty());
}

}  // namespace
}  // namespace lumivane

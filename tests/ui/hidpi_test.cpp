// The main window and its two dialogs at the common screen resolutions, each on an Xvfb that
// reports it: one scale for the layout (1.0 at 96 DPI), and every label and button given at
// least the width its text needs. A text's need is measured on a twin of the widget
// with the same text, font, paddings and style but no width of its own, so that a button whose
// theme asks for a minimum width of characters is judged by its text, not by that minimum.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "app/panels/hotkey_dialog.h"
#include "app/lumivane.h"
#include "app/panels/profile_name_dialog.h"
#include "fakes/fake_platform.h"
#include "fakes/scripted_message_boxes.h"
#include "gamma/monitor_settings.h"
#include "lumivane_probe.h"
#include "pump.h"
#include "widgets/scale.h"
#include "widgets/theme.h"
#include "use_display.h"

namespace lumivane {
namespace {

using testing::probe;
using testing::server_for;
using testing::UseDisplay;

int as_int(const tk::Obj& o) { return static_cast<int>(o.to_int()); }

// The text a label or button shows: its variable's value where it has one.
std::string shown_text(tk::Interp& tk, const std::string& w) {
    const std::string var = tk.call(w, "cget", "-textvariable").str();
    if (!var.empty()) return tk.call("set", "::" + var).str();
    return tk.call(w, "cget", "-text").str();
}

// What a twin needs to show the text whole: the widget's own options that size its text.
int width_needed(tk::Interp& tk, const std::string& w, const std::string& kind, const std::string& text) {
    static const std::set<std::string> SIZING = {
        "-font",  "-padx",     "-pady",  "-borderwidth", "-highlightthickness",
        "-image", "-compound", "-style", "-padding",     "-bitmap"};
    std::vector<tk::Obj> words{
        kind, tk.child_path(tk.call("winfo", "parent", w).str(), "twin"), "-text", text, "-width", 0};
    for (const auto& option : tk.call(w, "configure").to_list()) {
        const auto fields = tk::Obj(option).to_list();
        if (fields.size() != 5 || !SIZING.count(fields[0])) continue;
        words.emplace_back(fields[0]);
        words.emplace_back(fields[4]);
    }
    const std::string twin = tk.call_words(words).str();
    const int need = as_int(tk.call("winfo", "reqwidth", twin));
    tk.call("destroy", twin);
    return need;
}

// Every viewable label and button under `top` whose text does not fit the room it was given.
std::vector<std::string> cut_texts(tk::Interp& tk, const std::string& top, int* measured) {
    std::vector<std::string> cut;
    std::vector<std::string> todo{top};
    while (!todo.empty()) {
        const std::string w = todo.back();
        todo.pop_back();
        for (const auto& child : tk.call("winfo", "children", w).to_list()) todo.push_back(child);
        if (!tk.call("winfo", "viewable", w).to_bool()) continue;
        const std::string cls = tk.call("winfo", "class", w).str();
        const std::string kind = cls == "Label"          ? "label"
                                 : cls == "TLabel"       ? "ttk::label"
                                 : cls == "TButton"      ? "ttk::button"
                                 : cls == "TCheckbutton" ? "ttk::checkbutton"
                                 : cls == "Button"       ? "button"
                                                         : "";
        if (kind.empty()) continue;
        const std::string text = shown_text(tk, w);
        if (text.empty()) continue;
        ++*measured;
        const int need = width_needed(tk, w, kind, text);
        const int width = as_int(tk.call("winfo", "width", w));
        if (need > width) {
            cut.push_back("\"" + text + "\" (" + w + "): needs " + std::to_string(need) + " pixels, has " +
                          std::to_string(width));
        }
    }
    return cut;
}

struct Resolution {
    int dpi;
    double scale;
};
// For the test's listing: "144 DPI, scale 1.5".
void PrintTo(const Resolution& r, std::ostream* out) { *out << r.dpi << " DPI, scale " << r.scale; }

class HiDpi : public ::testing::TestWithParam<Resolution> {};

TEST_P(HiDpi, OneScaleForTheLayoutAndEveryTextWhole) {
    const Resolution r = GetParam();
    // A screen of the same physical size at every resolution, so that the window fits it.
    const int w = static_cast<int>(1280 * r.scale), h = static_cast<int>(1024 * r.scale);
    UseDisplay use(server_for({w, h, r.dpi}).display());
    const auto dir = std::filesystem::temp_directory_path() /
                     ("lumivane-hidpi-" + std::to_string(::getpid()) + "-" + std::to_string(r.dpi));
    std::filesystem::create_directories(dir);

    fake::FakePlatform platform;
    platform.add_display("DISPLAY1", "Primary Adapter");
    platform.add_display("DISPLAY2", "Second Adapter");
    fake::ScriptedMessageBoxes boxes;
    {
        Lumivane app(platform, dir / "config.json", &boxes);
        tk::Interp& tk = app.tk();
        std::vector<std::string> background;
        tk.set_background_error_handler([&](const std::string& m) { background.push_back(m); });
        tk.update();

        // One scale, and the frame's sizes at it.
        EXPECT_EQ(tk.pixel_scale(), r.scale);
        auto px = [&](int n) { return static_cast<int>(std::lround(n * r.scale)); };
        auto winfo = [&](const char* what, const std::string& path) {
            return as_int(tk.call("winfo", what, path));
        };
        EXPECT_EQ(winfo("width", "."), px(500));
        EXPECT_GE(winfo("height", "."), px(640));
        EXPECT_EQ(winfo("height", probe(app).titlebar().path()), px(36));
        EXPECT_EQ(winfo("height", probe(app).statusbar().path()), px(28));
        EXPECT_EQ(winfo("x", probe(app).body().path()), px(10));
        // Each size rounded on its own: the canvas and the room above and below it.
        EXPECT_EQ(winfo("height", app.sliders().at("gamma_g").slider->widget().path()), px(24) + 2 * px(2));
        EXPECT_EQ(tk.call("grid", "columnconfigure",
                          tk.call("winfo", "parent", app.sliders().at("gamma_g").chip.path()), 2, "-minsize")
                      .to_int(),
                  px(68));

        int measured = 0;
        EXPECT_EQ(cut_texts(tk, ".", &measured), std::vector<std::string>{});
        // The window's labels and buttons: every one was looked at (title, links, rows, chips,
        // check box, the seven buttons, status line...).
        EXPECT_GE(measured, 30);

        // The name dialog, with a name as long as a user may well type.
        {
            ProfileNameDialog dialog(tk, tk::Widget(tk, "."), "Korvath攻略 夜间");
            tk.update();
            measured = 0;
            EXPECT_EQ(cut_texts(tk, dialog.path(), &measured), std::vector<std::string>{});
            EXPECT_EQ(measured, 4);  // heading, hint, the two buttons
            dialog._on_cancel();
        }
        // The capture dialog, with the longest preview a combination gives.
        {
            HotkeyDialog dialog(tk, tk::Widget(tk, "."), "Korvath攻略", &boxes);
            dialog.capture_var->set("Ctrl + Alt + Shift + Win + F12");
            tk.update();
            measured = 0;
            EXPECT_EQ(cut_texts(tk, dialog.path(), &measured), std::vector<std::string>{});
            EXPECT_EQ(measured, 7);  // two headings, the preview, the hint, three buttons
            dialog._on_cancel();
        }
        tk.update();
        EXPECT_EQ(background, std::vector<std::string>{});
    }
    std::filesystem::remove_all(dir);
}

// The resolution changes under a running window (on Windows: it moves to a monitor of another
// DPI): fonts follow it, everything is laid out again at the new scale, and what the cards showed
// is still shown; the sliders keep working.
// Dragged by its title bar onto a monitor of another DPI: the title bar that has the pointer is
// not remade under it, so the drag goes on across the edge; the new layout comes at the release,
// where the window is then. Without a drag the suggested place is taken at once.
TEST(HiDpiChange, ADragAcrossMonitorsGoesOnAndTheLayoutFollowsAtTheRelease) {
    UseDisplay use(server_for({1920, 1536, 96}).display());
    const auto dir =
        std::filesystem::temp_directory_path() / ("lumivane-dpidrag-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    fake::FakePlatform platform;
    platform.add_display("DISPLAY1", "Primary Adapter");
    fake::ScriptedMessageBoxes boxes;
    {
        Lumivane app(platform, dir / "config.json", &boxes);
        tk::Interp& tk = app.tk();
        std::vector<std::string> background;
        tk.set_background_error_handler([&](const std::string& m) { background.push_back(m); });
        tk.call("wm", "geometry", ".", "+200+150");
        tk.update();
        auto winfo = [&](const char* what, const std::string& path) {
            return as_int(tk.call("winfo", what, path));
        };
        const std::string bar = probe(app).titlebar().path();
        auto mouse = [&](const char* event, int root_x, int root_y) {
            tk.call("event", "generate", bar, event, "-x", 40, "-y", 10, "-rootx", root_x, "-rooty", root_y);
            tk.update();
        };
        // Pressed 40, 10 into the bar, then moved by 100, 20 and by 200, 40 in all.
        const int bar_x = winfo("rootx", bar), bar_y = winfo("rooty", bar);
        mouse("<Button-1>", bar_x + 40, bar_y + 10);
        mouse("<B1-Motion>", bar_x + 140, bar_y + 30);
        EXPECT_EQ(winfo("x", "."), 300);
        EXPECT_EQ(winfo("y", "."), 170);

        app._on_dpi_changed(144, std::pair{900, 900});
        tk.update();
        // Nothing remade yet: the same title bar, the old scale; the drag goes on.
        EXPECT_TRUE(as_int(tk.call("winfo", "exists", bar)));
        EXPECT_EQ(tk.pixel_scale(), 1.0);
        EXPECT_EQ(winfo("width", "."), 500);
        mouse("<B1-Motion>", bar_x + 240, bar_y + 50);
        EXPECT_EQ(winfo("x", "."), 400);
        EXPECT_EQ(winfo("y", "."), 190);

        mouse("<ButtonRelease-1>", bar_x + 240, bar_y + 50);
        tk.update();
        EXPECT_EQ(tk.pixel_scale(), 1.5);
        EXPECT_EQ(winfo("width", "."), 750);
        EXPECT_EQ(winfo("height", probe(app).titlebar().path()), 54);
        // Where the drag left it, not where the notice suggested before the drag went on.
        EXPECT_EQ(winfo("x", "."), 400);
        EXPECT_EQ(winfo("y", "."), 190);

        // No drag: laid out at once, at the suggested place.
        app._on_dpi_changed(96, std::pair{10, 20});
        tk.update();
        EXPECT_EQ(tk.pixel_scale(), 1.0);
        EXPECT_EQ(winfo("x", "."), 10);
        EXPECT_EQ(winfo("y", "."), 20);
        EXPECT_EQ(background, std::vector<std::string>{});
    }
    std::filesystem::remove_all(dir);
}

TEST(HiDpiChange, TheWindowIsLaidOutAgainAndKeepsWhatItShowed) {
    UseDisplay use(server_for({1920, 1536, 96}).display());
    const auto dir =
        std::filesystem::temp_directory_path() / ("lumivane-dpichange-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    fake::FakePlatform platform;
    platform.add_display("DISPLAY1", "Primary Adapter");
    platform.add_display("DISPLAY2", "Second Adapter");
    fake::ScriptedMessageBoxes boxes;
    {
        Lumivane app(platform, dir / "config.json", &boxes);
        tk::Interp& tk = app.tk();
        std::vector<std::string> background;
        tk.set_background_error_handler([&](const std::string& m) { background.push_back(m); });
        tk.update();
        ASSERT_EQ(tk.pixel_scale(), 1.0);
        auto winfo = [&](const char* what, const std::string& path) {
            return as_int(tk.call("winfo", what, path));
        };
        auto linespace = [&](const tk::Widget& w) {
            return as_int(tk.call("font", "metrics", w.cget("-font"), "-linespace"));
        };
        const int caption_line = linespace(probe(app).caption());

        // Something shown in every card: the second display with its own values, the lock off,
        // a profile name, a status.
        app.monitor_combo().call("current", 1);
        tk.call("event", "generate", app.monitor_combo().path(), "<<ComboboxSelected>>");
        app.link_gamma_var().set(false);
        app.sliders().at("gamma_b").slider->set(2.5, true);
        app.sliders().at("contrast").slider->set(0.75, true);
        // The steps' outcome is said once they go quiet; the status set after it is what shows.
        testing::pump_for(tk, static_cast<int>(MonitorGammaController::BURST_QUIET.count()) + 30);
        app.profile_var().set("夜间");
        app._set_status("warned", StatusLevel::Warn);
        tk.call("wm", "geometry", ".", "+200+150");
        tk.update();

        app._on_dpi_changed(144);
        tk.update();
        EXPECT_EQ(tk.pixel_scale(), 1.5);
        // Tk keeps the scaling as the screen's size in whole millimetres: 2.0 comes back close.
        EXPECT_NEAR(tk.call("tk", "scaling").to_double(), 2.0, 0.01);
        EXPECT_EQ(winfo("width", "."), 750);
        EXPECT_EQ(winfo("height", probe(app).titlebar().path()), 54);
        EXPECT_EQ(winfo("height", probe(app).statusbar().path()), 42);
        EXPECT_EQ(winfo("height", app.sliders().at("gamma_b").slider->widget().path()), 42);
        EXPECT_EQ(winfo("x", "."), 200);
        EXPECT_EQ(winfo("y", "."), 150);
        // Fonts are made anew for the new resolution.
        EXPECT_GE(linespace(probe(app).caption()), caption_line * 14 / 10);
        int measured = 0;
        EXPECT_EQ(cut_texts(tk, ".", &measured), std::vector<std::string>{});
        EXPECT_GE(measured, 30);

        // What was shown is shown again.
        EXPECT_EQ(app._get_current_device_name(), "DISPLAY2");
        EXPECT_FALSE(app.link_gamma_var().get());
        EXPECT_EQ(app.sliders().at("gamma_b").slider->get(), 2.5);
        EXPECT_EQ(app.sliders().at("gamma_b").label.cget("-text"), "2.50");
        EXPECT_EQ(app.sliders().at("gamma_r").label.cget("-text"), "1.00");
        EXPECT_EQ(app.sliders().at("contrast").label.cget("-text"), "0.75");
        EXPECT_EQ(app.profile_var().get(), "夜间");
        EXPECT_EQ(app.status_var().get(), "warned");
        EXPECT_EQ(app.status_label().cget("-foreground"), palette_color("warning"));
        EXPECT_EQ(app.sliders().size(), 5u);

        // The new sliders drive the ramp: a key on the focused gamma slider writes one ramp.
        auto& d2 = platform.display("DISPLAY2");
        d2.writes.clear();
        const std::string path = app.sliders().at("gamma_b").slider->widget().path();
        tk.call("focus", "-force", path);
        tk.update();
        tk.call("event", "generate", path, "<KeyPress>", "-keysym", "Right");
        ASSERT_EQ(d2.writes.size(), 1u);
        EXPECT_EQ(d2.writes.back(), compute_gamma_ramp(1.0, 0.75, 1.0, 1.0, 2.51));
        EXPECT_TRUE(platform.display("DISPLAY1").writes.empty());

        // And back: the layout of 96 DPI again, where it was asked to go.
        app._on_dpi_changed(96, std::pair{10, 20});
        tk.update();
        EXPECT_EQ(winfo("width", "."), 500);
        EXPECT_EQ(winfo("height", probe(app).titlebar().path()), 36);
        EXPECT_EQ(linespace(probe(app).caption()), caption_line);
        EXPECT_EQ(winfo("x", "."), 10);
        EXPECT_EQ(winfo("y", "."), 20);
        EXPECT_EQ(app.sliders().at("gamma_b").label.cget("-text"), "2.51");
        EXPECT_EQ(background, std::vector<std::string>{});
    }
    std::filesystem::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(Resolutions, HiDpi,
                         ::testing::Values(Resolution{96, 1.0}, Resolution{120, 1.25}, Resolution{144, 1.5},
                                           Resolution{192, 2.0}),
                         [](const auto& info) { return std::to_string(info.param.dpi) + "dpi"; });

// A message wider than the status line is shortened with "…" to the most of its beginning that
// fits the line's room in the status font, beside an icon and a version label that keep their
// places; the whole message stays in status_var and shows in a dark tooltip, inside the work
// area, while the pointer rests on it. Laid out again at another resolution, it fits again.
class StatusLineFits : public ::testing::TestWithParam<Resolution> {};

TEST_P(StatusLineFits, ALongMessageIsShortenedAndShownWholeInATooltip) {
    const Resolution r = GetParam();
    const int sw = static_cast<int>(1280 * r.scale), sh = static_cast<int>(1024 * r.scale);
    UseDisplay use(server_for({sw, sh, r.dpi}).display());
    const auto dir = std::filesystem::temp_directory_path() /
                     ("lumivane-status-" + std::to_string(::getpid()) + "-" + std::to_string(r.dpi));
    std::filesystem::create_directories(dir);

    fake::FakePlatform platform;
    platform.add_display("DISPLAY1", "Primary Adapter");
    // A panel along the bottom: the work area ends above it.
    platform::MonitorRect monitor{0, 0, sw, sh, true};
    monitor.work_x = 0;
    monitor.work_y = 0;
    monitor.work_width = sw;
    monitor.work_height = sh - static_cast<int>(40 * r.scale);
    platform.set_desktop({{monitor}, std::nullopt});
    fake::ScriptedMessageBoxes boxes;
    {
        Lumivane app(platform, dir / "config.json", &boxes);
        tk::Interp& tk = app.tk();
        std::vector<std::string> background;
        tk.set_background_error_handler([&](const std::string& m) { background.push_back(m); });
        tk.update();
        auto winfo = [&](const char* what, const std::string& path) {
            return as_int(tk.call("winfo", what, path));
        };
        // In the work area's bottom right corner: a tooltip that starts at the message and is
        // as wide as the window must be pulled back inside.
        tk.call("wm", "geometry", ".",
                "+" + std::to_string(sw - winfo("width", ".")) + "+" +
                    std::to_string(monitor.work_height - winfo("height", ".")));
        tk.update();
        const auto& line = probe(app).status_line();
        // Made anew when the window is laid out again.
        std::string label, version, bar;
        auto find_parts = [&] {
            label = app.status_label().path();
            version = probe(app).version_label().path();
            bar = probe(app).statusbar().path();
        };
        find_parts();
        const std::string_view ellipsis = "…";

        // The room the label has for its text, and a text's width in the label's font.
        auto room = [&] {
            int inset = 0;
            for (const char* option : {"-borderwidth", "-highlightthickness", "-padx"})
                inset += as_int(tk.call("winfo", "pixels", label, tk.call(label, "cget", option)));
            return winfo("width", label) - 2 * inset;
        };
        auto measure = [&](const std::string& text) {
            return as_int(
                tk.call("font", "measure", tk.call(label, "cget", "-font"), "-displayof", label, text));
        };
        auto one_line = [](std::string text) {
            for (char& c : text)
                if (c == '\n') c = ' ';
            return text;
        };
        // The version label where it belongs: mapped, whole, at the right end, after the text.
        auto expect_version_in_place = [&] {
            const Px px(tk);
            EXPECT_TRUE(tk.call("winfo", "ismapped", version).to_bool());
            EXPECT_EQ(tk.call(version, "cget", "-text").str(), "V 1.5 Tobrin");
            EXPECT_GE(winfo("width", version), winfo("reqwidth", version));
            EXPECT_EQ(winfo("x", version) + winfo("width", version), winfo("width", bar) - px(12));
            EXPECT_LE(winfo("x", label) + winfo("width", label), winfo("x", version));
        };
        // Shortened at its end to the most of its beginning that fits with the ellipsis.
        auto expect_shortened = [&](const std::string& whole) {
            const std::string text = one_line(whole);
            EXPECT_EQ(app.status_var().get(), whole);
            EXPECT_TRUE(line.shortened());
            const std::string shown = tk.call(label, "cget", "-text").str();
            ASSERT_TRUE(shown.ends_with(ellipsis)) << shown;
            const std::string kept = shown.substr(0, shown.size() - ellipsis.size());
            EXPECT_TRUE(text.starts_with(kept)) << shown;
            EXPECT_LE(measure(shown), room());
            EXPECT_LE(winfo("reqwidth", label), winfo("width", label));
            // One more character (past the blanks dropped before the ellipsis) would not fit.
            std::size_t next = kept.size();
            while (next < text.size() && text[next] == ' ') ++next;
            ASSERT_LT(next, text.size());
            do ++next;
            while (next < text.size() && (static_cast<unsigned char>(text[next]) & 0xC0) == 0x80);
            EXPECT_GT(measure(text.substr(0, next).append(ellipsis)), room()) << shown;
            expect_version_in_place();
        };

        std::string long_name;
        for (int i = 0; i < 12; ++i) long_name += "夜间模式 late night ";
        const std::vector<std::string> texts = {
            "已重新应用  显示器 2: DisplayPort-1（其 Gamma 曲线被系统或其他程序改动）",
            "方案 '" + long_name + "' 已保存",
            "第一行\n" + long_name,
            std::string(300, 'W'),
        };
        for (const auto& text : texts) {
            SCOPED_TRACE(text);
            app._set_status(text, StatusLevel::Warn);
            tk.update();
            expect_shortened(text);

            // The whole text in a tooltip once the pointer rests on the message; gone when it leaves.
            tk.call("event", "generate", label, "<Enter>");
            tk.update();
            EXPECT_EQ(line.tooltip(), "");
            ASSERT_TRUE(testing::pump_until(tk, [&] { return !line.tooltip().empty(); }));
            const std::string tip = line.tooltip();
            tk.update();
            EXPECT_TRUE(tk.call("winfo", "viewable", tip).to_bool());
            EXPECT_EQ(tk.call(tip + ".text", "cget", "-text").str(), one_line(text));
            EXPECT_EQ(tk.call(tip + ".text", "cget", "-background").str(), palette_color("card"));
            EXPECT_EQ(tk.call(tip + ".text", "cget", "-foreground").str(), palette_color("text"));
            EXPECT_EQ(tk.call(tip, "cget", "-background").str(), palette_color("border"));
            EXPECT_TRUE(tk.call("wm", "overrideredirect", tip).to_bool());
            EXPECT_LE(winfo("width", tip), winfo("width", "."));
            EXPECT_GE(winfo("rootx", tip), monitor.work_x);
            EXPECT_GE(winfo("rooty", tip), monitor.work_y);
            EXPECT_LE(winfo("rootx", tip) + winfo("width", tip), monitor.work_x + monitor.work_width);
            EXPECT_LE(winfo("rooty", tip) + winfo("height", tip), winfo("rooty", bar));
            // Its text wraps inside it: every line of it is shown.
            EXPECT_GE(winfo("height", tip + ".text"), winfo("reqheight", tip + ".text"));
            tk.call("event", "generate", label, "<Leave>");
            tk.update();
            EXPECT_EQ(line.tooltip(), "");
            EXPECT_FALSE(tk.exists(tip));
        }

        // A new message while the tooltip is open: it shows the new one, and goes when the new
        // one fits.
        tk.call("event", "generate", label, "<Enter>");
        ASSERT_TRUE(testing::pump_until(tk, [&] { return !line.tooltip().empty(); }));
        app._set_status(texts[1], StatusLevel::Ok);
        tk.update();
        ASSERT_NE(line.tooltip(), "");
        EXPECT_EQ(tk.call(line.tooltip() + ".text", "cget", "-text").str(), texts[1]);
        app._set_status("已应用  DISPLAY1", StatusLevel::Ok);
        tk.update();
        EXPECT_EQ(line.tooltip(), "");
        EXPECT_FALSE(line.shortened());
        EXPECT_EQ(tk.call(label, "cget", "-text").str(), "已应用  DISPLAY1");
        expect_version_in_place();
        // A message that fits opens no tooltip.
        testing::pump_for(tk, StatusLine::TOOLTIP_DELAY_MS + 300);
        EXPECT_EQ(line.tooltip(), "");
        tk.call("event", "generate", label, "<Leave>");

        // Written to the variable by other code, the line follows it just the same.
        app.status_var().set(texts[1]);
        tk.update();
        expect_shortened(texts[1]);

        // Laid out again at one and a half times the resolution and back: the whole message is
        // kept and fitted to the new width each time.
        const int before = winfo("width", ".");
        app._on_dpi_changed(r.dpi * 3 / 2);
        tk.update();
        find_parts();
        EXPECT_GT(winfo("width", "."), before);
        expect_shortened(texts[1]);
        app._on_dpi_changed(r.dpi);
        tk.update();
        find_parts();
        EXPECT_EQ(winfo("width", "."), before);
        expect_shortened(texts[1]);
        EXPECT_EQ(background, std::vector<std::string>{});
    }
    std::filesystem::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(Resolutions, StatusLineFits,
                         ::testing::Values(Resolution{96, 1.0}, Resolution{144, 1.5}),
                         [](const auto& info) { return std::to_string(info.param.dpi) + "dpi"; });

TEST(Scale, FromTheScreensResolution) {
    const struct {
        double dpi;
        double scale;
    } cases[] = {
        {96, 1.0},           {95.9, 1.0},   {100.04, 1.0},  {72, 1.0},     {0, 1.0},
        {std::nan(""), 1.0}, {120, 1.25},   {119.97, 1.25}, {143.86, 1.5}, {144, 1.5},
        {168, 1.75},         {192.38, 2.0}, {288, 3.0},     {108, 1.125},
    };
    for (const auto& k : cases) EXPECT_EQ(scale_for_dpi(k.dpi), k.scale) << k.dpi;
    // Halves away from zero, so that 1.5 x 5 = 7.5 gives 8 and nothing shrinks to nothing.
    EXPECT_EQ(scaled(1.5, 5), 8);
    EXPECT_EQ(scaled(1.25, 1), 1);
    EXPECT_EQ(scaled(1.5, 1), 2);
    EXPECT_EQ(scaled(1.0, 13), 13);
    EXPECT_EQ(scaled(2.0, 11), 22);
}

}  // namespace
}  // namespace lumivane

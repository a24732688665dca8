// A config.json that the start cannot use as it is: the box about it (its words, its parent, its
// place and look), and a file that could not be read, which no save may replace until it reads.

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "app/reason_texts.h"
#include "panel_fixture.h"
#include "widgets/theme.h"

namespace lumivane::testing {
namespace {

using namespace window_names;

constexpr const char* BROKEN = R"({ "profiles": { "a": {"brightness": 1.0, } })";
constexpr const char* WITH_A = R"({"profiles": {"A": {"brightness": 0.5}}, "hotkeys": {}})";

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = text.find('\n', start);
        out.push_back(text.substr(start, end - start));
        if (end == std::string::npos) return out;
        start = end + 1;
    }
}

std::string utf8(const std::filesystem::path& p) {
    const auto u8 = p.u8string();
    return std::string(u8.begin(), u8.end());
}

class ConfigLoad : public PanelFixture {
protected:
    std::string read_file(const std::filesystem::path& p) {
        std::ifstream in(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    std::vector<std::string> entries() {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(dir))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    std::vector<std::string> profile_names() {
        std::vector<std::string> names;
        for (const auto& n : app->profile_combo().call("cget", "-values").to_list()) names.push_back(n);
        return names;
    }
};

// What the box says of a damaged file: where it is now, by its real name, that the profiles are
// missing for now and are in that file, and the reason in a few words on a line of its own. It
// comes once the window is on the screen, in the dark look of the program's boxes.
TEST_F(ConfigLoad, ADamagedFileIsSaidOverTheShownWindowWithWhereItIsKept) {
    struct Case {
        const char* name;
        bool earlier_kept;  // a config.json.bad from before
        const char* kept_name;
    };
    const Case cases[] = {{"first", false, "config.json.bad"},
                          {"with an earlier one", true, "config.json.bad.1"}};
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        app.reset();
        boxes.shown.clear();
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        if (tc.earlier_kept) std::ofstream(dir / "config.json.bad") << "old";
        write_config(BROKEN);
        bool mapped_then = false;
        std::string background_then;
        boxes.on_show = [&](const fake::ScriptedMessageBoxes::Shown&) {
            mapped_then = tk().call("winfo", "ismapped", ".").to_bool();
            background_then = tk().call("ttk::style", "lookup", ".", "-background").str();
        };
        LumivaneOptions options;
        options.show_when_built = false;
        auto& a = make_app(std::move(options));
        a.show_at_start();
        update();
        boxes.on_show = nullptr;

        ASSERT_EQ(boxes.shown.size(), 1u);
        EXPECT_EQ(boxes.shown[0].kind, Kind::warning);
        EXPECT_EQ(boxes.shown[0].title, "Tobrin提示");
        const auto lines = lines_of(boxes.shown[0].message);
        ASSERT_EQ(lines.size(), 2u) << boxes.shown[0].message;
        const std::string kept = utf8(dir / tc.kept_name);
        EXPECT_NE(lines[0].find("config.json 已损坏"), std::string::npos) << lines[0];
        EXPECT_NE(lines[0].find("已原样另存为 " + kept + "。"), std::string::npos) << lines[0];
        EXPECT_NE(lines[0].find("暂时没有以前的方案"), std::string::npos) << lines[0];
        EXPECT_NE(lines[0].find("它们仍在那个文件里"), std::string::npos) << lines[0];
        EXPECT_EQ(lines[1], "原因：第 1 行第 42 列：语法错误");
        EXPECT_EQ(boxes.shown[0].message.find("json.exception"), std::string::npos);

        EXPECT_TRUE(mapped_then);
        EXPECT_EQ(background_then, palette_color("bg"));
        EXPECT_EQ(read_file(dir / tc.kept_name), BROKEN);
        // The start goes on with a new document, which a save may write.
        EXPECT_EQ(a.config_data(), new_config_document());
        EXPECT_FALSE(a.config_saves_wait());
        save_as("B");
        EXPECT_EQ(status_text(), "方案 'B' 已保存");
        EXPECT_TRUE(a.config_data()["profiles"].contains("B"));
        EXPECT_EQ(ConfigDocument::parse(read_file(config_path)), a.config_data());
    }
}

// Tk's own box: a child of the main window over it, on the primary monitor (Tk alone would
// centre it on the whole X screen, across both monitors), in the window's dark look. Started
// hidden, it still comes on the primary monitor's work area.
TEST_F(ConfigLoad, TheRealBoxIsOnThePrimaryMonitorOverTheWindow) {
    real_boxes = true;
    platform::MonitorRect second{640, 0, 640, 1024};
    platform::MonitorRect primary{0, 0, 640, 1024};
    primary.primary = true;
    primary.work_x = 0;
    primary.work_y = 0;
    primary.work_width = 640;
    primary.work_height = 1000;  // a panel at the bottom
    second.work_x = 640;
    second.work_y = 0;
    second.work_width = 640;
    second.work_height = 1024;
    // The second monitor first: the box must not simply go to the first one listed.
    platform.set_desktop({{second, primary}, std::nullopt});
    for (bool hidden : {false, true}) {
        SCOPED_TRACE(hidden ? "started hidden" : "shown");
        app.reset();
        write_config(BROKEN);
        std::filesystem::remove(dir / "config.json.bad");
        struct Seen {
            bool exists = false;
            std::string transient_for;
            int x = 0, y = 0, width = 0, height = 0;
            std::string background;
            std::string text;
        } seen;
        std::function<void()> look;
        int tries = 0;
        std::string box;
        look = [&] {
            if (++tries > 200) {
                ADD_FAILURE() << "no box came";
                for (const auto& w : tk().call("winfo", "children", ".").to_list())
                    std::fprintf(stderr, "child %s\n", w.c_str());
                return;
            }
            // A box is made as a child of its parent.
            box.clear();
            for (const char* candidate : {".__tk__messagebox", ".box_anchor.__tk__messagebox"})
                if (tk().exists(candidate)) box = candidate;
            if (box.empty() || !tk().call("winfo", "ismapped", box).to_bool()) {
                tk().after(20, look);
                return;
            }
            update();
            seen.exists = true;
            seen.transient_for = tk().call("wm", "transient", box).str();
            seen.x = static_cast<int>(tk().call("winfo", "rootx", box).to_int());
            seen.y = static_cast<int>(tk().call("winfo", "rooty", box).to_int());
            seen.width = static_cast<int>(tk().call("winfo", "width", box).to_int());
            seen.height = static_cast<int>(tk().call("winfo", "height", box).to_int());
            seen.background = tk().call(box, "cget", "-background").str();
            seen.text = tk().call(box + ".msg", "cget", "-text").str();
            tk().call(box + ".ok", "invoke");
        };
        LumivaneOptions options;
        options.start_hidden = hidden;
        // Mapped by show_at_start, as the program's start does once the tray has decided: the
        // look is waiting by then, and runs inside the box's own wait.
        options.show_when_built = false;
        auto& a = make_app(std::move(options));
        tk().after(20, look);
        a.show_at_start();
        ASSERT_TRUE(seen.exists);
        EXPECT_EQ(seen.text, config_load_notice(LoadResult{new_config_document(), "第 1 行第 42 列：语法错误",
                                                           dir / "config.json.bad", LoadOutcome::Damaged},
                                                config_path)
                                 .value_or("?"));
        EXPECT_EQ(seen.background, palette_color("bg"));
        // Wholly on the primary monitor's work area, and centred there (or over the window,
        // which is itself centred there).
        EXPECT_GE(seen.x, 0);
        EXPECT_LE(seen.x + seen.width, 640);
        EXPECT_GE(seen.y, 0);
        EXPECT_LE(seen.y + seen.height, 1000);
        EXPECT_NEAR(seen.x + seen.width / 2, 320, 2);
        if (hidden) {
            EXPECT_NEAR(seen.y + seen.height / 2, 500, 2);
            EXPECT_NE(seen.transient_for, ".");
            EXPECT_FALSE(tk().exists(seen.transient_for));  // the anchor went with the box
        } else {
            EXPECT_EQ(seen.transient_for, ".");
            const int wy = static_cast<int>(tk().call("winfo", "rooty", ".").to_int());
            const int wh = static_cast<int>(tk().call("winfo", "height", ".").to_int());
            EXPECT_NEAR(seen.y + seen.height / 2, wy + wh / 2, 2);
        }
    }
}

// Another program holds config.json at start (here by a lease, as file servers and sync
// clients do on Linux): the profiles in it are never lost. No save replaces it while it cannot be
// read; once it is let go, it is read and its profiles come into the window.
TEST_F(ConfigLoad, AHeldFileIsNeverOverwrittenAndIsTakenInOnceLetGo) {
    write_config(WITH_A);
    // The holder (this process) is told of each wish to read by SIGIO, fatal by default.
    const auto old_sigio = std::signal(SIGIO, SIG_IGN);
    int holder = ::open(config_path.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(::fcntl(holder, F_SETLEASE, F_WRLCK), 0) << std::strerror(errno);
    auto let_go = [&] {
        if (holder < 0) return;
        (void)::fcntl(holder, F_SETLEASE, F_UNLCK);
        ::close(holder);
        holder = -1;
    };

    auto& a = start();
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_NE(boxes.shown[0].message.find("暂时无法读取（被其他程序占用）"), std::string::npos)
        << boxes.shown[0].message;
    EXPECT_NE(boxes.shown[0].message.find("暂不保存"), std::string::npos);
    EXPECT_TRUE(a.config_saves_wait());
    EXPECT_TRUE(profile_names().empty());

    // A save while it is held: refused, with the reason in a box and on the status line.
    save_as("B");
    const std::string refusal = "config.json 暂时无法读取（被其他程序占用），为保护已有方案，暂不保存";
    ASSERT_EQ(boxes.shown.size(), 2u);
    EXPECT_EQ(boxes.shown[1].message, refusal);
    EXPECT_EQ(status_text(), refusal);
    let_go();
    EXPECT_EQ(read_file(config_path), WITH_A);
    EXPECT_EQ(entries(), std::vector<std::string>{"config.json"});

    // Let go: the next look reads it, and its profiles replace what the window had.
    ASSERT_TRUE(pump_until(
        tk(), [&] { return !a.config_saves_wait(); }, std::chrono::seconds(10)));
    update();
    EXPECT_EQ(profile_names(), std::vector<std::string>{"A"});
    EXPECT_EQ(a.config_data(), ConfigDocument::parse(WITH_A));
    EXPECT_EQ(
        status_text(),
        "config.json 现在可以读取了，已载入其中的方案和快捷键。无法读取期间所做的更改没有保存，请重新操作。");
    EXPECT_EQ(boxes.shown.size(), 3u);
    EXPECT_EQ(read_file(config_path), WITH_A);

    // From now on saves go to the file, which keeps A.
    save_as("C");
    EXPECT_EQ(status_text(), "方案 'C' 已保存");
    const ConfigDocument saved = ConfigDocument::parse(read_file(config_path));
    EXPECT_TRUE(saved["profiles"].contains("A"));
    EXPECT_TRUE(saved["profiles"].contains("C"));
    EXPECT_FALSE(saved["profiles"].contains("B"));
    let_go();
    std::signal(SIGIO, old_sigio);
}

// A file the program may not read (an I/O error, no permission): the same protection, and a
// save attempt once it reads takes the file in rather than writing over it.
TEST_F(ConfigLoad, AnUnreadableFileIsTakenInAtTheNextSaveOnceItReads) {
    write_config(WITH_A);
    bool failing = true;
    ConfigFileAccess files = system_config_files();
    const auto real_read = files.read;
    files.read = [&](const std::filesystem::path& p,
                     std::string& out) -> std::optional<platform::FileReadError> {
        if (failing)
            return platform::FileReadError{platform::FileReadError::Kind::System, "EIO",
                                           std::error_code(EIO, std::generic_category())};
        return real_read(p, out);
    };
    LumivaneOptions options;
    options.config_files = files;
    auto& a = make_app(std::move(options));
    update();
    ASSERT_EQ(boxes.shown.size(), 1u);
    const auto lines = lines_of(boxes.shown[0].message);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find(utf8(config_path) + " 无法读取"), std::string::npos) << lines[0];
    EXPECT_EQ(lines[1], "原因：" + std::generic_category().message(EIO));
    EXPECT_TRUE(a.config_saves_wait());

    failing = false;
    save_as("B");
    // Refused all the same (this document has not the file's profiles), then the file came in.
    ASSERT_EQ(boxes.shown.size(), 2u);
    EXPECT_NE(boxes.shown[1].message.find("现在可以读取了"), std::string::npos) << boxes.shown[1].message;
    update();
    EXPECT_FALSE(a.config_saves_wait());
    EXPECT_EQ(profile_names(), std::vector<std::string>{"A"});
    EXPECT_EQ(read_file(config_path), WITH_A);
}

}  // namespace
}  // namespace lumivane::testing

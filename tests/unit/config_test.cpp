#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "config/config.h"

namespace fs = std::filesystem;

namespace lumivane {
namespace {

#ifdef _WIN32
const std::string EOL = "\r\n";
#else
const std::string EOL = "\n";
#endif

// Lines joined with the platform's line break, without a final one: the written layout.
std::string lines(std::initializer_list<std::string> ls) {
    std::string out;
    for (const auto& l : ls) {
        if (!out.empty()) out += EOL;
        out += l;
    }
    return out;
}

class ConfigTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "lumivane-config-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir = pattern;
        path = dir / "config.json";
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    static std::string read(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }
    static void write(const fs::path& p, const std::string& bytes) {
        std::ofstream out(p, std::ios::binary);
        out << bytes;
    }
    std::vector<std::string> entries() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    fs::path dir;
    fs::path path;
};

ConfigDocument profile(double b, double c, double r, double g, double bl) {
    ConfigDocument p = ConfigDocument::object();
    p["brightness"] = b;
    p["contrast"] = c;
    p["gamma_r"] = r;
    p["gamma_g"] = g;
    p["gamma_b"] = bl;
    return p;
}

TEST_F(ConfigTest, WritesADocumentWithOneProfileByteForByte) {
    ConfigDocument doc = new_config_document();
    doc["profiles"]["夜间 模式"] = profile(1.0, 1.25, 0.1 + 0.2, 2.0, 0.7000000000000001);
    ASSERT_TRUE(save_config(doc, path).ok);
    const std::string expected = lines({
        "{",
        "  \"profiles\": {",
        "    \"夜间 模式\": {",
        "      \"brightness\": 1.0,",
        "      \"contrast\": 1.25,",
        "      \"gamma_r\": 0.30000000000000004,",
        "      \"gamma_g\": 2.0,",
        "      \"gamma_b\": 0.7000000000000001",
        "    }",
        "  },",
        "  \"hotkeys\": {},",
        "  \"last_profile\": null",
        "}",
    });
    EXPECT_EQ(read(path), expected);
    EXPECT_EQ(entries(), std::vector<std::string>{"config.json"});  // no temporary left behind
}

TEST_F(ConfigTest, NumberForms) {
    struct Case {
        const char* name;
        ConfigDocument value;
        const char* written;
    };
    const Case cases[] = {
        {"whole double", 1.0, "1.0"},
        {"zero double", 0.0, "0.0"},
        {"two", 2.0, "2.0"},
        {"slider sum", 0.1 + 0.2, "0.30000000000000004"},
        {"short decimal", 0.85, "0.85"},
        {"third", 1.0 / 3.0, "0.3333333333333333"},
        {"slider step", 1.1 * 3, "3.3000000000000003"},
        {"integer read as integer", ConfigDocument::parse("5"), "5"},
        {"negative integer", ConfigDocument::parse("-3"), "-3"},
        {"decimal read with trailing zero", ConfigDocument::parse("1.50"), "1.5"},
        {"whole number read with a point", ConfigDocument::parse("2.0"), "2.0"},
        {"exponent read", ConfigDocument::parse("1E2"), "100.0"},
    };
    for (const auto& tc : cases) {
        ConfigDocument doc = ConfigDocument::object();
        doc["v"] = tc.value;
        const std::string text = serialize_config(doc);
        EXPECT_EQ(text, lines({"{", std::string("  \"v\": ") + tc.written, "}"})) << tc.name;
        // Whatever was written reads back as the very same number and kind.
        const ConfigDocument back = ConfigDocument::parse(text);
        EXPECT_EQ(back["v"].type(), tc.value.type()) << tc.name;
        EXPECT_EQ(back["v"], tc.value) << tc.name;
    }
}

TEST_F(ConfigTest, UnknownMembersLastProfileAndOrderSurviveASave) {
    // CRLF line breaks and odd spacing are accepted on reading.
    write(path,
          "{\"version\": 3,\r\n \"profiles\": {\"B\": {\"brightness\": 1, \"contrast\": 1.0, \"gamma_r\": 1,"
          " \"gamma_g\": 1, \"gamma_b\": 1}, \"Legacy\": {\"\\\\\\\\.\\\\DISPLAY1\": {\"brightness\": 0.5}}},\r\n"
          " \"extra\": {\"nested\": [1, 2.5, \"\\u00e9\\n\"], \"empty\": {}, \"none\": []},\r\n"
          " \"hotkeys\": {\"f9\": \"B\"}, \"last_profile\": {\"kept\": true}, \"tail\": \"end\"}\r\n");
    LoadResult loaded = load_config(path);
    ASSERT_FALSE(loaded.warning) << *loaded.warning;
    ConfigDocument& doc = loaded.document;

    doc["profiles"]["B"] = profile(1.5, 1.0, 1.0, 1.0, 1.0);   // replaced in its place
    doc["profiles"]["C"] = profile(1.0, 1.0, 1.0, 1.0, 1.0);   // a new profile goes last
    doc["hotkeys"]["ctrl+f1"] = "C";
    ASSERT_TRUE(save_config(doc, path).ok);

    const std::string expected = lines({
        "{",
        "  \"version\": 3,",
        "  \"profiles\": {",
        "    \"B\": {",
        "      \"brightness\": 1.5,",
        "      \"contrast\": 1.0,",
        "      \"gamma_r\": 1.0,",
        "      \"gamma_g\": 1.0,",
        "      \"gamma_b\": 1.0",
        "    },",
        "    \"Legacy\": {",
        "      \"\\\\\\\\.\\\\DISPLAY1\": {",
        "        \"brightness\": 0.5",
        "      }",
        "    },",
        "    \"C\": {",
        "      \"brightness\": 1.0,",
        "      \"contrast\": 1.0,",
        "      \"gamma_r\": 1.0,",
        "      \"gamma_g\": 1.0,",
        "      \"gamma_b\": 1.0",
        "    }",
        "  },",
        "  \"extra\": {",
        "    \"nested\": [",
        "      1,",
        "      2.5,",
        "      \"é\\n\"",
        "    ],",
        "    \"empty\": {},",
        "    \"none\": []",
        "  },",
        "  \"hotkeys\": {",
        "    \"f9\": \"B\",",
        "    \"ctrl+f1\": \"C\"",
        "  },",
        "  \"last_profile\": {",
        "    \"kept\": true",
        "  },",
        "  \"tail\": \"end\"",
        "}",
    });
    EXPECT_EQ(read(path), expected);

    // An unchanged document is written back unchanged (applying a profile rewrites the file).
    LoadResult again = load_config(path);
    ASSERT_TRUE(save_config(again.document, path).ok);
    EXPECT_EQ(read(path), expected);
}

TEST_F(ConfigTest, IntegersStayIntegersThroughLoadAndSave) {
    write(path, "{\"profiles\":{\"P\":{\"brightness\":1,\"contrast\":0,\"gamma_r\":2,\"gamma_g\":1.0,\"gamma_b\":-1}}}");
    LoadResult loaded = load_config(path);
    ASSERT_FALSE(loaded.warning);
    ASSERT_TRUE(save_config(loaded.document, path).ok);
    EXPECT_EQ(read(path), lines({
                              "{",
                              "  \"profiles\": {",
                              "    \"P\": {",
                              "      \"brightness\": 1,",
                              "      \"contrast\": 0,",
                              "      \"gamma_r\": 2,",
                              "      \"gamma_g\": 1.0,",
                              "      \"gamma_b\": -1",
                              "    }",
                              "  }",
                              "}",
                          }));
}

TEST_F(ConfigTest, NoFileGivesANewDocumentAndCreatesNothing) {
    LoadResult loaded = load_config(path);
    EXPECT_FALSE(loaded.warning);
    EXPECT_TRUE(loaded.kept_as.empty());
    EXPECT_EQ(serialize_config(loaded.document),
              lines({"{", "  \"profiles\": {},", "  \"hotkeys\": {},", "  \"last_profile\": null", "}"}));
    EXPECT_TRUE(entries().empty());
}

TEST_F(ConfigTest, AnEmptyObjectIsAcceptedAndMembersAreAppended) {
    write(path, "{}");
    LoadResult loaded = load_config(path);
    ASSERT_FALSE(loaded.warning);
    EXPECT_EQ(loaded.document, ConfigDocument::object());
    EXPECT_TRUE(hotkey_map_of(loaded.document).empty());
    loaded.document["profiles"]["P"] = profile(1.0, 1.0, 1.0, 1.0, 1.0);
    loaded.document["hotkeys"]["f9"] = "P";
    ASSERT_TRUE(save_config(loaded.document, path).ok);
    const ConfigDocument back = load_config(path).document;
    std::vector<std::string> keys;
    for (const auto& [k, v] : back.items()) keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"profiles", "hotkeys"}));
}

TEST_F(ConfigTest, UnusableFileIsKeptAsideAndANewDocumentReturned) {
    struct Case {
        const char* name;
        std::string content;
    };
    const Case cases[] = {
        {"not JSON", "{\"profiles\": {"},
        {"empty file", ""},
        {"trailing garbage", "{} x"},
        {"array at the top", "[1, 2]"},
        {"text at the top", "\"config\""},
        {"profiles is an array", "{\"profiles\": [], \"hotkeys\": {}}"},
        {"profiles is null", "{\"profiles\": null}"},
        {"hotkeys is text", "{\"profiles\": {}, \"hotkeys\": \"ctrl+a\"}"},
        {"invalid UTF-8", "{\"profiles\": {\"\xff\xfe\": {}}}"},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        fs::remove_all(dir);
        fs::create_directory(dir);
        write(path, tc.content);
        LoadResult loaded = load_config(path);
        ASSERT_TRUE(loaded.warning.has_value());
        EXPECT_FALSE(loaded.warning->empty());
        EXPECT_EQ(loaded.document, new_config_document());
        EXPECT_EQ(loaded.kept_as, fs::path(path.string() + ".bad"));
        EXPECT_FALSE(fs::exists(path));
        EXPECT_EQ(read(loaded.kept_as), tc.content);  // nothing lost
    }
}

TEST_F(ConfigTest, AFolderInPlaceOfTheFileIsKeptAsideToo) {
    fs::create_directory(path);
    write(path / "inside", "x");
    LoadResult loaded = load_config(path);
    ASSERT_TRUE(loaded.warning.has_value());
    EXPECT_EQ(loaded.document, new_config_document());
    EXPECT_EQ(read(dir / "config.json.bad" / "inside"), "x");
}

TEST_F(ConfigTest, AnEarlierKeptFileIsNotOverwritten) {
    write(dir / "config.json.bad", "first");
    write(path, "second{");
    LoadResult loaded = load_config(path);
    ASSERT_TRUE(loaded.warning.has_value());
    EXPECT_EQ(loaded.kept_as, dir / "config.json.bad.1");
    EXPECT_EQ(read(dir / "config.json.bad"), "first");
    EXPECT_EQ(read(dir / "config.json.bad.1"), "second{");
}

TEST_F(ConfigTest, SaveReplacesTheFileAndKeepsItsPermissions) {
    write(path, "old");
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    ConfigDocument doc = new_config_document();
    SaveResult result = save_config(doc, path);
    ASSERT_TRUE(result) << result.error;
    EXPECT_EQ(read(path), serialize_config(doc));
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(entries(), std::vector<std::string>{"config.json"});
}

TEST_F(ConfigTest, FailedSaveReportsAndLeavesTheOldFileIntact) {
    const std::string old = "{\"profiles\": {}}";
    write(path, old);

    // Text that is not UTF-8 cannot be written as JSON.
    ConfigDocument bad = new_config_document();
    bad["profiles"]["\xc3"] = profile(1, 1, 1, 1, 1);
    SaveResult r1 = save_config(bad, path);
    EXPECT_FALSE(r1.ok);
    EXPECT_FALSE(r1.error.empty());
    EXPECT_EQ(read(path), old);

    // The disk refuses the bytes midway (file size limit): the old file is untouched.
    ConfigDocument big = new_config_document();
    for (int i = 0; i < 200; ++i) big["profiles"]["profile " + std::to_string(i)] = profile(1, 1, 1, 1, 1);
    struct rlimit saved {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    small.rlim_cur = 4096;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    SaveResult r2 = save_config(big, path);
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, old_handler);
    EXPECT_FALSE(r2.ok);
    EXPECT_NE(r2.error.find("写入"), std::string::npos) << r2.error;
    EXPECT_EQ(read(path), old);
    EXPECT_EQ(entries(), std::vector<std::string>{"config.json"});  // temporary removed

    // A folder that does not exist.
    SaveResult r3 = save_config(new_config_document(), dir / "missing" / "config.json");
    EXPECT_FALSE(r3.ok);
    EXPECT_FALSE(fs::exists(dir / "missing"));
}

TEST_F(ConfigTest, FailedRenameRemovesTheTemporary) {
    fs::create_directory(path);  // something that a file cannot replace
    write(path / "keep", "x");
    SaveResult r = save_config(new_config_document(), path);
    EXPECT_FALSE(r.ok);
    EXPECT_FALSE(r.error.empty());
    EXPECT_EQ(read(path / "keep"), "x");
    EXPECT_EQ(entries(), std::vector<std::string>{"config.json"});
}

TEST(ConfigPath, IsBesideTheExecutable) {
    const fs::path exe = fs::read_symlink("/proc/self/exe");
    EXPECT_EQ(get_config_path(), exe.parent_path() / "config.json");
}

TEST(HotkeyMapOf, KeepsOrderAndSkipsWhatIsNotAProfileName) {
    ConfigDocument doc = ConfigDocument::parse(
        R"({"hotkeys": {"f9": "B", "ctrl+a": "A", "x": 5, "shift+f1": "B", "y": null}})");
    const HotkeyMap expected = {{"f9", "B"}, {"ctrl+a", "A"}, {"shift+f1", "B"}};
    EXPECT_EQ(hotkey_map_of(doc), expected);
    EXPECT_TRUE(hotkey_map_of(new_config_document()).empty());
    EXPECT_TRUE(hotkey_map_of(ConfigDocument::parse(R"({"profiles": {}})")).empty());
}

}  // namespace
}  // namespace lumivane

#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <condition_variable>
#include <mutex>
#include <numeric>
#include <cstring>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <future>
#include <limits>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <fcntl.h>
#include <grp.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "config/config.h"
#include "config/config_writer.h"
#include "config/profile_store.h"
#include "platform/files.h"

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
        {"slider value with a short form", 4.478848922662928, "4.478848922662928"},
        {"negative zero", -0.0, "-0.0"},
        {"tiny", 1e-7, "1e-07"},
        {"huge", 1e300, "1e+300"},
        {"lowest integer", ConfigDocument::parse("-9223372036854775808"), "-9223372036854775808"},
        {"highest unsigned", ConfigDocument::parse("18446744073709551615"), "18446744073709551615"},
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

// The shortest text that reads back as d, with ".0" when it would otherwise read as an integer.
std::string shortest(double d) {
    char buf[64];
    const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, d);
    EXPECT_EQ(ec, std::errc());
    std::string text(buf, end);
    if (text.find_first_of(".e") == std::string::npos) text += ".0";
    return text;
}

TEST_F(ConfigTest, SliderLikeValuesAreWrittenInTheirShortestForm) {
    // Values as a slider produces them: a start plus a fraction of the range, at random.
    std::mt19937_64 random(20240601);
    std::uniform_real_distribution<double> fraction(0.0, 1.0);
    for (int i = 0; i < 5000; ++i) {
        const double lo = i % 2 ? 0.1 : 0.0;
        const double hi = i % 3 ? 5.0 : 2.0;
        const double v = lo + fraction(random) * (hi - lo);
        ConfigDocument doc = ConfigDocument::object();
        doc["v"] = v;
        const std::string text = serialize_config(doc);
        ASSERT_EQ(text, lines({"{", "  \"v\": " + shortest(v), "}"})) << i;
        const std::string number = text.substr(text.find(": ") + 2, text.rfind(EOL) - text.find(": ") - 2);
        EXPECT_EQ(std::strtod(number.c_str(), nullptr), v) << number;
    }
}

TEST_F(ConfigTest, NonFiniteNumbersAreWrittenAsNull) {
    // JSON has no text for them (no file can hold them); null keeps the file readable.
    for (double v : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                     -std::numeric_limits<double>::infinity()}) {
        ConfigDocument doc = ConfigDocument::object();
        doc["v"] = v;
        EXPECT_EQ(serialize_config(doc), lines({"{", "  \"v\": null", "}"})) << v;
    }
}

// The layout of everything but doubles is that of the library's own pretty-printer (with the
// platform's line break), which earlier versions used to write the file.
TEST_F(ConfigTest, LayoutMatchesTheLibraryPrettyPrinter) {
    std::vector<ConfigDocument> docs = {
        ConfigDocument::object(),
        new_config_document(),
        ConfigDocument::parse(R"({"a": [], "b": {}, "c": [[], {}, [[]], [{}], [1, [2, [3]]]],
            "d": {"e": {"f": {}}}, "t": true, "f": false, "n": null, "i": -42, "u": 18446744073709551615,
            "s": "\u0001\u001f\u007f\b\f\n\r\t\"\\/\u00e9\u4e2d\ud83d\ude00", "": "empty key",
            "\u0000key\u0002": [null, true, "x"], "half": 0.5, "big": 12345678901234567})"),
        ConfigDocument::array(),
        ConfigDocument::parse(R"([[[]], 1, "two", {"three": [3]}])"),
        ConfigDocument("top-level text"),
        ConfigDocument(nullptr),
    };
    ConfigDocument raw = ConfigDocument::object();
    raw[std::string("nul\0inside", 10)] = std::string("\x00\x01\x1b\x7f end", 8);
    raw["夜间 模式"] = "中文 ✓ \xf4\x8f\xbf\xbf";
    docs.push_back(raw);
    for (const auto& doc : docs) {
        std::string expected;
        for (char c : doc.dump(2, ' ', false, nlohmann::json::error_handler_t::strict)) {
            if (c == '\n')
                expected += EOL;
            else
                expected += c;
        }
        EXPECT_EQ(serialize_config(doc), expected);
    }
}

TEST_F(ConfigTest, TextThatIsNotUtf8IsRefused) {
    struct Case {
        const char* name;
        std::string text;
        bool valid;
    };
    const Case cases[] = {
        {"ASCII", "plain", true},
        {"two bytes", "\xc3\xa9", true},
        {"three bytes", "\xe4\xb8\xad", true},
        {"last before surrogates", "\xed\x9f\xbf", true},
        {"four bytes", "\xf0\x9f\x98\x80", true},
        {"highest code point", "\xf4\x8f\xbf\xbf", true},
        {"cut short at the end", "ab\xc3", false},
        {"cut short before ASCII", "\xe4\xb8x", false},
        {"lone continuation byte", "\x80", false},
        {"overlong slash", "\xc0\xaf", false},
        {"overlong three bytes", "\xe0\x80\xaf", false},
        {"overlong four bytes", "\xf0\x80\x80\xaf", false},
        {"surrogate", "\xed\xa0\x80", false},
        {"above the highest code point", "\xf4\x90\x80\x80", false},
        {"byte never used", "\xff", false},
        {"five-byte lead", "\xf8\x88\x80\x80\x80", false},
    };
    for (const auto& tc : cases) {
        for (bool as_key : {false, true}) {
            SCOPED_TRACE(std::string(tc.name) + (as_key ? " as name" : " as value"));
            ConfigDocument doc = ConfigDocument::object();
            doc["list"] = ConfigDocument::array();
            if (as_key) {
                doc["list"].push_back({{tc.text, 1}});
            } else {
                doc["list"].push_back(tc.text);
            }
            if (tc.valid) {
                EXPECT_NO_THROW(serialize_config(doc));
                EXPECT_EQ(ConfigDocument::parse(serialize_config(doc)), doc);
            } else {
                EXPECT_THROW(serialize_config(doc), std::invalid_argument);
            }
        }
    }
}

// A document whose "x" member holds `inner` arrays nested in each other: 1 + inner levels.
std::string nested_text(int inner) {
    return "{\"profiles\": {}, \"x\": " + std::string(static_cast<std::size_t>(inner), '[') +
           std::string(static_cast<std::size_t>(inner), ']') + "}";
}

ConfigDocument nested_document(int levels) {
    ConfigDocument v = ConfigDocument::array();
    for (int i = 1; i < levels - 1; ++i) {
        ConfigDocument outer = ConfigDocument::array();
        outer.push_back(std::move(v));
        v = std::move(outer);
    }
    ConfigDocument doc = ConfigDocument::object();
    doc["x"] = std::move(v);
    return doc;
}

TEST_F(ConfigTest, TooDeepNestingIsAnUnusableFile) {
    struct Case {
        const char* name;
        int inner;
        bool usable;
    };
    const Case cases[] = {
        {"at the limit", MAX_CONFIG_DEPTH - 1, true},
        {"one level more", MAX_CONFIG_DEPTH, false},
        {"200000 levels", 200000, false},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        fs::remove_all(dir);
        fs::create_directory(dir);
        const std::string text = nested_text(tc.inner);
        write(path, text);
        LoadResult loaded = load_config(path);
        if (tc.usable) {
            ASSERT_FALSE(loaded.warning) << *loaded.warning;
            EXPECT_TRUE(loaded.kept_as.empty());
            // Whatever loads can be saved and loads again the same.
            const SaveResult saved = save_config(loaded.document, path);
            ASSERT_TRUE(saved) << saved.error;
            const LoadResult again = load_config(path);
            EXPECT_FALSE(again.warning);
            EXPECT_EQ(again.document, loaded.document);
        } else {
            ASSERT_TRUE(loaded.warning.has_value());
            EXPECT_NE(loaded.warning->find(std::to_string(MAX_CONFIG_DEPTH)), std::string::npos)
                << *loaded.warning;
            EXPECT_EQ(loaded.document, new_config_document());
            EXPECT_EQ(loaded.kept_as, fs::path(path.string() + ".bad"));
            EXPECT_FALSE(fs::exists(path));
            EXPECT_EQ(read(loaded.kept_as), text);
            // The first save then simply writes the new document.
            ASSERT_TRUE(save_config(loaded.document, path));
            EXPECT_EQ(read(path), serialize_config(new_config_document()));
        }
    }
}

TEST_F(ConfigTest, TooDeepADocumentIsNotWritten) {
    EXPECT_NO_THROW(serialize_config(nested_document(MAX_CONFIG_DEPTH)));
    const std::string old = "{\"profiles\": {}}";
    write(path, old);
    for (int levels : {MAX_CONFIG_DEPTH + 1, 200000}) {
        SCOPED_TRACE(levels);
        const ConfigDocument doc = nested_document(levels);
        EXPECT_THROW(serialize_config(doc), std::invalid_argument);
        const SaveResult r = save_config(doc, path);
        EXPECT_FALSE(r.ok);
        EXPECT_FALSE(r.error.empty());
        EXPECT_EQ(read(path), old);
        EXPECT_EQ(entries(), std::vector<std::string>{"config.json"});
    }
}

TEST_F(ConfigTest, SavingThroughASymlinkUpdatesItsTarget) {
    fs::create_directory(dir / "real");
    write(dir / "real" / "settings.json", "{}");
    fs::create_symlink(fs::path("real") / "settings.json", path);  // relative, as users make them
    ASSERT_FALSE(load_config(path).warning);

    ConfigDocument doc = new_config_document();
    doc["profiles"]["P"] = profile(1.0, 1.0, 1.0, 1.0, 1.0);
    const SaveResult r = save_config(doc, path);
    ASSERT_TRUE(r) << r.error;
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(path)));
    EXPECT_EQ(fs::read_symlink(path), fs::path("real") / "settings.json");
    EXPECT_EQ(read(dir / "real" / "settings.json"), serialize_config(doc));
    EXPECT_EQ(load_config(path).document, doc);
    // The temporary went to the target's folder and is gone.
    EXPECT_EQ(entries(), (std::vector<std::string>{"config.json", "real"}));
    std::vector<std::string> real;
    for (const auto& e : fs::directory_iterator(dir / "real")) real.push_back(e.path().filename().string());
    EXPECT_EQ(real, std::vector<std::string>{"settings.json"});
}

TEST_F(ConfigTest, AFifoInPlaceOfTheFileIsKeptAsideWithoutBlocking) {
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    std::promise<LoadResult> promise;
    std::future<LoadResult> future = promise.get_future();
    std::thread loader([&] { promise.set_value(load_config(path)); });
    const bool finished = future.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
    EXPECT_TRUE(finished) << "load_config blocked on a FIFO";
    if (!finished) {
        // Release the reader with a writer that closes at once, so the test ends.
        for (int i = 0; i < 100; ++i) {
            const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0) {
                ::close(fd);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    loader.join();
    const LoadResult loaded = future.get();
    ASSERT_TRUE(loaded.warning.has_value());
    EXPECT_EQ(loaded.document, new_config_document());
    EXPECT_EQ(loaded.kept_as, fs::path(path.string() + ".bad"));
    EXPECT_TRUE(fs::is_fifo(fs::symlink_status(loaded.kept_as)));
    EXPECT_FALSE(fs::exists(fs::symlink_status(path)));
}

TEST_F(ConfigTest, UnknownMembersLastProfileAndOrderSurviveASave) {
    // CRLF line breaks and odd spacing are accepted on reading.
    write(path,
          "{\"version\": 3,\r\n \"profiles\": {\"B\": {\"brightness\": 1, \"contrast\": 1.0, \"gamma_r\": 1,"
          " \"gamma_g\": 1, \"gamma_b\": 1}, \"Legacy\": {\"\\\\\\\\.\\\\DISPLAY1\": {\"brightness\": "
          "0.5}}},\r\n"
          " \"extra\": {\"nested\": [1, 2.5, \"\\u00e9\\n\"], \"empty\": {}, \"none\": []},\r\n"
          " \"hotkeys\": {\"f9\": \"B\"}, \"last_profile\": {\"kept\": true}, \"tail\": \"end\"}\r\n");
    LoadResult loaded = load_config(path);
    ASSERT_FALSE(loaded.warning) << *loaded.warning;
    ConfigDocument& doc = loaded.document;

    doc["profiles"]["B"] = profile(1.5, 1.0, 1.0, 1.0, 1.0);  // replaced in its place
    doc["profiles"]["C"] = profile(1.0, 1.0, 1.0, 1.0, 1.0);  // a new profile goes last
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
    write(path,
          "{\"profiles\":{\"P\":{\"brightness\":1,\"contrast\":0,\"gamma_r\":2,\"gamma_g\":1.0,\"gamma_b\":-"
          "1}}}");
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

// Numbers are written back as they were read, whatever their form: integers beyond 64 bits
// (which the library reads as doubles), trailing zeros, exponents. Profile values so written still
// read as numbers; settings saved anew are written in the shortest form.
TEST_F(ConfigTest, NumbersAreWrittenBackDigitForDigit) {
    const std::string file = lines({
        "{",
        "  \"profiles\": {",
        "    \"P\": {",
        "      \"brightness\": 1.50,",
        "      \"contrast\": 1E0,",
        "      \"gamma_r\": 2.0,",
        "      \"gamma_g\": 0.1000,",
        "      \"gamma_b\": 18446744073709551616",
        "    }",
        "  },",
        "  \"hotkeys\": {},",
        "  \"last_profile\": 1.0e-3,",
        "  \"mine\": [",
        "    18446744073709551616,",
        "    123456789012345678901234567890,",
        "    -99999999999999999999,",
        "    1.2345678901234567890123,",
        "    1e5,",
        "    1E+2,",
        "    0.30000000000000004,",
        "    -0.0,",
        "    -9223372036854775808",
        "  ]",
        "}",
    });
    write(path, file);
    LoadResult loaded = load_config(path);
    ASSERT_FALSE(loaded.warning) << *loaded.warning;
    ASSERT_TRUE(save_config(loaded.document, path));
    EXPECT_EQ(read(path), file);

    // The profile reads as numbers, and a value kept as text gives its double.
    ProfileStore store(loaded.document);
    const ProfileLookup found = store.find("P", "any");
    ASSERT_EQ(found.result, ProfileLookup::Result::Settings);
    EXPECT_EQ(found.settings, (MonitorSettings{1.5, 1.0, 2.0, 0.1, 18446744073709551616.0}));
    EXPECT_EQ(number_value(loaded.document["mine"][1]), std::optional<double>(1.2345678901234568e29));
    EXPECT_EQ(number_value(loaded.document["hotkeys"]), std::nullopt);

    // Saved anew, the profile is the program's own numbers in their shortest form.
    store.save("P", MonitorSettings{1.5, 1.0, 2.0, 0.1, 1.0});
    ASSERT_TRUE(save_config(loaded.document, path));
    const std::string again = read(path);
    EXPECT_NE(again.find("\"brightness\": 1.5,"), std::string::npos) << again;
    EXPECT_NE(again.find("\"gamma_g\": 0.1,"), std::string::npos) << again;
    EXPECT_NE(again.find("    123456789012345678901234567890,"), std::string::npos) << again;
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
        // A save would keep one copy of a repeated member and drop the others without a word.
        {"two profiles members", "{\"profiles\": {\"a\": {}}, \"profiles\": {\"b\": {}}}"},
        {"one profile name twice",
         "{\"profiles\": {\"a\": {\"brightness\": 1}, \"a\": {\"brightness\": 2}}}"},
        {"a name twice deep in an unknown member", "{\"mine\": [{\"x\": {\"k\": 1, \"k\": 1}}]}"},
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

// A read-only config.json (also for the superuser) is not replaced: the save fails with the
// reason and the file is left as it was, as on Windows.
TEST_F(ConfigTest, AReadOnlyFileIsNotReplaced) {
    const std::string old = "{\"profiles\": {}, \"mine\": 1}";
    for (mode_t mode : {0444, 0400, 0440}) {
        write(path, old);
        ASSERT_EQ(::chmod(path.c_str(), mode), 0);
        const SaveResult r = save_config(new_config_document(), path);
        EXPECT_FALSE(r.ok) << std::oct << mode;
        EXPECT_NE(r.error.find("只读"), std::string::npos) << r.error;
        EXPECT_EQ(read(path), old);
        EXPECT_EQ(entries(), std::vector<std::string>{"config.json"});
        ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
    }
}

// A save made as another user (root under sudo) leaves the file with its owner and group.
TEST_F(ConfigTest, SaveKeepsTheOwnerAndGroupOfTheReplacedFile) {
    if (::geteuid() != 0) GTEST_SKIP() << "giving a file to another user needs root";
    write(path, "old");
    ASSERT_EQ(::chown(path.c_str(), 4242, 4343), 0);
    ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
    const SaveResult r = save_config(new_config_document(), path);
    ASSERT_TRUE(r) << r.error;
    EXPECT_EQ(read(path), serialize_config(new_config_document()));
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 4242u);
    EXPECT_EQ(st.st_gid, 4343u);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    // A new file is the saver's own.
    const fs::path fresh = dir / "fresh.json";
    ASSERT_TRUE(save_config(new_config_document(), fresh));
    ASSERT_EQ(::stat(fresh.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, ::geteuid());
}

// Runs body in a child process as user 4242 (group 4242, also in group 4545) and returns its exit
// status: the saves of an ordinary user, from a test that runs as root.
constexpr uid_t USER = 4242, OTHER_USER = 4343;
constexpr gid_t USER_GROUP = 4242, USERS_OTHER_GROUP = 4545, FOREIGN_GROUP = 0;
template <class Body>
int as_ordinary_user(Body body) {
    const pid_t child = ::fork();
    if (child == 0) {
        const gid_t groups[] = {USERS_OTHER_GROUP};
        if (::setgroups(1, groups) != 0 || ::setgid(USER_GROUP) != 0 || ::setuid(USER) != 0) ::_exit(100);
        ::_exit(body());
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

// An ordinary user's save keeps what that user may keep of the replaced file's owner and group,
// and fails for neither: a group the user is not in (left behind by an edit under sudo) or an
// owner that is somebody else. A group not kept gets no more than everybody else had.
TEST_F(ConfigTest, AnOwnerOrGroupTheUserMayNotGiveDoesNotFailTheSave) {
    if (::geteuid() != 0) GTEST_SKIP() << "making files of other users and groups needs root";
    ASSERT_EQ(::chown(dir.c_str(), USER, USER_GROUP), 0);
    struct Case {
        uid_t owner;
        gid_t group;
        mode_t mode;
        gid_t group_after;
        mode_t mode_after;
    };
    const Case cases[] = {
        {USER, FOREIGN_GROUP, 0640, USER_GROUP, 0600},
        {USER, FOREIGN_GROUP, 0664, USER_GROUP, 0644},
        {USER, FOREIGN_GROUP, 02660, USER_GROUP, 0600},
        {USER, USERS_OTHER_GROUP, 0640, USERS_OTHER_GROUP, 0640},
        {OTHER_USER, USERS_OTHER_GROUP, 0666, USERS_OTHER_GROUP, 0666},
        {OTHER_USER, FOREIGN_GROUP, 0666, USER_GROUP, 0666},
    };
    const std::string text = serialize_config(new_config_document());
    for (const auto& c : cases) {
        const auto label = ::testing::Message()
                           << "owner " << c.owner << ", group " << c.group << ", mode " << std::oct << c.mode;
        write(path, "old");
        ASSERT_EQ(::chown(path.c_str(), c.owner, c.group), 0);
        ASSERT_EQ(::chmod(path.c_str(), c.mode), 0);
        const int status = as_ordinary_user([&] {
            const SaveResult r = save_config(new_config_document(), path);
            if (!r.ok) std::fprintf(stderr, "save failed: %s\n", r.error.c_str());
            return r.ok ? 0 : 1;
        });
        EXPECT_EQ(status, 0) << label;
        EXPECT_EQ(read(path), text) << label;
        struct stat st {};
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, USER) << label;
        EXPECT_EQ(st.st_gid, c.group_after) << label;
        EXPECT_EQ(st.st_mode & 07777, c.mode_after) << label;
        EXPECT_EQ(entries(), std::vector<std::string>{"config.json"}) << label;
        ASSERT_EQ(::unlink(path.c_str()), 0);
    }
}

// A link is followed only when the link and the file it points at belong to the user saving,
// checked at the save: here the link is put in the file's place after the document was loaded.
// Otherwise nothing is written anywhere and the reason names the link.
TEST_F(ConfigTest, ALinkIsFollowedOnlyWhenItAndItsTargetAreTheSaversOwn) {
    if (::geteuid() != 0) GTEST_SKIP() << "links of other users need root";
    ASSERT_EQ(::chmod(dir.c_str(), 0777), 0);
    fs::create_directory(dir / "elsewhere");
    ASSERT_EQ(::chmod((dir / "elsewhere").c_str(), 0777), 0);
    const fs::path linked = dir / "elsewhere" / "private.json";
    struct Case {
        bool as_root;
        bool link_own, target_own;
    };
    const Case cases[] = {
        {true, true, true},  {true, false, true},  {true, true, false},  {true, false, false},
        {false, true, true}, {false, false, true}, {false, true, false}, {false, false, false},
    };
    const std::string text = serialize_config(new_config_document());
    for (const auto& c : cases) {
        const auto label = ::testing::Message()
                           << (c.as_root ? "root" : "user") << ", link " << (c.link_own ? "own" : "other's")
                           << ", target " << (c.target_own ? "own" : "other's");
        const uid_t saver = c.as_root ? 0 : USER;
        write(path, text);
        ASSERT_EQ(::chmod(path.c_str(), 0666), 0);
        write(linked, "secret");
        ASSERT_EQ(::chown(linked.c_str(), c.target_own ? saver : OTHER_USER, 0), 0);
        ASSERT_EQ(::chmod(linked.c_str(), 0666), 0);
        // Loaded at start as a plain file; the link is put in its place afterwards.
        const LoadResult loaded = load_config(path);
        ASSERT_FALSE(loaded.warning) << label;
        fs::remove(path);
        fs::create_symlink(fs::path("elsewhere") / "private.json", path);
        ASSERT_EQ(::lchown(path.c_str(), c.link_own ? saver : OTHER_USER, 0), 0);
        auto save = [&] {
            const SaveResult r = save_config(loaded.document, path);
            if (!r.ok && r.error.find("符号链接") == std::string::npos) {
                std::fprintf(stderr, "save failed: %s\n", r.error.c_str());
                return 4;
            }
            return r.ok ? 0 : 1;
        };
        const int status = c.as_root ? save() : as_ordinary_user(save);
        const bool followed = c.link_own && c.target_own;
        EXPECT_EQ(status, followed ? 0 : 1) << label;
        EXPECT_EQ(read(linked), followed ? text : "secret") << label;
        EXPECT_TRUE(fs::is_symlink(fs::symlink_status(path))) << label;
        struct stat st {};
        ASSERT_EQ(::stat(linked.c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, c.target_own ? saver : OTHER_USER) << label;
        EXPECT_EQ(entries(), (std::vector<std::string>{"config.json", "elsewhere"})) << label;
        EXPECT_EQ(std::distance(fs::directory_iterator(dir / "elsewhere"), fs::directory_iterator()), 1)
            << label;
        fs::remove(path);
    }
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

// The saving code killed at random points of a save, again and again: config.json is always the
// old document or the new one, complete, never a mix or a part.
TEST_F(ConfigTest, AKillAtAnyPointOfASaveLeavesTheOldOrTheNewDocument) {
    ConfigDocument docs[2] = {new_config_document(), new_config_document()};
    for (int i = 0; i < 300; ++i) {
        docs[0]["profiles"]["old " + std::to_string(i)] = profile(0.5, 1, 1, 1, 1);
        docs[1]["profiles"]["new " + std::to_string(i)] = profile(1.5, 1, 2, 1, 1);
    }
    const std::string texts[2] = {serialize_config(docs[0]), serialize_config(docs[1])};
    // How long one save takes here (the disk's flush dominates): the kills fall within a few saves.
    const auto started = std::chrono::steady_clock::now();
    ASSERT_TRUE(save_config(docs[0], path));
    const auto one_save =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started);

    std::mt19937 random(4711);
    std::uniform_int_distribution<long> delay_us(0, 3 * one_save.count() + 1000);
    int kills = 0, seen[2] = {0, 0};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(4);
    while (std::chrono::steady_clock::now() < deadline && kills < 400) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // Saves the two documents in turn, the new one first, until it is killed.
            for (unsigned n = 1;; ++n) (void)save_config(docs[n % 2], path);
        }
        std::this_thread::sleep_for(std::chrono::microseconds(delay_us(random)));
        ::kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ++kills;
        const std::string now = read(path);
        ASSERT_TRUE(now == texts[0] || now == texts[1])
            << "after kill " << kills << ", " << now.size() << " bytes";
        ++seen[now == texts[1] ? 1 : 0];
    }
    EXPECT_GE(kills, 20) << "one save takes " << one_save.count() << " us";
    // The kills fell at different points: both documents were found in place.
    EXPECT_GT(seen[0], 0);
    EXPECT_GT(seen[1], 0) << kills << " kills, one save takes " << one_save.count() << " us";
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

TEST(SaveLeftovers, OnlyTheSaversOwnTemporaryNamesAreRecognised) {
    struct Case {
        const char* name;
        bool ours;
    };
    const Case cases[] = {
        {".config.json.tmp-123-0", true},
        {".config.json.tmp-4194304-4294967295", true},
        {".config.json.tmp-0-0", true},
        {"config.json.tmp-123-0", false},  // no leading dot
        {".config.json.tmp-123", false},   // no counter
        {".config.json.tmp-123-", false},  // empty counter
        {".config.json.tmp--1", false},    // no process
        {".config.json.tmp-+1-1", false},  // a sign is no digit
        {".config.json.tmp-1-1 ", false},  // something after
        {".config.json.tmp-1-1.bak", false},
        {".config.json.tmp-1-1-1", false},
        {".config.json.tmp-x-1", false},
        {".config.json.tmp-", false},
        {".config.json", false},
        {".config.json.bad", false},
        {"config.json", false},
        {".other.json.tmp-1-1", false},  // another file's
        {".config.jsonx.tmp-1-1", false},
        {"..config.json.tmp-1-1", false},
        {".CONFIG.JSON.tmp-1-1", false},  // the saver keeps the name's case
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(is_save_temporary_name(c.name, "config.json"), c.ours);
    }
    EXPECT_FALSE(is_save_temporary_name(".tmp-1-1", ""));
}

// The start of this process lies after the test program was built and before any file this
// test makes now: the clock and its units are right, to well within the hour that the leftovers
// of the next test are apart.
TEST(SaveLeftovers, TheProcessStartLiesBetweenTheProgramFileAndAFileMadeNow) {
    const fs::file_time_type started = platform::process_start_time();
    const fs::file_time_type built = fs::last_write_time(fs::read_symlink("/proc/self/exe"));
    const fs::path made = fs::temp_directory_path() / ("lumivane-start-" + std::to_string(::getpid()));
    std::ofstream(made) << "x";
    const fs::file_time_type now = fs::last_write_time(made);
    fs::remove(made);
    EXPECT_LT(built, started);
    EXPECT_LT(started, now);
    EXPECT_LT(now - started, std::chrono::hours(1));
}

// What a save killed half-way leaves behind goes at start, and only that: names of the saver's
// own form, regular files of the running user, last changed before the start. A link, a folder,
// a FIFO, another user's file, a file changed since the start and any other name stay, and a
// link's target is not touched either.
TEST_F(ConfigTest, SaveLeftoversGoAndNothingElse) {
    enum class Kind { File, Folder, Link, Fifo };
    struct Case {
        const char* name;
        Kind kind;
        bool other_user;
        bool old;
        bool removed;
    };
    const Case cases[] = {
        {".config.json.tmp-123-0", Kind::File, false, true, true},
        {".config.json.tmp-4000000-17", Kind::File, false, true, true},
        {".config.json.tmp-124-0", Kind::File, false, false, false},  // changed after the start
        {".config.json.tmp-125-0", Kind::File, true, true, false},
        {".config.json.tmp-126-0", Kind::Link, false, true, false},
        {".config.json.tmp-127-0", Kind::Folder, false, true, false},
        {".config.json.tmp-128-0", Kind::Fifo, false, true, false},
        {".config.json.tmp-129", Kind::File, false, true, false},
        {".config.json.tmp-130-0.keep", Kind::File, false, true, false},
        {"config.json.tmp-131-0", Kind::File, false, true, false},
        {".notes.txt.tmp-132-0", Kind::File, false, true, false},
        {"config.json.bad", Kind::File, false, true, false},
    };
    const bool root = ::geteuid() == 0;
    const fs::file_time_type started = std::chrono::file_clock::now();
    const fs::path elsewhere = dir / "elsewhere";
    fs::create_directory(elsewhere);
    const fs::path linked = elsewhere / "target";
    write(linked, "linked");
    fs::last_write_time(linked, started - std::chrono::hours(1));
    write(path, "{}");
    fs::last_write_time(path, started - std::chrono::hours(1));
    std::vector<fs::path> expected;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.other_user && !root) continue;  // a file of another user needs root to make
        const fs::path p = dir / c.name;
        switch (c.kind) {
            case Kind::File:
                write(p, "{\"half\": ");
                break;
            case Kind::Folder:
                fs::create_directory(p);
                write(p / "inside", "x");
                break;
            case Kind::Link:
                fs::create_symlink(linked, p);
                break;
            case Kind::Fifo:
                ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0);
                break;
        }
        if (c.other_user) {
            ASSERT_EQ(::lchown(p.c_str(), 4343, 4343), 0);
        }
        if (c.kind != Kind::Link) {
            fs::last_write_time(p, started + (c.old ? -std::chrono::hours(1) : std::chrono::seconds(2)));
        } else {
            const struct timespec times[2] = {{0, UTIME_OMIT}, {1, 0}};
            ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
        }
        if (c.removed) expected.push_back(p);
    }

    std::vector<fs::path> removed = remove_save_leftovers(path, started);
    std::sort(removed.begin(), removed.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(removed, expected);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.other_user && !root) continue;
        EXPECT_EQ(fs::exists(fs::symlink_status(dir / c.name)), !c.removed);
    }
    EXPECT_EQ(read(path), "{}");
    EXPECT_EQ(read(linked), "linked");
    EXPECT_TRUE(fs::exists(dir / (std::string(".config.json.tmp-127-0") + "/inside")));
    // Once more: nothing left to take.
    EXPECT_TRUE(remove_save_leftovers(path, started).empty());
}

// A config.json that is a link of the user's is saved through, in its target's folder: what a
// killed save left there goes too, and the folder of the link is cleaned as well.
TEST_F(ConfigTest, SaveLeftoversBesideALinksTargetGoToo) {
    const fs::file_time_type started = std::chrono::file_clock::now();
    const fs::path real_folder = dir / "real";
    fs::create_directory(real_folder);
    write(real_folder / "settings.json", "{}");
    fs::create_symlink(real_folder / "settings.json", path);
    const fs::path there = real_folder / ".settings.json.tmp-77-3";
    const fs::path here = dir / ".config.json.tmp-78-0";
    const fs::path not_ours = real_folder / ".config.json.tmp-79-0";  // the link's name, the other folder
    for (const fs::path& p : {there, here, not_ours}) {
        write(p, "half");
        fs::last_write_time(p, started - std::chrono::minutes(5));
    }
    std::vector<fs::path> removed = remove_save_leftovers(path, started);
    std::sort(removed.begin(), removed.end());
    std::vector<fs::path> expected = {here, there};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(removed, expected);
    EXPECT_TRUE(fs::exists(not_ours));
    EXPECT_EQ(read(path), "{}");
}

TEST(ConfigPath, IsBesideTheExecutable) {
    const fs::path exe = fs::read_symlink("/proc/self/exe");
    EXPECT_EQ(get_config_path(), exe.parent_path() / "config.json");
}

}  // namespace
}  // namespace lumivane

namespace lumivane {
namespace {

ConfigDocument named(const std::string& name) {
    ConfigDocument doc = new_config_document();
    doc["profiles"][name] = profile(0.5, 1.0, 1.0, 1.0, 1.0);
    return doc;
}

// Saves on the writer's thread: while one is written, later ones wait and only the newest of them
// is written; every save is answered in order with the outcome of the write that carried it.
TEST_F(ConfigTest, WriterThreadWritesInOrderAndTheNewestWaitingContentWins) {
    std::mutex m;
    std::condition_variable cv;
    bool hold = true;
    int writes = 0;
    // The answer of the first write holds the writer until the test lets go: the next two saves
    // queue up behind it meanwhile.
    ConfigWriter writer([&] {
        std::unique_lock lock(m);
        ++writes;
        cv.notify_all();
        cv.wait(lock, [&] { return !hold; });
    });
    std::vector<std::pair<std::string, bool>> answers;
    const auto answer = [&answers](std::string name) {
        return [&answers, name](const SaveResult& r) { answers.emplace_back(name, r.ok); };
    };
    writer.save(named("A"), path, answer("A"));
    {
        std::unique_lock lock(m);
        cv.wait(lock, [&] { return writes == 1; });
    }
    EXPECT_EQ(read(path), serialize_config(named("A")));
    writer.save(named("B"), path, answer("B"));
    writer.save(named("C"), path, answer("C"));
    EXPECT_TRUE(writer.busy());
    {
        std::lock_guard lock(m);
        hold = false;
    }
    cv.notify_all();
    writer.flush();
    EXPECT_EQ(read(path), serialize_config(named("C")));
    EXPECT_TRUE(answers.empty());  // answers wait for the owner's thread
    writer.deliver();
    EXPECT_EQ(answers, (std::vector<std::pair<std::string, bool>>{{"A", true}, {"B", true}, {"C", true}}));
    {
        // The writer tells of a finished write right after finishing it: the count may trail
        // flush() by a moment.
        std::unique_lock lock(m);
        EXPECT_TRUE(cv.wait_for(lock, std::chrono::seconds(5), [&] { return writes >= 2; }));
        EXPECT_EQ(writes, 2);  // B never reached the disk on its own
    }
    EXPECT_FALSE(writer.busy());
    EXPECT_EQ(entries(), std::vector<std::string>{"config.json"});  // no temporary file left
}

// A failed write is answered with save_config's own reason, and the old file (here a folder in the
// file's place) is left as it was; a document that cannot be serialised never reaches the writer.
TEST_F(ConfigTest, WriterThreadAnswersFailuresWithTheUsualReasons) {
    ConfigWriter writer([] {});
    std::vector<SaveResult> results;
    fs::create_directory(path);
    write(path / "keep", "x");
    writer.save(named("A"), path, [&](const SaveResult& r) { results.push_back(r); });
    writer.save(named("A"), dir / "missing" / "config.json",
                [&](const SaveResult& r) { results.push_back(r); });
    ConfigDocument bad = new_config_document();
    bad["profiles"]["\xff"] = profile(1, 1, 1, 1, 1);
    writer.save(bad, dir / "other.json", [&](const SaveResult& r) { results.push_back(r); });
    writer.flush();
    writer.deliver();
    ASSERT_EQ(results.size(), 2u + 1u);
    for (const SaveResult& r : results) EXPECT_FALSE(r.ok);
    // Each failure as save_config would give it, whichever of them the writer got to.
    const SaveResult direct = save_config(bad, dir / "other.json");
    EXPECT_TRUE(std::any_of(results.begin(), results.end(),
                            [&](const SaveResult& r) { return r.error == direct.error; }));
    EXPECT_TRUE(fs::is_directory(path));
    EXPECT_EQ(read(path / "keep"), "x");
    EXPECT_FALSE(fs::exists(dir / "other.json"));
}

// A file layer that answers reads from a script (then from the real file), and that can refuse
// the rename aside and the copy; it counts what was asked of it.
struct ScriptedFiles {
    std::vector<std::optional<platform::FileReadError>> reads;  // answered in turn; then the file
    std::error_code rename_error;
    bool copy_fails = false;
    int read_calls = 0;
    int renames = 0;
    int copies = 0;
    std::vector<std::chrono::milliseconds> pauses;

    ConfigFileAccess access() {
        ConfigFileAccess files = system_config_files();
        const auto real = files;
        files.read = [this, real](const fs::path& p,
                                  std::string& out) -> std::optional<platform::FileReadError> {
            const std::size_t n = static_cast<std::size_t>(read_calls++);
            if (n < reads.size() && reads[n]) return reads[n];
            return real.read(p, out);
        };
        files.rename = [this, real](const fs::path& from, const fs::path& to) {
            ++renames;
            return rename_error ? rename_error : real.rename(from, to);
        };
        files.write_copy = [this, real](const fs::path& p, std::string_view bytes) {
            ++copies;
            return !copy_fails && real.write_copy(p, bytes);
        };
        files.pause = [this](std::chrono::milliseconds ms) { pauses.push_back(ms); };
        return files;
    }
};

platform::FileReadError held_error() {
    return {platform::FileReadError::Kind::Held, "held",
            std::make_error_code(std::errc::resource_unavailable_try_again)};
}
platform::FileReadError system_error(int err) {
    return {platform::FileReadError::Kind::System, "system", std::error_code(err, std::generic_category())};
}

// What the reader makes of each kind of file, and whether a save may then replace it: never one
// that was not read, nor a damaged one that is kept nowhere.
TEST_F(ConfigTest, ReaderOutcomes) {
    const std::string valid = R"({"profiles": {"A": {"brightness": 0.5}}, "hotkeys": {}})";
    const std::string broken = R"({ "profiles": { "a": {"brightness": 1.0, } })";
    const std::size_t all_retries = system_config_files().held_pauses.size();
    struct Case {
        const char* name;
        std::string content;
        std::vector<std::optional<platform::FileReadError>> reads;
        bool rename_refused;
        bool copy_fails;
        LoadOutcome outcome;
        bool held;
        std::string warning;  // empty: none
        bool kept;            // the content is in config.json.bad
        bool file_stays;      // config.json is still there, as it was
        bool may_save;
        int read_calls;
    };
    const std::vector<std::optional<platform::FileReadError>> held_always(all_retries + 1, held_error());
    const Case cases[] = {
        {"valid", valid, {}, false, false, LoadOutcome::Read, false, "", false, true, true, 1},
        {"damaged",
         broken,
         {},
         false,
         false,
         LoadOutcome::Damaged,
         false,
         "第 1 行第 42 列：语法错误",
         true,
         false,
         true,
         1},
        {"held twice, then readable",
         valid,
         {held_error(), held_error()},
         false,
         false,
         LoadOutcome::Read,
         false,
         "",
         false,
         true,
         true,
         3},
        {"held to the end", valid, held_always, false, false, LoadOutcome::Unread, true, "被其他程序占用",
         false, true, false, static_cast<int>(all_retries) + 1},
        {"no permission",
         valid,
         {system_error(EACCES)},
         false,
         false,
         LoadOutcome::Unread,
         false,
         "没有权限",
         false,
         true,
         false,
         1},
        {"I/O error",
         valid,
         {system_error(EIO)},
         false,
         false,
         LoadOutcome::Unread,
         false,
         std::generic_category().message(EIO),
         false,
         true,
         false,
         1},
        // Another program lets us read but not move the file: a copy keeps it.
        {"damaged, not movable",
         broken,
         {},
         true,
         false,
         LoadOutcome::Damaged,
         false,
         "第 1 行第 42 列：语法错误",
         true,
         true,
         true,
         1},
        {"damaged, kept nowhere",
         broken,
         {},
         true,
         true,
         LoadOutcome::Damaged,
         false,
         "第 1 行第 42 列：语法错误",
         false,
         true,
         false,
         1},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        fs::remove_all(dir);
        fs::create_directory(dir);
        write(path, tc.content);
        ScriptedFiles files;
        files.reads = tc.reads;
        if (tc.rename_refused) files.rename_error = std::make_error_code(std::errc::permission_denied);
        files.copy_fails = tc.copy_fails;

        const LoadResult loaded = load_config(path, files.access());
        EXPECT_EQ(loaded.outcome, tc.outcome);
        EXPECT_EQ(loaded.held, tc.held);
        EXPECT_EQ(loaded.warning.value_or(""), tc.warning);
        EXPECT_EQ(loaded.may_save(), tc.may_save);
        EXPECT_EQ(files.read_calls, tc.read_calls);
        if (tc.outcome == LoadOutcome::Read) {
            EXPECT_EQ(loaded.document, ConfigDocument::parse(tc.content));
        } else {
            EXPECT_EQ(loaded.document, new_config_document());
        }
        // Only a file that was read and found damaged is moved (or copied) aside.
        EXPECT_EQ(files.renames, tc.outcome == LoadOutcome::Damaged ? 1 : 0);
        const fs::path bad = path.string() + ".bad";
        EXPECT_EQ(loaded.kept_as, tc.kept ? bad : fs::path());
        if (tc.kept) {
            EXPECT_EQ(read(bad), tc.content);
        }
        EXPECT_EQ(fs::exists(bad), tc.kept);
        EXPECT_EQ(fs::exists(path), tc.file_stays);
        if (tc.file_stays) {
            EXPECT_EQ(read(path), tc.content);
        }
        // Retries while held wait about a second in all, and happen only while held.
        const int waited =
            std::accumulate(files.pauses.begin(), files.pauses.end(), 0,
                            [](int sum, std::chrono::milliseconds ms) { return sum + int(ms.count()); });
        if (tc.held) {
            EXPECT_TRUE(waited >= 800 && waited <= 1500) << waited;
        }
        EXPECT_EQ(files.pauses.size(), static_cast<std::size_t>(tc.read_calls - 1));
    }
}

// The parser's finding in a few words, with the line and column a person counts; never the
// library's English.
TEST_F(ConfigTest, ADamagedFileIsExplainedShortly) {
    struct Case {
        std::string content;
        std::string reason;
    };
    const Case cases[] = {
        {R"({ "profiles": { "a": {"brightness": 1.0, } })", "第 1 行第 42 列：语法错误"},
        {"", "文件是空的"},
        {" \r\n", "文件是空的"},
        {"{\"profiles\": {", "第 1 行第 15 列：内容不完整（文件意外结束）"},
        {"{} x", "第 1 行第 4 列：结尾多出了内容"},
        {"{\r\n  \"a\": 1,\r\n  \"b\" 2\r\n}", "第 3 行第 7 列：语法错误"},
        {"{\"\xff\": 1}", "第 1 行第 3 列：含有无效的 UTF-8 字符"},
        {"{\"a\": \"x\ny\"}", "第 1 行第 9 列：文本中有未转义的控制字符"},
        {"[1]", "顶层不是对象"},
        {R"({"hotkeys": []})", "\"hotkeys\" 不是对象"},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.content);
        fs::remove_all(dir);
        fs::create_directory(dir);
        write(path, tc.content);
        const LoadResult loaded = load_config(path);
        EXPECT_EQ(loaded.outcome, LoadOutcome::Damaged);
        EXPECT_EQ(loaded.warning.value_or(""), tc.reason);
        EXPECT_EQ(loaded.warning->find('\n'), std::string::npos);
    }
}

// On Linux another program holds a file by a lease (file servers, sync clients): the reader waits
// about a second for it, and a file still held then is left exactly where and as it is.
class LeasedConfig : public ConfigTest {
protected:
    void SetUp() override {
        ConfigTest::SetUp();
        // The lease holder (this process) is told of the wish to read by SIGIO, fatal by default.
        old_sigio_ = std::signal(SIGIO, SIG_IGN);
    }
    void TearDown() override {
        release();
        std::signal(SIGIO, old_sigio_);
        ConfigTest::TearDown();
    }
    // Holds path by a write lease, which every other open breaks (refused while it lasts).
    bool hold() {
        holder_ = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
        return holder_ >= 0 && ::fcntl(holder_, F_SETLEASE, F_WRLCK) == 0;
    }
    void release() {
        if (holder_ < 0) return;
        (void)::fcntl(holder_, F_SETLEASE, F_UNLCK);
        ::close(holder_);
        holder_ = -1;
    }
    int holder_ = -1;
    void (*old_sigio_)(int) = SIG_DFL;
};

TEST_F(LeasedConfig, AFileHeldForAMomentIsReadOnceLetGo) {
    const std::string text = R"({"profiles": {"A": {"brightness": 0.5}}})";
    write(path, text);
    ASSERT_TRUE(hold()) << std::strerror(errno);
    std::thread letting_go([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        release();
    });
    const LoadResult loaded = load_config(path);
    letting_go.join();
    EXPECT_EQ(loaded.outcome, LoadOutcome::Read);
    EXPECT_EQ(loaded.document, ConfigDocument::parse(text));
}

TEST_F(LeasedConfig, AFileHeldThroughoutIsNeitherMovedNorReplaced) {
    const std::string text = R"({"profiles": {"A": {"brightness": 0.5}}})";
    write(path, text);
    ASSERT_TRUE(hold()) << std::strerror(errno);
    const auto start = std::chrono::steady_clock::now();
    const LoadResult loaded = load_config(path);
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(loaded.outcome, LoadOutcome::Unread);
    EXPECT_TRUE(loaded.held);
    EXPECT_FALSE(loaded.may_save());
    EXPECT_EQ(loaded.document, new_config_document());
    EXPECT_GE(waited, std::chrono::milliseconds(800));
    release();
    EXPECT_EQ(entries(), std::vector<std::string>{"config.json"});
    EXPECT_EQ(read(path), text);
}

// A file its reader may not open (as an ordinary user would meet it) is left alone, not taken
// for a damaged one.
TEST_F(ConfigTest, AFileThatMayNotBeReadIsLeftAlone) {
    const std::string text = R"({"profiles": {"A": {}}})";
    write(path, text);
    ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
    auto body = [this] {
        const LoadResult loaded = load_config(path);
        return loaded.outcome == LoadOutcome::Unread && !loaded.held && !loaded.may_save() &&
                       loaded.warning == std::optional<std::string>("没有权限")
                   ? 0
                   : 1;
    };
    if (::geteuid() == 0) {
        // The folder must let the other user reach the file.
        ASSERT_EQ(::chmod(dir.c_str(), 0777), 0);
        EXPECT_EQ(as_ordinary_user(body), 0);
    } else {
        ASSERT_EQ(::chmod(path.c_str(), 0), 0);
        EXPECT_EQ(body(), 0);
        ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
    }
    EXPECT_EQ(entries(), std::vector<std::string>{"config.json"});
    EXPECT_EQ(read(path), text);
}

}  // namespace
}  // namespace lumivane

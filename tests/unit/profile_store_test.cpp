// The profile store over documents as they come from config.json: both record forms, the records
// it cannot use, saving in place, deleting with bindings, and the hotkey map.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/config.h"
#include "config/profile_store.h"

namespace lumivane {
namespace {

using Result = ProfileLookup::Result;

ConfigDocument parse(const char* text) { return ConfigDocument::parse(text); }

MonitorSettings settings(double b, double c, double r, double g, double bl) { return {b, c, r, g, bl}; }

struct FindCase {
    const char* what;
    const char* profiles;  // the "profiles" member
    const char* device;
    ProfileLookup expected;
};

const FindCase FIND_CASES[] = {
    {"current form",
     R"({"P": {"brightness": 1.2, "contrast": 0.8, "gamma_r": 2, "gamma_g": 0.5, "gamma_b": 3.25}})",
     "D1",
     {Result::Settings, settings(1.2, 0.8, 2.0, 0.5, 3.25)}},
    {"current form, missing values are 1.0, other keys ignored",
     R"({"P": {"contrast": 0.5, "brightness": 3.0, "note": "x"}})",
     "D1",
     {Result::Settings, settings(3.0, 0.5, 1.0, 1.0, 1.0)}},
    {"legacy form, the device's entry",
     R"({"P": {"D1": {"brightness": 0.4}, "D2": {"brightness": 0.6, "gamma_b": 2.0}}})",
     "D2",
     {Result::Settings, settings(0.6, 1.0, 1.0, 1.0, 2.0)}},
    {"legacy form, the first entry for an unknown device",
     R"({"P": {"D1": {"brightness": 0.4, "contrast": 1.5}, "D2": {"brightness": 0.6}}})",
     "D9",
     {Result::Settings, settings(0.4, 1.5, 1.0, 1.0, 1.0)}},
    {"brightness alone is not the current form",
     R"({"P": {"brightness": 1.5}})",
     "D1",
     {Result::Unrecognised, {}}},
    {"a map of neither form", R"({"P": {"x": 1, "y": {"brightness": 2}}})", "D1", {Result::Unrecognised, {}}},
    {"a value that is not a number",
     R"({"P": {"brightness": "1.5", "contrast": 1}})",
     "D1",
     {Result::Unrecognised, {}}},
    {"legacy entry of the device that is not a map",
     R"({"P": {"D1": {"brightness": 0.4}, "D2": [1, 2]}})",
     "D2",
     {Result::Unrecognised, {}}},
    {"an empty record", R"({"P": {}})", "D1", {Result::Empty, {}}},
    {"a record that is not a map", R"({"P": [1, 2]})", "D1", {Result::Empty, {}}},
    {"a record that is null", R"({"P": null})", "D1", {Result::Empty, {}}},
    {"no such profile", R"({"Q": {"brightness": 1, "contrast": 1}})", "D1", {Result::Missing, {}}},
};

TEST(ProfileStore, FindsTheSettingsOfEachRecordForm) {
    for (const auto& c : FIND_CASES) {
        ConfigDocument doc = ConfigDocument::object();
        doc["profiles"] = parse(c.profiles);
        const ProfileLookup got = ProfileStore(doc).find("P", c.device);
        EXPECT_EQ(got.result, c.expected.result) << c.what;
        EXPECT_EQ(got.settings, c.expected.settings) << c.what;
    }
}

TEST(ProfileStore, ADocumentWithoutProfilesHasNone) {
    for (const char* text : {R"({})", R"({"hotkeys": {"f5": "A"}})"}) {
        ConfigDocument doc = parse(text);
        ProfileStore store(doc);
        EXPECT_TRUE(store.names().empty()) << text;
        EXPECT_FALSE(store.contains("A")) << text;
        EXPECT_EQ(store.find("A", "D1").result, Result::Missing) << text;
        EXPECT_FALSE(store.remove("A")) << text;
        EXPECT_EQ(doc, parse(text)) << "nothing is created by reading or a failed remove";
    }
}

TEST(ProfileStore, NamesInDocumentOrderComparedExactly) {
    ConfigDocument doc = parse(R"({"profiles": {"夜间": {}, "A": {}, " b ": {}}})");
    ProfileStore store(doc);
    EXPECT_EQ(store.names(), (std::vector<std::string>{"夜间", "A", " b "}));
    EXPECT_TRUE(store.contains("夜间"));
    EXPECT_TRUE(store.contains(" b "));
    EXPECT_FALSE(store.contains("b"));
    EXPECT_FALSE(store.contains("a"));
    EXPECT_FALSE(store.contains(""));
}

TEST(ProfileStore, SaveWritesTheCurrentFormInPlaceOrLast) {
    ConfigDocument doc = parse(
        R"({"hotkeys": {"f5": "A"}, "profiles": {"A": {"D1": {"brightness": 2}}, "B": {}}, "last_profile": "A"})");
    ProfileStore store(doc);
    store.save("A", settings(0.5, 1.5, 0.25, 4.0, 1.0 / 3.0));
    store.save("C", MonitorSettings{});
    EXPECT_EQ(store.names(), (std::vector<std::string>{"A", "B", "C"}));
    const ConfigDocument& a = doc["profiles"]["A"];
    std::vector<std::string> keys;
    for (const auto& [k, v] : a.items()) keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"brightness", "contrast", "gamma_r", "gamma_g", "gamma_b"}));
    EXPECT_EQ(a["gamma_b"].get<double>(), 1.0 / 3.0);  // exact, not rounded
    EXPECT_TRUE(a["gamma_b"].is_number_float());
    EXPECT_EQ(store.find("A", "D1").settings, settings(0.5, 1.5, 0.25, 4.0, 1.0 / 3.0));
    // The bindings and the other members stay as they were.
    EXPECT_EQ(doc["hotkeys"], parse(R"({"f5": "A"})"));
    EXPECT_EQ(doc["last_profile"], "A");
}

TEST(ProfileStore, SaveCreatesProfilesLastWhenMissing) {
    ConfigDocument doc = parse(R"({"hotkeys": {}, "x": 1})");
    ProfileStore(doc).save("A", MonitorSettings{});
    EXPECT_EQ(
        serialize_config(doc),
        serialize_config(parse(
            R"({"hotkeys": {}, "x": 1, "profiles": {"A": {"brightness": 1.0, "contrast": 1.0, "gamma_r": 1.0, "gamma_g": 1.0, "gamma_b": 1.0}}})")));
}

TEST(ProfileStore, RemoveTakesEveryBindingOfTheProfileAndNoOther) {
    ConfigDocument doc = parse(R"({"profiles": {"A": {}, "B": {}},
        "hotkeys": {"f5": "A", "f6": "B", "ctrl+f5": "A", "f7": 3, "f8": "A "}})");
    ProfileStore store(doc);
    EXPECT_TRUE(store.remove("A"));
    EXPECT_EQ(store.names(), std::vector<std::string>{"B"});
    EXPECT_EQ(doc["hotkeys"], parse(R"({"f6": "B", "f7": 3, "f8": "A "})"));
    EXPECT_FALSE(store.remove("A"));
}

TEST(ProfileStore, RemoveWithoutHotkeysMemberCreatesNone) {
    ConfigDocument doc = parse(R"({"profiles": {"A": {"brightness": 1, "contrast": 1}}})");
    EXPECT_TRUE(ProfileStore(doc).remove("A"));
    EXPECT_EQ(doc, parse(R"({"profiles": {}})"));
}

TEST(ProfileStore, HotkeyMapKeepsOrderAndSkipsWhatIsNotAProfileName) {
    ConfigDocument doc = ConfigDocument::parse(
        R"({"hotkeys": {"f9": "B", "ctrl+a": "A", "x": 5, "shift+f1": "B", "y": null}})");
    const HotkeyMap expected = {{"f9", "B"}, {"ctrl+a", "A"}, {"shift+f1", "B"}};
    EXPECT_EQ(hotkey_map_of(doc), expected);
    EXPECT_EQ(ProfileStore(doc).hotkeys(), expected);
    EXPECT_TRUE(hotkey_map_of(new_config_document()).empty());
    EXPECT_TRUE(hotkey_map_of(ConfigDocument::parse(R"({"profiles": {}})")).empty());
}

TEST(ProfileStore, BindingAHotkeyLeavesTheProfileOnlyThatOneInItsPlace) {
    struct Case {
        const char* what;
        const char* before;  // the whole document
        const char* hotkey;
        const char* profile;
        const char* after;  // its "hotkeys" member
    };
    const Case cases[] = {
        {"new string goes last", R"({"hotkeys": {"f1": "B"}})", "f5", "A", R"({"f1": "B", "f5": "A"})"},
        {"member created when missing", R"({"profiles": {}})", "f5", "A", R"({"f5": "A"})"},
        {"the profile's other bindings go", R"({"hotkeys": {"f5": "A", "f1": "B", "ctrl+f5": "A"}})", "f6",
         "A", R"({"f1": "B", "f6": "A"})"},
        {"rebinding to another profile keeps the place", R"({"hotkeys": {"f1": "B", "f5": "A", "f9": "C"}})",
         "f5", "B", R"({"f5": "B", "f9": "C"})"},
        {"binding again changes nothing", R"({"hotkeys": {"f5": "A", "f6": "B"}})", "f5", "A",
         R"({"f5": "A", "f6": "B"})"},
        {"bad entries are kept", R"({"hotkeys": {"x": 3, "bogus+": "A", "f5": null}})", "f5", "A",
         R"({"x": 3, "f5": "A"})"},
    };
    for (const auto& c : cases) {
        ConfigDocument doc = parse(c.before);
        ProfileStore(doc).bind_hotkey(c.hotkey, c.profile);
        EXPECT_EQ(serialize_config(doc["hotkeys"]), serialize_config(parse(c.after))) << c.what;
    }
    ConfigDocument doc = parse(R"({"hotkeys": {}, "last_profile": null})");
    ProfileStore(doc).bind_hotkey("f5", "A");
    EXPECT_EQ(doc.begin().key(), "hotkeys");  // in its place, not moved last
}

TEST(ProfileStore, HotkeyLookupsAndClearing) {
    ConfigDocument doc = parse(R"({"hotkeys": {"f5": "A", "f6": 7}})");
    ProfileStore store(doc);
    EXPECT_EQ(store.hotkey_profile("f5"), "A");
    EXPECT_EQ(store.hotkey_profile("f6"), std::nullopt);  // not a name
    EXPECT_EQ(store.hotkey_profile("F5"), std::nullopt);  // compared exactly
    EXPECT_TRUE(store.has_hotkeys());
    store.clear_hotkeys();
    EXPECT_EQ(doc, parse(R"({"hotkeys": {}})"));
    EXPECT_FALSE(store.has_hotkeys());
    EXPECT_TRUE(ProfileStore(doc).hotkeys().empty());
    // A binding that is not a name still counts as a binding to clear.
    ConfigDocument only_bad = parse(R"({"hotkeys": {"x": 1}})");
    EXPECT_TRUE(ProfileStore(only_bad).has_hotkeys());
    ConfigDocument none = parse(R"({"profiles": {}})");
    EXPECT_FALSE(ProfileStore(none).has_hotkeys());
    EXPECT_EQ(ProfileStore(none).hotkey_profile("f5"), std::nullopt);
}

// "hotkey_hook" turns the keyboard hook on only when it is exactly true; every change the store
// makes leaves it where it was, and it goes to the file with the rest.
TEST(ProfileStore, TheHookSwitchIsOnOnlyWhenTrueAndStaysThroughChanges) {
    const std::pair<const char*, bool> cases[] = {
        {R"({"profiles": {}, "hotkeys": {}})", false},
        {R"({"hotkey_hook": true})", true},
        {R"({"hotkey_hook": false})", false},
        {R"({"hotkey_hook": "true"})", false},
        {R"({"hotkey_hook": 1})", false},
        {R"({"hotkey_hook": null})", false},
        {R"({"hotkey_hook": {"on": true}})", false},
        {R"({"profiles": {"hotkey_hook": true}})", false},  // only at the top level
    };
    for (const auto& [text, on] : cases) {
        ConfigDocument doc = parse(text);
        EXPECT_EQ(ProfileStore(doc).hotkey_hook(), on) << text;
    }
    ConfigDocument doc =
        parse(R"({"profiles": {}, "hotkey_hook": true, "hotkeys": {}, "last_profile": null})");
    ProfileStore store(doc);
    store.save("A", settings(0.5, 1.0, 1.0, 1.0, 1.0));
    store.bind_hotkey("ctrl+f9", "A");
    store.clear_hotkeys();
    store.remove("A");
    EXPECT_TRUE(store.hotkey_hook());
    EXPECT_EQ(serialize_config(doc),
              serialize_config(
                  parse(R"({"profiles": {}, "hotkey_hook": true, "hotkeys": {}, "last_profile": null})")));
}

// A combination has one meaning: binding it to an action takes it from a profile and the other
// way round; each action and each profile keeps one combination; unknown names are kept.
TEST(ProfileStore, ActionBindingsAndProfileBindingsShareNoCombination) {
    ConfigDocument doc = parse(
        R"({"profiles": {"A": {}}, "hotkeys": {"f5": "A", "f6": "B"}, "action_hotkeys": {"f9": "dance", "f10": 3}})");
    ProfileStore store(doc);
    EXPECT_EQ(store.action_hotkeys(), (HotkeyMap{{"f9", "dance"}}));  // unknown names given too
    EXPECT_EQ(store.hotkey_action("f9"), "dance");
    EXPECT_EQ(store.hotkey_action("f10"), std::nullopt);
    EXPECT_EQ(store.hotkey_action("f5"), std::nullopt);

    store.bind_action("f5", "reset_all");  // taken from profile A
    store.bind_action("f7", "brightness_up");
    store.bind_action("f8", "brightness_up");  // the action's only combination from now on
    EXPECT_EQ(store.hotkeys(), (HotkeyMap{{"f6", "B"}}));
    EXPECT_EQ(store.action_hotkeys(),
              (HotkeyMap{{"f9", "dance"}, {"f5", "reset_all"}, {"f8", "brightness_up"}}));
    store.bind_hotkey("f5", "B");  // and back to a profile: B's f6 goes too
    EXPECT_EQ(store.hotkeys(), (HotkeyMap{{"f5", "B"}}));
    EXPECT_EQ(store.action_hotkeys(), (HotkeyMap{{"f9", "dance"}, {"f8", "brightness_up"}}));
    EXPECT_EQ(serialize_config(doc), serialize_config(parse(R"({"profiles": {"A": {}}, "hotkeys": {"f5": "B"},
                  "action_hotkeys": {"f9": "dance", "f10": 3, "f8": "brightness_up"}})")));
    // Clearing takes both kinds; a document without actions gets no member for them.
    EXPECT_TRUE(store.has_hotkeys());
    store.clear_hotkeys();
    EXPECT_FALSE(store.has_hotkeys());
    EXPECT_EQ(doc.at("action_hotkeys"), ConfigDocument::object());
    ConfigDocument only_actions = parse(R"({"action_hotkeys": {"f1": "reset"}})");
    EXPECT_TRUE(ProfileStore(only_actions).has_hotkeys());
    ConfigDocument plain = parse(R"({"hotkeys": {"f1": "A"}})");
    ProfileStore(plain).clear_hotkeys();
    EXPECT_FALSE(plain.contains("action_hotkeys"));
    // Created last by the first action bound; deleting a profile leaves the actions alone.
    ConfigDocument fresh = parse(R"({"profiles": {"A": {}}, "hotkeys": {"f2": "A"}})");
    ProfileStore made(fresh);
    made.bind_action("f3", "next_profile");
    made.remove("A");
    EXPECT_EQ(serialize_config(fresh),
              serialize_config(
                  parse(R"({"profiles": {}, "hotkeys": {}, "action_hotkeys": {"f3": "next_profile"}})")));
}

TEST(ProfileStore, TheIndicatorIsOffOnlyWhenFalse) {
    const std::pair<const char*, bool> cases[] = {
        {R"({})", true},
        {R"({"indicator": true})", true},
        {R"({"indicator": false})", false},
        {R"({"indicator": 0})", true},
        {R"({"indicator": "false"})", true},
        {R"({"profiles": {"indicator": false}})", true},
    };
    for (const auto& [text, on] : cases) {
        ConfigDocument doc = parse(text);
        EXPECT_EQ(ProfileStore(doc).indicator(), on) << text;
    }
}

TEST(ProfileStore, TrimsNamesAsTheUserMeansThem) {
    const std::pair<const char*, const char*> cases[] = {
        {"  a b  ", "a b"},
        {"\u3000夜间\u00a0\t\n", "夜间"},
        {" \u3000 ", ""},
        {"\u200b", "\u200b"},  // zero width space is not white space
        {"\xe2\x80\xaf"
         "x"
         "\xc2\x85",
         "x"},
        {"", ""},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(trim_profile_name(text), expected) << text;
}

// ---------------------------------------------------------------------------- what autostart puts back

// One thing that happens to the displays, as the store is told of it.
struct Happening {
    enum class Kind { Apply, Leave, Copy } kind;
    std::string name;                  // Apply: the profile
    std::vector<std::string> devices;  // Apply, Leave: the displays; Copy: the displays copied onto
    std::string from;                  // Copy: the display copied from
    MonitorSettings settings{};        // Copy: its settings
};
Happening applied(const std::string& name, std::vector<std::string> devices) {
    return {Happening::Kind::Apply, name, std::move(devices), {}, {}};
}
Happening left(std::vector<std::string> devices) {
    return {Happening::Kind::Leave, {}, std::move(devices), {}, {}};
}
Happening copied(const std::string& from, std::vector<std::string> to, const MonitorSettings& settings) {
    return {Happening::Kind::Copy, {}, std::move(to), from, settings};
}

const std::vector<std::string> ALL = {"D1", "D2", "D3"};
const MonitorSettings X_SETTINGS = settings(0.6, 1.0, 1.0, 1.0, 1.0);
const MonitorSettings L_FIRST = settings(0.4, 1.0, 1.0, 1.0, 1.0);  // L's entry for D1 (and its first)

struct LastCase {
    const char* what;
    std::vector<Happening> happenings;
    ProfileStore::LastProfile expected;
    bool last_changed;  // what the last happening answered (Apply: always a change)
};

const LastCase LAST_CASES[] = {
    {"apply to all", {applied("X", ALL)}, {"X", ALL}, true},
    {"the same profile again adds its displays once",
     {applied("X", {"D1"}), applied("X", {"D3", "D1"})},
     {"X", {"D1", "D3"}},
     true},
    {"another profile starts anew: only the last is remembered",
     {applied("X", ALL), applied("Y", {"D2"})},
     {"Y", {"D2"}},
     true},
    {"a reset of one takes it out", {applied("X", ALL), left({"D2"})}, {"X", {"D1", "D3"}}, true},
    {"all, one, then a reset of all leaves none, and the name",
     {applied("X", ALL), applied("X", {"D1"}), left(ALL)},
     {"X", {}},
     true},
    {"a display that does not hold it changes nothing",
     {applied("X", {"D1"}), left({"D2"})},
     {"X", {"D1"}},
     false},
    {"applied again after leaving",
     {applied("X", ALL), left({"D1"}), applied("X", {"D1"})},
     {"X", {"D2", "D3", "D1"}},
     true},
    {"its settings copied from a display that holds it",
     {applied("X", {"D1"}), copied("D1", ALL, X_SETTINGS)},
     {"X", ALL},
     true},
    {"settings copied from a display that does not hold it",
     {applied("X", {"D1", "D2"}), copied("D3", ALL, MonitorSettings{})},
     {"X", {}},
     true},
    {"copied onto displays that already hold it",
     {applied("X", ALL), copied("D2", ALL, X_SETTINGS)},
     {"X", ALL},
     false},
    {"a legacy record holds where it gives the display those very settings",
     {applied("L", {"D1"}), copied("D1", ALL, L_FIRST)},
     {"L", {"D1", "D3"}},
     true},
};

TEST(ProfileStore, TheLastProfileIsWhereItIsStillInForce) {
    for (const LastCase& c : LAST_CASES) {
        SCOPED_TRACE(c.what);
        ConfigDocument doc = parse(R"({"profiles": {
            "X": {"brightness": 0.6, "contrast": 1.0},
            "Y": {"brightness": 0.8, "contrast": 1.0},
            "L": {"D1": {"brightness": 0.4}, "D2": {"brightness": 0.9}}},
            "hotkeys": {}, "last_profile": null})");
        ProfileStore store(doc);
        bool changed = false;
        for (const Happening& h : c.happenings) {
            switch (h.kind) {
                case Happening::Kind::Apply:
                    store.note_applied(h.name, h.devices);
                    changed = true;
                    break;
                case Happening::Kind::Leave:
                    changed = store.note_left(h.devices);
                    break;
                case Happening::Kind::Copy:
                    changed = store.note_copied(h.from, h.devices, h.settings);
                    break;
            }
        }
        EXPECT_EQ(store.last_profile(), c.expected);
        EXPECT_EQ(changed, c.last_changed);
        // The file's shape stays: a name, then a list of device names.
        ASSERT_TRUE(doc["last_profile"].is_string());
        ASSERT_TRUE(doc["last_profile_monitors"].is_array());
        EXPECT_EQ(doc["last_profile_monitors"].size(), c.expected.devices.size());
    }
}

TEST(ProfileStore, DisplaysThatDoNotHoldTheLastProfileChangeNothingInTheDocument) {
    for (const char* text :
         {R"({"profiles": {}, "last_profile": null})", R"({"profiles": {}, "last_profile": "X"})",
          R"({"profiles": {}, "last_profile": "X", "last_profile_monitors": ["D1", 7]})"}) {
        SCOPED_TRACE(text);
        ConfigDocument doc = parse(text);
        ProfileStore store(doc);
        EXPECT_FALSE(store.note_left({"D2"}));
        EXPECT_FALSE(store.note_copied("D2", {"D2", "D3"}, MonitorSettings{}));
        EXPECT_EQ(doc, parse(text)) << "unchanged, also what the store does not read";
    }
}

TEST(ProfileStore, ProgramsKeepTheirOrderOneProfileEachAndGoWithTheirProfile) {
    ConfigDocument doc = parse(R"({"profiles": {"A": {}, "B": {}}, "hotkeys": {"Ctrl+1": "A"},
                                   "programs": {"eldenring.exe": "A", "bad": 3, "xlogo": "B"}})");
    ProfileStore store(doc);
    EXPECT_EQ(store.programs(), (ProgramBindings{{"eldenring.exe", "A"}, {"xlogo", "B"}}));

    // One program has one profile, whatever the case it is typed in: it keeps its place.
    store.bind_program("EldenRing.exe", "B");
    store.bind_program("hades.exe", "A");
    EXPECT_EQ(store.programs(),
              (ProgramBindings{{"EldenRing.exe", "B"}, {"xlogo", "B"}, {"hades.exe", "A"}}));
    EXPECT_EQ(doc.at("programs").size(), 4u) << "a value that is not a name stays in the file";

    // Deleting a profile takes its programs and its hotkeys, and nothing else.
    store.remove("B");
    EXPECT_EQ(store.programs(), (ProgramBindings{{"hades.exe", "A"}}));
    EXPECT_TRUE(store.hotkey_profile("Ctrl+1"));
    EXPECT_TRUE(store.unbind_program("HADES.EXE"));
    EXPECT_FALSE(store.unbind_program("hades.exe"));
    EXPECT_TRUE(store.programs().empty());
}

TEST(ProfileStore, TheFirstProgramBindingCreatesTheMemberLast) {
    ConfigDocument doc = parse(R"({"profiles": {"A": {}}, "x": 1})");
    ProfileStore store(doc);
    EXPECT_TRUE(store.programs().empty());
    store.remove("A");
    EXPECT_FALSE(doc.contains("programs"));
    store.bind_program("game", "A");
    EXPECT_EQ(doc.dump(), R"({"profiles":{},"x":1,"programs":{"game":"A"}})");
}

}  // namespace
}  // namespace lumivane

// Monitors remembered by what they are: the identity read from EDID bytes, its text form, the
// rules that find a stored monitor among those there now, and how the profile store keeps the
// identities beside the device names of the last profile.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "app/identity/monitor_match.h"
#include "config/config.h"
#include "config/profile_store.h"
#include "platform/monitor_identity.h"

namespace lumivane {
namespace {

using platform::MonitorIdentity;

// A base EDID block: header, manufacturer "DEL", product 0xA0B1, serial 0x0001E240.
std::array<std::uint8_t, 128> edid_block(std::uint32_t serial = 0x0001E240, std::uint8_t week = 10) {
    // The array starts zeroed and the last byte, EDID's checksum, is left at 0 although the bytes
    // set here do not sum to 0 modulo 256. The tests below expect an identity from this block all
    // the same, so they rely on the checksum not being a condition.
    std::array<std::uint8_t, 128> e{};
    const std::uint8_t header[8] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
    for (int i = 0; i < 8; ++i) e[i] = header[i];
    // D=4, E=5, L=12: 0 00100 00101 01100
    const unsigned packed = (4u << 10) | (5u << 5) | 12u;
    // The vendor word goes in high byte first, unlike the product and serial after it. Here packed
    // is 0x10AC, so byte 8 is 0x10 and byte 9 is 0xAC.
    e[8] = static_cast<std::uint8_t>(packed >> 8);
    e[9] = static_cast<std::uint8_t>(packed & 0xFF);
    // Low byte first: 0xB1 then 0xA0 reads back as 0xA0B1. Two different bytes make a swapped read
    // show up in the test.
    e[10] = 0xB1;
    e[11] = 0xA0;
    // Least significant byte first: 0x0001E240 becomes 40 E2 01 00 in bytes 12 to 15.
    for (int i = 0; i < 4; ++i) e[12 + i] = static_cast<std::uint8_t>(serial >> (8 * i));
    // The week belongs to neither the vendor, the product nor the serial, so changing it gives a
    // block with the same ids and other bytes, which is how the test makes a twin.
    e[16] = week;
    e[17] = 30;
    return e;
}

TEST(MonitorIdentity, ReadFromEdidBytes) {
    const auto e = edid_block();
    const MonitorIdentity id = platform::identity_from_edid(e);
    EXPECT_EQ(id.vendor, "DEL");
    EXPECT_EQ(id.product, 0xA0B1);
    EXPECT_EQ(id.serial, 0x0001E240u);
    // The length is checked, not the value, so the test does not depend on what the hash of this
    // block comes to.
    EXPECT_EQ(id.edid_hash.size(), 16u);
    EXPECT_FALSE(id.empty());

    // A twin with the same ids differs by its hash, and only by it.
    const MonitorIdentity twin = platform::identity_from_edid(edid_block(0x0001E240, 11));
    EXPECT_EQ(twin.vendor, id.vendor);
    EXPECT_EQ(twin.serial, id.serial);
    // The two blocks differ in byte 16 alone, 10 against 11, so the hash has to cover bytes
    // outside the id fields.
    EXPECT_NE(twin.edid_hash, id.edid_hash);
    EXPECT_EQ(platform::identity_from_edid(e), id) << "the same bytes, the same identity";

    auto bad_header = e;
    // Damages one byte of the fixed header and leaves the ids readable: a block has to be refused
    // for its header even when the rest would parse.
    bad_header[3] = 0x00;
    auto bad_vendor = e;
    bad_vendor[8] = 0x80;  // top bit set
    auto zero_letter = e;
    // The five-bit letters count from 1 for A, as D=4 above shows, so a zero stands for no letter
    // and the vendor cannot be spelled.
    zero_letter[8] = 0;
    zero_letter[9] = 0;
    for (const auto& bytes : {bad_header, bad_vendor, zero_letter})
        EXPECT_TRUE(platform::identity_from_edid(bytes).empty());
    // The span is one byte short of a base block while its bytes are otherwise good, so the length
    // alone must lead to the empty identity.
    EXPECT_TRUE(platform::identity_from_edid(std::span<const std::uint8_t>(e.data(), 127)).empty());
}

TEST(MonitorIdentity, TextGivesTheSameIdentityBack) {
    // Between them the identities here fill different fields: this one has vendor, product, serial
    // and hash, the next has connector and path in place of serial and hash. A field lost in
    // writing or reading breaks the comparison in the loop.
    MonitorIdentity x11 = platform::identity_from_edid(edid_block());
    MonitorIdentity windows;
    windows.vendor = "SAM";
    windows.product = 0x0F35;
    windows.connector = 3;
    // A path holds what separates fields elsewhere; it is taken to the end.
    windows.device_path = R"(\\?\DISPLAY#SAM0F35#5&1a;b=c&0&UID4352#{e6f07b5f-ee97-4a90-b076-33f57bf4eaa7})";
    // The serial stays at its default while a hash is present. The round trip must bring back that
    // same state, whether or not the text mentions the serial.
    MonitorIdentity serial_zero;
    serial_zero.vendor = "AUO";
    serial_zero.product = 1;
    serial_zero.edid_hash = "0123456789abcdef";
    // The empty identity goes through the loop too: its text is the empty string, which must read
    // back as empty and not as a failure.
    for (const MonitorIdentity& id : {x11, windows, serial_zero, MonitorIdentity{}}) {
        const std::string text = platform::identity_text(id);
        SCOPED_TRACE(text);
        EXPECT_EQ(platform::identity_from_text(text), id);
    }
    EXPECT_EQ(platform::identity_text(MonitorIdentity{}), "");
    // Calling rfind with position 0 tests for a prefix. It pins the field order and the padded
    // lower-case hex, four digits for the product and eight for the serial, which matters because
    // stored texts are compared and read again later.
    EXPECT_EQ(platform::identity_text(x11).rfind("vendor=DEL;product=a0b1;serial=0001e240;hash=", 0), 0u);

    // Fields a later version may add are passed over; a text of none is no identity.
    MonitorIdentity read = platform::identity_from_text("vendor=DEL;size=27;product=a0b1;serial=0001e240");
    // The unknown size field stands between known ones, so the reader must step over it and go on;
    // stopping there would lose the product and the serial.
    EXPECT_EQ(read.vendor, "DEL");
    EXPECT_EQ(read.product, 0xA0B1);
    EXPECT_EQ(read.serial, 0x0001E240u);
    for (const char* none : {"", "garbage", ";;;", "size=27"})
        EXPECT_TRUE(platform::identity_from_text(none).empty()) << none;
}

// Builds an identity of the EDID kind, leaving connector and path at their defaults. The product
// is the same for all of them, so vendor, serial and hash are what tells them apart.
MonitorIdentity edid_id(const char* vendor, std::uint32_t serial, const char* hash) {
    MonitorIdentity id;
    id.vendor = vendor;
    id.product = 0x1234;
    id.serial = serial;
    id.edid_hash = hash;
    return id;
}

// Builds the Windows kind, with a connector and a path but no serial or hash. Its product differs
// from the one in edid_id, so the two kinds do not agree by product.
MonitorIdentity windows_id(const char* vendor, std::uint32_t connector, const char* path) {
    MonitorIdentity id;
    id.vendor = vendor;
    id.product = 0x4321;
    id.connector = connector;
    id.device_path = path;
    return id;
}

// These constants must stay above MATCH_CASES: objects in one source file are initialised in the
// order they are written, and the table copies them while it is being built.
const MonitorIdentity A = edid_id("DEL", 1, "aaaaaaaaaaaaaaaa");
const MonitorIdentity B = edid_id("SAM", 2, "bbbbbbbbbbbbbbbb");
// Twins: the same ids, serial 0, told apart by the hash only.
const MonitorIdentity T1 = edid_id("AOC", 0, "1111111111111111");
const MonitorIdentity T2 = edid_id("AOC", 0, "2222222222222222");
const MonitorIdentity W1 = windows_id("BNQ", 0, R"(\\?\DISPLAY#BNQ#UID256)");
// Differs from W1 in both connector and path, which leaves vendor and product as the only evidence
// that it is the same monitor.
const MonitorIdentity W1_OTHER_PORT = windows_id("BNQ", 1, R"(\\?\DISPLAY#BNQ#UID4352)");

// One matching problem: the monitors remembered, those connected now, each as a device name with
// an identity, and the names that should come out.
struct MatchCase {
    const char* what;
    std::vector<KnownMonitor> stored;
    std::vector<KnownMonitor> present;
    // Names as they are now, in the order of the stored entries. An entry that finds no monitor
    // leaves no gap, so the list can be shorter than stored.
    std::vector<std::string> expected;
};

// The cases rank the evidence. A full identity beats the name; for Windows identities, equal
// vendor and product will do if one present monitor has them, and two such candidates give
// nothing. The name decides when either side lacks an identity, but not when both have one and
// they disagree: A stored on DUMMY0 is not found if DUMMY0 now shows B. No present monitor is
// handed out twice.
const MatchCase MATCH_CASES[] = {
    {"the same name and the same identity", {{"DUMMY0", A}}, {{"DUMMY0", A}, {"DUMMY1", B}}, {"DUMMY0"}},
    {"the identity moved to another output; the stored name shows another monitor now",
     {{"DUMMY0", A}},
     {{"DUMMY0", B}, {"DUMMY2", A}},
     {"DUMMY2"}},
    {"two stored monitors that traded outputs",
     {{"DUMMY0", A}, {"DUMMY1", B}},
     {{"DUMMY0", B}, {"DUMMY1", A}},
     {"DUMMY1", "DUMMY0"}},
    {"twins with equal serials, told apart by the hash",
     {{"DUMMY0", T2}},
     {{"DUMMY0", T1}, {"DUMMY1", T2}},
     {"DUMMY1"}},
    {"twins alike in every field: the one on the stored name",
     {{"DUMMY1", T1}},
     {{"DUMMY0", T1}, {"DUMMY1", T1}},
     {"DUMMY1"}},
    {"the monitor is not there: nothing, not the monitor now on its name",
     {{"DUMMY0", A}},
     {{"DUMMY0", B}},
     {}},
    {"no EDID anywhere: the device name", {{"DUMMY0", {}}}, {{"DUMMY0", {}}, {"DUMMY1", {}}}, {"DUMMY0"}},
    {"an old file without identities: the device name, whatever is there now",
     {{"\\\\.\\DISPLAY2", {}}},
     {{"\\\\.\\DISPLAY1", A}, {"\\\\.\\DISPLAY2", B}},
     {"\\\\.\\DISPLAY2"}},
    {"stored with an identity, none given now on its name: the device name",
     {{"DUMMY0", A}},
     {{"DUMMY0", {}}, {"DUMMY1", B}},
     {"DUMMY0"}},
    {"a name does not take a monitor that its own identity found for another entry",
     {{"DUMMY0", {}}, {"DUMMY1", A}},
     {{"DUMMY0", A}, {"DUMMY1", B}},
     {"DUMMY0"}},
    {"renumbered on Windows: the same path on another number",
     {{"\\\\.\\DISPLAY1", W1}},
     {{"\\\\.\\DISPLAY1", A}, {"\\\\.\\DISPLAY3", W1}},
     {"\\\\.\\DISPLAY3"}},
    {"on another port on Windows: the same EDID ids, another path",
     {{"\\\\.\\DISPLAY1", W1}},
     {{"\\\\.\\DISPLAY1", A}, {"\\\\.\\DISPLAY2", W1_OTHER_PORT}},
     {"\\\\.\\DISPLAY2"}},
    {"another port, and two monitors with those ids: neither is sure",
     {{"\\\\.\\DISPLAY1", W1}},
     {{"\\\\.\\DISPLAY2", W1_OTHER_PORT}, {"\\\\.\\DISPLAY3", windows_id("BNQ", 2, "p3")}},
     {}},
    {"each present monitor once", {{"DUMMY0", A}, {"DUMMY2", A}}, {{"DUMMY2", A}}, {"DUMMY2"}},
};

TEST(MonitorMatch, StoredMonitorsAreFoundByWhatTheyAre) {
    for (const MatchCase& c : MATCH_CASES) {
        SCOPED_TRACE(c.what);
        // The vectors are compared element by element, so the order counts: for the traded
        // outputs, A's new name DUMMY1 must come before B's DUMMY0.
        EXPECT_EQ(match_stored_monitors(c.stored, c.present), c.expected);
    }
}

ConfigDocument parse(const char* text) { return ConfigDocument::parse(text); }

using Stored = ProfileStore::StoredMonitor;

}  // namespace

// Readable failures.
void PrintTo(const ProfileStore::StoredMonitor& m, std::ostream* os) { *os << m.device << "=" << m.identity; }

namespace {

TEST(MonitorMatch, TheStoreKeepsIdentitiesBesideTheNames) {
    ConfigDocument doc = parse(R"({"profiles": {"X": {"brightness": 0.5, "contrast": 1.0},
                                               "Y": {"brightness": 0.7, "contrast": 1.0}},
                                  "hotkeys": {}, "last_profile": null})");
    ProfileStore store(doc);
    // The lambda below holds this list by reference, so assigning to it later in the test plays
    // the part of monitors being replugged. It has to live as long as the store may ask for
    // identities.
    std::vector<std::pair<std::string, std::string>> now = {
        {"DUMMY0", "id-a"}, {"DUMMY1", ""}, {"DUMMY2", "id-c"}};
    store.identify_by([&](const std::string& device) {
        for (const auto& [d, id] : now)
            if (d == device) return id;
        // Spelled as a std::string because both returns of the lambda must deduce the same type; a
        // bare literal here would not compile.
        return std::string();
    });

    store.note_applied("X", {"DUMMY0", "DUMMY1"});
    EXPECT_EQ(store.last_profile_monitors(), (std::vector<Stored>{{"DUMMY0", "id-a"}, {"DUMMY1", ""}}));
    // Older programs read a list of names, and find it as before.
    EXPECT_EQ(doc["last_profile_monitors"], ConfigDocument::parse(R"(["DUMMY0", "DUMMY1"])"));
    // DUMMY1 has no identity, yet it is written with an empty text, so the map has an entry for
    // each name in the list.
    EXPECT_EQ(doc["last_profile_monitor_ids"], ConfigDocument::parse(R"({"DUMMY0": "id-a", "DUMMY1": ""})"));

    // The monitor of DUMMY0 is on DUMMY2 now: applied there, it keeps its place under its new name.
    now = {{"DUMMY0", "id-b"}, {"DUMMY1", ""}, {"DUMMY2", "id-a"}};
    store.note_applied("X", {"DUMMY2"});
    // DUMMY2 now answers id-a, the identity stored for DUMMY0, so the first entry is renamed
    // instead of a third being added. DUMMY1 was not part of this apply and stays.
    EXPECT_EQ(store.last_profile_monitors(), (std::vector<Stored>{{"DUMMY2", "id-a"}, {"DUMMY1", ""}}));

    // A display that stays keeps the identity it was stored with; one that comes by a copy gets
    // its own of now.
    EXPECT_TRUE(store.note_copied("DUMMY2", {"DUMMY0"}, MonitorSettings{0.5, 1.0, 1.0, 1.0, 1.0}));
    // The copied settings equal profile X, with brightness 0.5, contrast 1.0 and the gammas at
    // 1.0, so DUMMY0 joins at the end. It is stored as id-b, not as the id-a that once stood
    // beside that name.
    EXPECT_EQ(store.last_profile_monitors(),
              (std::vector<Stored>{{"DUMMY2", "id-a"}, {"DUMMY1", ""}, {"DUMMY0", "id-b"}}));
    EXPECT_TRUE(store.note_left({"DUMMY1"}));
    EXPECT_EQ(store.last_profile_monitors(), (std::vector<Stored>{{"DUMMY2", "id-a"}, {"DUMMY0", "id-b"}}));
    // The map has to lose DUMMY1 together with the list, or a later reader would find an identity
    // for a display that left.
    EXPECT_EQ(doc["last_profile_monitor_ids"],
              ConfigDocument::parse(R"({"DUMMY2": "id-a", "DUMMY0": "id-b"})"));

    // Another profile starts anew.
    store.note_applied("Y", {"DUMMY1"});
    EXPECT_EQ(store.last_profile_monitors(), (std::vector<Stored>{{"DUMMY1", ""}}));
}

// Reads documents the store did not write itself. Damaged or outdated identities must cost no more
// than the identity: the names in the list are still given.
TEST(MonitorMatch, FilesWithoutIdentitiesOrRewrittenByOlderProgramsGiveNames) {
    struct FileCase {
        const char* what;
        const char* text;
        std::vector<Stored> expected;
    };
    // The list decides which monitors exist and the map is looked up by name. With D2 and D3
    // listed and identities for D1 and D2, D2 gets id-2, D3 gets an empty text and D1 does not
    // come back. A list entry that is not text, such as 7, is dropped.
    const FileCase cases[] = {
        {"an old file: names only",
         R"({"last_profile": "X", "last_profile_monitors": ["D1", "D2"]})",
         {{"D1", ""}, {"D2", ""}}},
        {"an older program wrote other names: identities only for the names they were stored for",
         R"({"last_profile": "X", "last_profile_monitors": ["D2", "D3"],
             "last_profile_monitor_ids": {"D1": "id-1", "D2": "id-2"}})",
         {{"D2", "id-2"}, {"D3", ""}}},
        {"identities that are not text, or not a map",
         R"({"last_profile": "X", "last_profile_monitors": ["D1", 7], "last_profile_monitor_ids": {"D1": 5}})",
         {{"D1", ""}}},
        {"a list in place of the map",
         R"({"last_profile": "X", "last_profile_monitors": ["D1"],
             "last_profile_monitor_ids": ["id-1"]})",
         {{"D1", ""}}},
        {"no last profile", R"({"last_profile": null, "last_profile_monitors": ["D1"]})", {}},
    };
    for (const FileCase& c : cases) {
        SCOPED_TRACE(c.what);
        ConfigDocument doc = parse(c.text);
        // No identify_by call comes first, so reading the stored monitors has to work without a
        // source of present identities.
        EXPECT_EQ(ProfileStore(doc).last_profile_monitors(), c.expected);
    }
}

}  // namespace
}  // namespace lumivane

#include "config/profile_store.h"

#include <algorithm>
#include <array>
#include <utility>

namespace lumivane {

namespace {

// The five settings under the names they are stored with, in the order a new record gets them.
constexpr std::array<std::pair<std::string_view, double MonitorSettings::*>, 5> SETTING_KEYS{{
    {"brightness", &MonitorSettings::brightness},
    {"contrast", &MonitorSettings::contrast},
    {"gamma_r", &MonitorSettings::gamma_r},
    {"gamma_g", &MonitorSettings::gamma_g},
    {"gamma_b", &MonitorSettings::gamma_b},
}};

constexpr const char* PROFILES = "profiles";
constexpr const char* HOTKEYS = "hotkeys";
constexpr const char* PROGRAMS = "programs";
constexpr const char* HOTKEY_HOOK = "hotkey_hook";
constexpr const char* ACTION_HOTKEYS = "action_hotkeys";
constexpr const char* INDICATOR = "indicator";
constexpr const char* KEEP_APPLIED = "keep_applied";
constexpr const char* LAST_PROFILE = "last_profile";
constexpr const char* LAST_PROFILE_MONITORS = "last_profile_monitors";
constexpr const char* LAST_PROFILE_MONITOR_IDS = "last_profile_monitor_ids";

// A top-level member when it is a map; null when it is missing (or, in a document that did not
// come through load_config, not a map).
const ConfigDocument* member_map(const ConfigDocument& doc, const char* name) {
    if (!doc.is_object()) return nullptr;
    auto it = doc.find(name);
    if (it == doc.end() || !it->is_object()) return nullptr;
    return &*it;
}

ConfigDocument* member_map(ConfigDocument& doc, const char* name) {
    return const_cast<ConfigDocument*>(member_map(std::as_const(doc), name));
}

// Program keys are compared without regard to ASCII case.
bool same_key(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    const auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    for (std::size_t i = 0; i < a.size(); ++i)
        if (fold(a[i]) != fold(b[i])) return false;
    return true;
}

// The keys of a map whose value is the text `name`.
std::vector<std::string> keys_bound_to(const ConfigDocument& map, const std::string& name) {
    std::vector<std::string> bound;
    for (const auto& [key, value] : map.items())
        if (value.is_string() && value.get<std::string>() == name) bound.push_back(key);
    return bound;
}

// Length of the white-space character at the start of s (0 when there is none): ASCII blanks and
// controls that count as space, and the Unicode space separators (UTF-8).
std::size_t space_at_start(std::string_view s) {
    if (s.empty()) return 0;
    const auto b = static_cast<unsigned char>(s[0]);
    if (b == ' ' || (b >= 0x09 && b <= 0x0d) || (b >= 0x1c && b <= 0x1f)) return 1;
    static constexpr std::array<std::string_view, 19> WIDE = {
        "\xc2\x85",     "\xc2\xa0",     "\xe1\x9a\x80", "\xe2\x80\x80", "\xe2\x80\x81",
        "\xe2\x80\x82", "\xe2\x80\x83", "\xe2\x80\x84", "\xe2\x80\x85", "\xe2\x80\x86",
        "\xe2\x80\x87", "\xe2\x80\x88", "\xe2\x80\x89", "\xe2\x80\x8a", "\xe2\x80\xa8",
        "\xe2\x80\xa9", "\xe2\x80\xaf", "\xe2\x81\x9f", "\xe3\x80\x80"};
    for (auto w : WIDE) {
        if (s.substr(0, w.size()) == w) return w.size();
    }
    return 0;
}

std::size_t space_at_end(std::string_view s) {
    // A white-space character is at most 3 bytes long here.
    for (std::size_t n = 1; n <= 3 && n <= s.size(); ++n) {
        if (space_at_start(s.substr(s.size() - n)) == n) return n;
    }
    return 0;
}

// The settings of one settings map; values that are not numbers make it unrecognised.
ProfileLookup read_settings(const ConfigDocument& values) {
    using Result = ProfileLookup::Result;
    if (!values.is_object()) return {Result::Unrecognised, {}};
    ProfileLookup out{Result::Settings, {}};
    for (const auto& [key, member] : SETTING_KEYS) {
        auto it = values.find(std::string(key));
        if (it == values.end()) continue;  // a missing value counts as 1.0
        const std::optional<double> value = number_value(*it);
        if (!value) return {Result::Unrecognised, {}};
        out.settings.*member = *value;
    }
    return out;
}

}  // namespace

std::string trim_profile_name(std::string_view text) {
    while (std::size_t n = space_at_start(text)) text.remove_prefix(n);
    while (std::size_t n = space_at_end(text)) text.remove_suffix(n);
    return std::string(text);
}

std::vector<std::string> ProfileStore::names() const {
    std::vector<std::string> out;
    if (const ConfigDocument* profiles = member_map(doc_, PROFILES)) {
        for (const auto& [name, record] : profiles->items()) out.push_back(name);
    }
    return out;
}

bool ProfileStore::contains(const std::string& name) const {
    const ConfigDocument* profiles = member_map(doc_, PROFILES);
    return profiles && profiles->contains(name);
}

ProfileLookup ProfileStore::find(const std::string& name, const std::string& device) const {
    using Result = ProfileLookup::Result;
    if (!contains(name)) return {Result::Missing, {}};
    const ConfigDocument& record = member_map(doc_, PROFILES)->at(name);
    if (!record.is_object() || record.empty()) return {Result::Empty, {}};
    // The forms are told apart in this order: current, then legacy.
    if (record.contains("brightness") && record.contains("contrast")) return read_settings(record);
    const ConfigDocument& first = *record.begin();
    if (first.is_object() && first.contains("brightness")) {
        return read_settings(record.contains(device) ? record.at(device) : first);
    }
    return {Result::Unrecognised, {}};
}

void ProfileStore::save(const std::string& name, const MonitorSettings& settings) {
    ConfigDocument record = ConfigDocument::object();
    for (const auto& [key, member] : SETTING_KEYS) record[std::string(key)] = settings.*member;
    doc_[PROFILES][name] = std::move(record);
}

bool ProfileStore::remove(const std::string& name) {
    if (!contains(name)) return false;
    member_map(doc_, PROFILES)->erase(name);
    for (const char* member : {HOTKEYS, PROGRAMS}) {
        if (ConfigDocument* map = member_map(doc_, member)) {
            for (const auto& key : keys_bound_to(*map, name)) map->erase(key);
        }
    }
    return true;
}

HotkeyMap ProfileStore::hotkeys() const { return hotkey_map_of(doc_); }

bool ProfileStore::has_hotkeys() const {
    const ConfigDocument* hotkeys = member_map(doc_, HOTKEYS);
    const ConfigDocument* actions = member_map(doc_, ACTION_HOTKEYS);
    return (hotkeys && !hotkeys->empty()) || (actions && !actions->empty());
}

bool ProfileStore::hotkey_hook() const {
    if (!doc_.is_object()) return false;
    const auto it = doc_.find(HOTKEY_HOOK);
    return it != doc_.end() && it->is_boolean() && it->get<bool>();
}

std::string ProfileStore::keep_applied() const {
    if (!doc_.is_object()) return {};
    const auto it = doc_.find(KEEP_APPLIED);
    return it != doc_.end() && it->is_string() ? it->get<std::string>() : std::string();
}

std::optional<std::string> ProfileStore::hotkey_profile(const std::string& hotkey) const {
    const ConfigDocument* hotkeys = member_map(doc_, HOTKEYS);
    if (!hotkeys) return std::nullopt;
    auto it = hotkeys->find(hotkey);
    if (it == hotkeys->end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

namespace {

// The one binding of `target` in the map `member`, under `hotkey`; the string leaves the map
// `other` (one combination, one meaning).
void bind_in(ConfigDocument& doc, const char* member, const char* other, const std::string& hotkey,
             const std::string& target) {
    if (ConfigDocument* elsewhere = member_map(doc, other)) elsewhere->erase(hotkey);
    if (!member_map(doc, member)) doc[member] = ConfigDocument::object();
    ConfigDocument& map = *member_map(doc, member);
    std::vector<std::string> others;
    for (const auto& [key, value] : map.items())
        if (key != hotkey && value.is_string() && value.get<std::string>() == target) others.push_back(key);
    for (const auto& key : others) map.erase(key);
    map[hotkey] = target;
}

HotkeyMap string_map_of(const ConfigDocument& document, const char* member) {
    HotkeyMap map;
    if (const ConfigDocument* hotkeys = member_map(document, member)) {
        for (const auto& [key, value] : hotkeys->items()) {
            if (value.is_string()) map.emplace_back(key, value.get<std::string>());
        }
    }
    return map;
}

}  // namespace

void ProfileStore::bind_hotkey(const std::string& hotkey, const std::string& profile) {
    bind_in(doc_, HOTKEYS, ACTION_HOTKEYS, hotkey, profile);
}

void ProfileStore::clear_hotkeys() {
    doc_[HOTKEYS] = ConfigDocument::object();
    if (member_map(doc_, ACTION_HOTKEYS)) doc_[ACTION_HOTKEYS] = ConfigDocument::object();
}

HotkeyMap ProfileStore::action_hotkeys() const { return string_map_of(doc_, ACTION_HOTKEYS); }

ProgramBindings ProfileStore::programs() const {
    ProgramBindings out;
    if (const ConfigDocument* programs = member_map(doc_, PROGRAMS)) {
        for (const auto& [key, value] : programs->items())
            if (value.is_string()) out.emplace_back(key, value.get<std::string>());
    }
    return out;
}

void ProfileStore::bind_program(const std::string& key, const std::string& profile) {
    if (!member_map(doc_, PROGRAMS)) doc_[PROGRAMS] = ConfigDocument::object();
    ConfigDocument& programs = *member_map(doc_, PROGRAMS);
    // Rebuilt in order, so that the key keeps its place under its new spelling.
    ConfigDocument now = ConfigDocument::object();
    bool placed = false;
    for (const auto& [existing, value] : programs.items()) {
        if (!same_key(existing, key)) {
            now[existing] = value;
        } else if (!placed) {
            now[key] = profile;
            placed = true;
        }
    }
    if (!placed) now[key] = profile;
    programs = std::move(now);
}

bool ProfileStore::unbind_program(const std::string& key) {
    ConfigDocument* programs = member_map(doc_, PROGRAMS);
    if (!programs) return false;
    std::vector<std::string> bound;
    for (const auto& [existing, value] : programs->items())
        if (same_key(existing, key)) bound.push_back(existing);
    for (const auto& existing : bound) programs->erase(existing);
    return !bound.empty();
}

std::optional<std::string> ProfileStore::hotkey_action(const std::string& hotkey) const {
    const ConfigDocument* actions = member_map(doc_, ACTION_HOTKEYS);
    if (!actions) return std::nullopt;
    auto it = actions->find(hotkey);
    if (it == actions->end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

void ProfileStore::bind_action(const std::string& hotkey, const std::string& action) {
    bind_in(doc_, ACTION_HOTKEYS, HOTKEYS, hotkey, action);
}

bool ProfileStore::indicator() const {
    if (!doc_.is_object()) return true;
    const auto it = doc_.find(INDICATOR);
    return !(it != doc_.end() && it->is_boolean() && !it->get<bool>());
}

HotkeyMap hotkey_map_of(const ConfigDocument& document) { return string_map_of(document, HOTKEYS); }

std::optional<ProfileStore::LastProfile> ProfileStore::last_profile() const {
    if (!doc_.is_object()) return std::nullopt;
    auto it = doc_.find(LAST_PROFILE);
    if (it == doc_.end() || !it->is_string()) return std::nullopt;
    LastProfile last{it->get<std::string>(), {}};
    auto devices = doc_.find(LAST_PROFILE_MONITORS);
    if (devices != doc_.end() && devices->is_array()) {
        for (const auto& device : *devices)
            if (device.is_string()) last.devices.push_back(device.get<std::string>());
    }
    return last;
}

std::vector<ProfileStore::StoredMonitor> ProfileStore::last_profile_monitors() const {
    std::vector<StoredMonitor> monitors;
    const auto last = last_profile();
    if (!last) return monitors;
    const auto ids = doc_.find(LAST_PROFILE_MONITOR_IDS);
    const bool have_ids = ids != doc_.end() && ids->is_object();
    for (const auto& device : last->devices) {
        StoredMonitor monitor{device, {}};
        if (have_ids) {
            const auto id = ids->find(device);
            if (id != ids->end() && id->is_string()) monitor.identity = id->get<std::string>();
        }
        monitors.push_back(std::move(monitor));
    }
    return monitors;
}

void ProfileStore::note_applied(const std::string& name, const std::vector<std::string>& devices) {
    if (!doc_.is_object()) return;
    std::vector<StoredMonitor> all;
    if (auto last = last_profile(); last && last->name == name) all = last_profile_monitors();
    for (const auto& device : devices) {
        StoredMonitor now{device, identity_of(device)};
        const auto same = [&](const StoredMonitor& m) {
            return m.device == device || (!now.identity.empty() && m.identity == now.identity);
        };
        const auto first = std::find_if(all.begin(), all.end(), same);
        if (first == all.end()) {
            all.push_back(std::move(now));
            continue;
        }
        *first = std::move(now);
        all.erase(std::remove_if(std::next(first), all.end(), same), all.end());
    }
    doc_[LAST_PROFILE] = name;
    set_last_monitors(all);
}

bool ProfileStore::note_left(const std::vector<std::string>& devices) {
    const auto last = last_profile();
    if (!last) return false;
    std::vector<std::string> kept;
    for (const auto& device : last->devices)
        if (std::find(devices.begin(), devices.end(), device) == devices.end()) kept.push_back(device);
    return set_last_devices(last->devices, kept);
}

bool ProfileStore::note_copied(const std::string& from, const std::vector<std::string>& to,
                               const MonitorSettings& settings) {
    const auto last = last_profile();
    if (!last) return false;
    const auto in = [](const std::vector<std::string>& list, const std::string& device) {
        return std::find(list.begin(), list.end(), device) != list.end();
    };
    const bool source_holds = in(last->devices, from);
    const auto holds_after = [&](const std::string& device) {
        if (device == from) return source_holds;
        if (!source_holds) return false;
        const ProfileLookup gives = find(last->name, device);
        return gives.result == ProfileLookup::Result::Settings && gives.settings == settings;
    };
    // The displays that keep holding it stay in their place; those that come to hold it go last.
    std::vector<std::string> now;
    for (const auto& device : last->devices)
        if (!in(to, device) || holds_after(device)) now.push_back(device);
    for (const auto& device : to)
        if (!in(now, device) && holds_after(device)) now.push_back(device);
    return set_last_devices(last->devices, now);
}

bool ProfileStore::set_last_devices(const std::vector<std::string>& before,
                                    const std::vector<std::string>& now) {
    if (now == before) return false;
    set_last_devices(now);
    return true;
}

void ProfileStore::set_last_devices(const std::vector<std::string>& devices) {
    const std::vector<StoredMonitor> before = last_profile_monitors();
    std::vector<StoredMonitor> now;
    for (const auto& device : devices) {
        const auto listed = std::find_if(before.begin(), before.end(),
                                         [&](const StoredMonitor& m) { return m.device == device; });
        now.push_back(listed != before.end() ? *listed : StoredMonitor{device, identity_of(device)});
    }
    set_last_monitors(now);
}

void ProfileStore::set_last_monitors(const std::vector<StoredMonitor>& monitors) {
    ConfigDocument list = ConfigDocument::array();
    ConfigDocument ids = ConfigDocument::object();
    for (const auto& monitor : monitors) {
        list.push_back(monitor.device);
        ids[monitor.device] = monitor.identity;
    }
    doc_[LAST_PROFILE_MONITORS] = std::move(list);
    doc_[LAST_PROFILE_MONITOR_IDS] = std::move(ids);
}

}  // namespace lumivane

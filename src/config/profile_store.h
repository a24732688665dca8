#pragma once

// The one place that knows how profiles and hotkey bindings sit in the configuration document:
// "profiles" maps a name to a record (current form: the five settings; legacy form: device name
// to the five settings), "hotkeys" maps a hotkey string to a profile name, and "hotkey_hook"
// (true or false, written by hand) turns on the global keyboard hook of the hotkey service;
// "programs" maps a program key (a program's file name or path, a window class) to a profile
// name, in binding order. "action_hotkeys" maps a hotkey string to an action's name
// (brightness_up, reset_all, ...); a combination is in one of the two hotkey maps only.
// "indicator" (written by hand, never by the program) set to false turns the indicator off. A
// missing member reads as empty, or off (the indicator: on); "profiles", "hotkeys",
// "action_hotkeys" and "programs" are created, last, by the first write into them. Everything
// else in the document is left as it was read.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "config/config.h"
#include "gamma/monitor_settings.h"
#include "hotkeys/hotkey_map.h"

namespace lumivane {

// A name as the user means it: white space (also the ideographic and other Unicode blanks)
// trimmed at both ends.
std::string trim_profile_name(std::string_view text);

// What a stored record gives for one device.
// Program key -> profile name, in binding order.
using ProgramBindings = std::vector<std::pair<std::string, std::string>>;

struct ProfileLookup {
    enum class Result {
        Settings,      // a record of the current or the legacy form; `settings` holds its values
        Unrecognised,  // a non-empty record of neither form (or with values that are not numbers)
        Empty,         // an empty record, or one that is not a map at all
        Missing,       // no profile of that name
    };
    Result result = Result::Missing;
    MonitorSettings settings;  // values the record lacks stay 1.0

    bool operator==(const ProfileLookup&) const = default;
};

class ProfileStore {
public:
    // The store reads and changes `document` in place; it must outlive the store.
    explicit ProfileStore(ConfigDocument& document) : doc_(document) {}

    // Profile names in document order.
    std::vector<std::string> names() const;
    // Names are compared exactly.
    bool contains(const std::string& name) const;
    // The settings that the profile gives the device `device`. A legacy record is read by the
    // device's entry, or its first entry when it has none for the device.
    ProfileLookup find(const std::string& name, const std::string& device) const;
    // Stores the settings in the current form. An existing name keeps its place (and its hotkeys);
    // a new one goes last.
    void save(const std::string& name, const MonitorSettings& settings);
    // Removes the profile and every hotkey and program bound to it. False when there was no such profile.
    bool remove(const std::string& name);
    // The bindings, in document order (see hotkey_map_of).
    HotkeyMap hotkeys() const;
    // Whether the document holds any binding at all (also one that hotkeys() leaves out).
    bool has_hotkeys() const;
    // Whether the user turned on the hotkey service's keyboard hook: "hotkey_hook" is exactly
    // true. Missing, false, or anything that is not a boolean (1, "true"): off.
    bool hotkey_hook() const;
    // "keep_applied" when it is a string (what the program does when a display's ramp is reset
    // or replaced: "reset", "always", "off"); empty when missing or not a string.
    std::string keep_applied() const;
    // The profile a hotkey string is bound to, when it is bound to one (a name, not other data).
    std::optional<std::string> hotkey_profile(const std::string& hotkey) const;
    // Binds the hotkey string to the profile, its only binding from now on: every other binding of
    // the profile goes, and so does an action's binding of the same string. An existing entry
    // keeps its place; a new one goes last (and the member, when missing, is created first).
    void bind_hotkey(const std::string& hotkey, const std::string& profile);
    // Replaces the bindings with none: the profiles' and the actions' (where there are any).
    void clear_hotkeys();

    // The program bindings, in document order (entries whose value is not text skipped).
    ProgramBindings programs() const;
    // Binds the program key to the profile. A key already bound (compared without regard to
    // case: one program has one profile) keeps its place, under the spelling given now; a new one
    // goes last. Several programs may share one profile.
    void bind_program(const std::string& key, const std::string& profile);
    // Unbinds the key (without regard to case); false when it was not bound.
    bool unbind_program(const std::string& key);
    // The action bindings, in document order (entries whose value is not text skipped); names
    // the program does not know are given too, for the caller to leave alone.
    HotkeyMap action_hotkeys() const;
    // The action a hotkey string is bound to, when it is bound to one.
    std::optional<std::string> hotkey_action(const std::string& hotkey) const;
    // Binds the hotkey string to the action, its only binding from now on (as bind_hotkey does
    // for a profile); a profile's binding of the same string goes.
    void bind_action(const std::string& hotkey, const std::string& action);
    // Whether the indicator shows: anything but "indicator": false leaves it on.
    bool indicator() const;

    // The profile applied last and the displays (device names) that still hold it: top-level
    // "last_profile" (text, or null before any) and "last_profile_monitors" (a list of device
    // names). What the session's autostart puts back: each display's last profile while it still
    // holds it. Only one profile is remembered, the one applied last: a display that holds an
    // earlier one is not put back. None when "last_profile" is not text.
    struct LastProfile {
        std::string name;
        std::vector<std::string> devices;
        bool operator==(const LastProfile&) const = default;
    };
    std::optional<LastProfile> last_profile() const;
    // A display of the last profile and the identity text it was stored with ("" where it had
    // none): "last_profile_monitor_ids" maps a device name of "last_profile_monitors" to its
    // identity (older programs read the list of names and leave the map alone, so a name they
    // wrote finds no identity of another display there).
    struct StoredMonitor {
        std::string device;
        std::string identity;
        bool operator==(const StoredMonitor&) const = default;
    };
    // The displays of last_profile(), in its order, with their identities; empty without one.
    std::vector<StoredMonitor> last_profile_monitors() const;
    // Tells the store the identity text a display has now ("" where it has none), for the
    // displays that come to hold the profile. Without it they are stored by their names alone.
    void identify_by(std::function<std::string(const std::string& device)> identity_of) {
        identity_of_ = std::move(identity_of);
    }
    // The profile went to these displays: the same profile as last time adds them to the
    // displays that hold it, another one starts anew with them. A display already listed under
    // its name, or under another name with the identity it has now (it moved), keeps its place
    // under its name and identity of now.
    void note_applied(const std::string& name, const std::vector<std::string>& devices);
    // These displays no longer hold the profile applied last (a reset, a slider, other settings).
    // The name stays, also when no display is left. True when the list changed.
    bool note_left(const std::vector<std::string>& devices);
    // The settings of display `from` were copied onto the displays `to`: each of them holds the
    // last profile afterwards exactly when `from` holds it and the profile gives that display
    // these very settings (a legacy record may give each display its own). True when the list
    // changed.
    bool note_copied(const std::string& from, const std::vector<std::string>& to,
                     const MonitorSettings& settings);

private:
    // Writes the list of displays that hold the last profile, with their identities.
    void set_last_monitors(const std::vector<StoredMonitor>& monitors);
    // Writes the list of displays that hold the last profile: those listed before keep the
    // identity they were stored with, the others get the one they have now.
    void set_last_devices(const std::vector<std::string>& devices);
    // The same, when it differs from what it was (`before`); true then.
    bool set_last_devices(const std::vector<std::string>& before, const std::vector<std::string>& now);

    std::string identity_of(const std::string& device) const {
        return identity_of_ ? identity_of_(device) : std::string();
    }

    ConfigDocument& doc_;
    std::function<std::string(const std::string&)> identity_of_;
};

// The "hotkeys" member as a HotkeyMap (missing: empty; entries whose value is not text skipped).
HotkeyMap hotkey_map_of(const ConfigDocument& document);

}  // namespace lumivane

#pragma once

// The display owner: the list of active displays, a gamma controller for each one that could be
// opened, the settings of every display seen (kept while it is away, for its return), the ramps
// on their way and the start ramps to put back. Displays are added and removed by device name
// while the program runs, so callers look a display up by its name each time and keep no
// reference into the owner. UI thread only; nothing here touches the toolkit.

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "gamma/monitor_gamma_controller.h"
#include "gamma/monitor_settings.h"
#include "gamma/ramp_keeping.h"
#include "platform/platform.h"

namespace lumivane {

class Displays {
public:
    // Told of each answer to a ramp sent without waiting (send_settings).
    using AnswerHandler = std::function<void(const std::string& device, platform::RampResult result)>;

    // What the owner needs from the program's event loop for the ramps on their way.
    class AnswerWatch {
    public:
        // Answers come in on these descriptors (one per connection of the open controllers):
        // collect_answers is to run whenever one turns readable, from now on and in place of any
        // watched before. Kept between ramps, so that a drag costs no new watch per ramp; a
        // descriptor left out is no longer watched (it may be closed, and its number reused).
        virtual void watch(const std::vector<int>& fds) = 0;
        // collect_answers is to run again within `ms` anyway: an answer on its way that the
        // descriptor may not tell of (read off the connection by another of its users, or a
        // display without a descriptor), or a read-back due. A look due sooner stays as it is.
        virtual void look_within(int ms) = 0;
        // Nothing is watched or due any more.
        virtual void stop() = 0;

    protected:
        ~AnswerWatch() = default;
    };

    // Told of what the crash guardian needs to give displays back for us: each display's start
    // ramp when it is opened, each ramp just before it is written (as the display reads it back
    // once in force), and each display let go. Called on the UI thread, in the order it happens.
    class Witness {
    public:
        virtual void opened(const std::string& device, const GammaRamp& start) = 0;
        virtual void writing(const std::string& device, const GammaRamp& expected) = 0;
        virtual void released(const std::string& device) = 0;

    protected:
        ~Witness() = default;
    };

    // What a new look at the system's display list changed.
    struct Changes {
        std::vector<MonitorInfo> added;     // never seen before in this run
        std::vector<MonitorInfo> returned;  // seen before: their settings are theirs again
        std::vector<MonitorInfo> removed;   // gone or dark; their settings are kept
        // Listed, but their ramp cannot be set (the reason).
        std::vector<std::pair<MonitorInfo, std::string>> uncontrollable;
        // Returned displays whose settings stood when they went, put back (each one's outcome).
        std::vector<std::pair<std::string, platform::RampResult>> reapplied;
        bool empty() const { return added.empty() && returned.empty() && removed.empty(); }
    };

    explicit Displays(platform::Platform& platform) : platform_(platform) {}
    Displays(const Displays&) = delete;
    Displays& operator=(const Displays&) = delete;

    // ------------------------------------------------------------ the list
    // Lists the display after the others and opens its controller. A display seen before keeps
    // its settings; a new one starts at the defaults. A device already listed keeps its place
    // and its open controller (opening anew would take our own ramp for its start ramp); only
    // its description changes. Returns why the display cannot be controlled (it stays listed and adjusted,
    // only its ramp is never set); none when its controller is open.
    std::optional<std::string> add(const MonitorInfo& info);
    // Unlists the display: its start ramp back on the place it last used where that still shows
    // our ramp (a display darkened and switched off is not dark when lit again), and its
    // controller closed. Its settings and start ramp stay for its return. False when not listed.
    bool remove(std::string_view device);
    // Makes the list what the system lists now (`found`, in enumeration order): displays that
    // went are removed, new ones and returning ones added; a returning display whose settings
    // stood when it went gets them back unless `mode` is off.
    Changes update(const std::vector<MonitorInfo>& found, KeepApplied mode);
    // The listed displays, in the order they were added.
    const std::vector<MonitorInfo>& monitors() const { return monitors_; }
    const MonitorInfo* find(std::string_view device) const;
    // The open controller of a listed display; null when it has none (or after restore).
    MonitorGammaController* controller(std::string_view device);
    // The listed displays that have a controller, in list order.
    std::vector<std::string> controlled() const;

    // ------------------------------------------------------------ settings
    // What the device holds; the defaults when nothing is stored for it.
    MonitorSettings settings(std::string_view device) const;
    // Stores the settings only; no ramp is written.
    void store_settings(const std::string& device, const MonitorSettings& settings);
    // Every device seen, with its settings (also displays that have gone).
    const std::map<std::string, MonitorSettings, std::less<>>& remembered() const { return settings_; }

    // ------------------------------------------------------------ ramps
    // Stores the settings and writes their ramp, waiting for the outcome; none when the display
    // has no controller.
    std::optional<platform::RampResult> apply(const std::string& device, const MonitorSettings& settings);
    // How strong the device's settings in force are, in percent, after an outcome of Limited
    // (MonitorGammaController::strength_percent); 100 otherwise, and for a display without a
    // controller.
    int strength_percent(std::string_view device) const;
    // Every controlled display gets the settings and their ramp; a display without a controller
    // keeps its own. Returns each display's outcome, in list order.
    std::vector<std::pair<std::string, platform::RampResult>> apply_to_all(const MonitorSettings& settings);
    // Sends the ramp of the device's stored settings without waiting (a slider drag); the answer
    // goes to the handler given to listen, at once where the system answers in the call. False
    // when the display has no controller (nothing sent).
    bool send_settings(const std::string& device);
    // The user let go (a slider released): every display's last ramp of the drag is read back
    // and its answer given as soon as it is in, without waiting for the quiet time.
    void end_bursts();
    // The device's start ramp back (when it has a controller) and its settings to the defaults.
    void reset(const std::string& device);
    // Every controlled display's start ramp back and its settings to the defaults; a display
    // without a controller keeps its settings.
    void reset_all();
    // Every display we wrote to gets its start ramp back where it still shows our ramp (or a
    // reset), and every controller is closed; the list and the settings stay. For the end of the
    // program: no ramp is written afterwards.
    void restore_start_ramps();

    // ------------------------------------------------------------ keeping ramps applied
    // Looks at every controlled display whose settings stand and puts them back where
    // should_reapply says so; a display with a ramp of ours on its way is not looked at.
    // Returns each display written, with its outcome, in list order. Writes nothing where our
    // own ramp is in force. Also with "off", where nothing is written, the look tells whether
    // another program's ramp is in force (shows_other_ramp).
    std::vector<std::pair<std::string, platform::RampResult>> keep_applied(KeepApplied mode,
                                                                           KeepMoment moment);
    // The last look at the display found another program's ramp in force over the user's
    // settings, left there, and nothing of ours was written to it since: the screen does not
    // show what its settings say.
    bool shows_other_ramp(std::string_view device) const { return other_ramp_.count(device) > 0; }
    // Told each time a display starts or stops showing another program's ramp (a look, or a
    // write of ours). Null: nobody.
    void on_other_ramp(std::function<void(const std::string& device, bool shown)> handler) {
        on_other_ramp_ = std::move(handler);
    }

    // Called just before each ramp we write (any display, any way); null: nobody.
    void on_own_write(std::function<void()> hook) { on_own_write_ = std::move(hook); }

    // ------------------------------------------------------------ the crash guardian
    // Null: nobody is told. The witness must stay valid until replaced or the owner is gone.
    void set_witness(Witness* witness) { witness_ = witness; }
    // Tells the witness all it would have heard about the displays open now (a new guardian).
    void replay(Witness& witness) const;

    // ------------------------------------------------------------ answers on their way
    // Where answers go and who watches for them; null/empty: nobody (answers are still taken,
    // and dropped). `watch` must stay valid until listen is called again or the owner is gone.
    void listen(AnswerWatch* watch, AnswerHandler on_answer);
    // How soon to look again for an answer on its way where its descriptor is watched (in case
    // it was read off the connection unseen), and where there is none to watch.
    static constexpr int ANSWER_CHECK_MS = 20;
    static constexpr int ANSWER_POLL_MS = 1;
    // Takes the answers that have come in (by `now`: the read-back at the end of a burst),
    // hands each to the handler, and has the watch look again while one is still to come.
    void collect_answers(
        MonitorGammaController::Clock::time_point now = MonitorGammaController::Clock::now());
    // A ramp is on its way to some display, or settings wait to be sent.
    bool writing() const;

private:
    // The controller made for the device, open or closed; null when none was made.
    MonitorGammaController* find_controlled(std::string_view device);
    // Opens a controller for a listed display; the reason when it cannot be opened.
    std::optional<std::string> open(const MonitorInfo& info);
    // Whether the display shows another program's ramp now; the handler hears of a change.
    void mark_other_ramp(const std::string& device, bool shown);
    // Has the watch watch the descriptors of the open controllers, and no other.
    void watch_descriptors();

    platform::Platform& platform_;
    std::vector<MonitorInfo> monitors_;
    std::vector<MonitorGammaController> controllers_;  // each knows its device_name
    std::map<std::string, MonitorSettings, std::less<>> settings_;
    // The start ramp of every display opened in this run, for its return.
    std::map<std::string, GammaRamp, std::less<>> start_ramps_;
    // Displays that went while their settings stood.
    std::set<std::string, std::less<>> kept_while_away_;
    // Displays that show another program's ramp (shows_other_ramp).
    std::set<std::string, std::less<>> other_ramp_;
    std::function<void(const std::string& device, bool shown)> on_other_ramp_;
    Witness* witness_ = nullptr;
    AnswerWatch* watch_ = nullptr;
    AnswerHandler on_answer_;
    std::function<void()> on_own_write_;
};

}  // namespace lumivane

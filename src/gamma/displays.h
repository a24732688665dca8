#pragma once

// The display owner: the list of active displays, a gamma controller for each one that could be
// opened, the settings of every display seen (kept while it is away, for its return), the ramps
// on their way and the start ramps to put back. Displays are added and removed by device name
// while the program runs, so callers look a display up by its name each time and keep no
// reference into the owner. UI thread only; nothing here touches the toolkit.

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gamma/monitor_gamma_controller.h"
#include "gamma/monitor_settings.h"
#include "platform/platform.h"

namespace lumivane {

class Displays {
public:
    // Told of each answer to a ramp sent without waiting (send_settings).
    using AnswerHandler = std::function<void(const std::string& device, platform::RampResult result)>;

    // What the owner needs from the program's event loop while ramps are on their way.
    class AnswerWatch {
    public:
        // Ramps are on their way; their answers come in on these descriptors (-1: this display
        // has none, only looking tells). collect_answers is to run when one turns readable, and
        // after a short while anyway.
        virtual void watch(const std::vector<int>& fds) = 0;
        // Nothing is on its way any more.
        virtual void stop() = 0;

    protected:
        ~AnswerWatch() = default;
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
    // Unlists the display and closes its controller without writing (a display that has gone
    // cannot take its start ramp back). Its settings stay for its return. False when not listed.
    bool remove(std::string_view device);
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
    // Every controlled display gets the settings and their ramp; a display without a controller
    // keeps its own. Returns each display's outcome, in list order.
    std::vector<std::pair<std::string, platform::RampResult>> apply_to_all(const MonitorSettings& settings);
    // Sends the ramp of the device's stored settings without waiting (a slider drag); the answer
    // goes to the handler given to listen, at once where the system answers in the call. False
    // when the display has no controller (nothing sent).
    bool send_settings(const std::string& device);
    // The device's start ramp back (when it has a controller) and its settings to the defaults.
    void reset(const std::string& device);
    // Every controlled display's start ramp back and its settings to the defaults; a display
    // without a controller keeps its settings.
    void reset_all();
    // Every controller's start ramp back and every controller closed; the list and the settings
    // stay. For the end of the program: no ramp is written afterwards.
    void restore_start_ramps();

    // ------------------------------------------------------------ answers on their way
    // Where answers go and who watches for them; null/empty: nobody (answers are still taken,
    // and dropped). `watch` must stay valid until listen is called again or the owner is gone.
    void listen(AnswerWatch* watch, AnswerHandler on_answer);
    // Takes the answers that have come in, hands each to the handler, and has the watch keep
    // watching while a ramp is still on its way (or stop).
    void collect_answers();
    // A ramp is on its way to some display, or settings wait to be sent.
    bool writing() const;

private:
    // The controller made for the device, open or closed; null when none was made.
    MonitorGammaController* find_controlled(std::string_view device);

    platform::Platform& platform_;
    std::vector<MonitorInfo> monitors_;
    std::vector<MonitorGammaController> controllers_;  // each knows its device_name
    std::map<std::string, MonitorSettings, std::less<>> settings_;
    AnswerWatch* watch_ = nullptr;
    AnswerHandler on_answer_;
};

}  // namespace lumivane

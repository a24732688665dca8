#pragma once

// Writes config.json on a thread of its own. A save is atomic and flushed to the disk (two fsyncs,
// tens of milliseconds on a busy disk): a hotkey press or a drag must not wait for that on the UI
// thread. The document is serialised at once, on the caller's thread, so later changes to it do
// not reach this save. Saves are written in the order given; when several wait, only the newest
// content is written, and each of them is answered with that write's outcome. Answers are not
// called on the writer's thread: `wake` tells the owner, whose thread then calls deliver().

#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "config/config.h"

namespace lumivane {

class ConfigWriter {
public:
    using Done = std::function<void(const SaveResult&)>;

    // `wake` runs on the writer's thread each time answers are ready; it should only post a call
    // of deliver() to the owner's thread.
    explicit ConfigWriter(std::function<void()> wake);
    // Writes what is still waiting, then ends the thread. Answers not delivered are dropped.
    ~ConfigWriter();
    ConfigWriter(const ConfigWriter&) = delete;
    ConfigWriter& operator=(const ConfigWriter&) = delete;

    // Serialises the document and queues it for path; `done` gets the outcome of the write that
    // carries this content or newer. A document that cannot be serialised is answered with that
    // failure without touching the file.
    void save(const ConfigDocument& document, const std::filesystem::path& path, Done done);
    // Waits until nothing is queued or being written.
    void flush();
    // Calls the answers that are ready, in the order of their saves. Owner's thread.
    void deliver();
    // Something is queued, being written, or answered and not yet delivered.
    bool busy() const;

private:
    struct Answer {
        SaveResult result;
        std::vector<Done> done;
    };
    void run();

    std::function<void()> wake_;
    mutable std::mutex mutex_;
    std::condition_variable work_cv_;  // something queued, or the end
    std::condition_variable idle_cv_;  // nothing queued or being written
    std::optional<std::string> queued_;
    std::filesystem::path queued_path_;
    std::vector<Done> queued_done_;
    bool writing_ = false;
    bool stopping_ = false;
    std::deque<Answer> answers_;
    std::thread thread_;  // last: starts once everything above exists
};

}  // namespace lumivane

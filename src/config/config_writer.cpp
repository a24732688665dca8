#include "config/config_writer.h"

#include <stdexcept>
#include <utility>

namespace lumivane {

ConfigWriter::ConfigWriter(std::function<void()> wake) : wake_(std::move(wake)), thread_([this] { run(); }) {}

ConfigWriter::~ConfigWriter() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    work_cv_.notify_all();
    thread_.join();
}

void ConfigWriter::save(const ConfigDocument& document, const std::filesystem::path& path, Done done) {
    std::string bytes;
    try {
        bytes = serialize_config(document);
    } catch (const std::invalid_argument& e) {
        {
            std::lock_guard lock(mutex_);
            answers_.push_back(Answer{SaveResult{false, std::string("配置内容无法写成 JSON：") + e.what()},
                                      {std::move(done)}});
        }
        if (wake_) wake_();
        return;
    }
    {
        std::lock_guard lock(mutex_);
        // A save still waiting is overtaken: its content is part of this newer document.
        queued_ = std::move(bytes);
        queued_path_ = path;
        queued_done_.push_back(std::move(done));
    }
    work_cv_.notify_one();
}

void ConfigWriter::flush() {
    std::unique_lock lock(mutex_);
    idle_cv_.wait(lock, [this] { return !queued_ && !writing_; });
}

void ConfigWriter::deliver() {
    std::deque<Answer> ready;
    {
        std::lock_guard lock(mutex_);
        ready.swap(answers_);
    }
    for (Answer& answer : ready) {
        for (Done& done : answer.done) {
            if (done) done(answer.result);
        }
    }
}

bool ConfigWriter::busy() const {
    std::lock_guard lock(mutex_);
    return queued_ || writing_ || !answers_.empty();
}

void ConfigWriter::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        work_cv_.wait(lock, [this] { return queued_ || stopping_; });
        if (!queued_) return;  // stopping with nothing left to write
        const std::string bytes = std::move(*queued_);
        queued_.reset();
        const std::filesystem::path path = queued_path_;
        std::vector<Done> done = std::exchange(queued_done_, {});
        writing_ = true;
        lock.unlock();
        SaveResult result = save_config_text(bytes, path);
        lock.lock();
        writing_ = false;
        answers_.push_back(Answer{std::move(result), std::move(done)});
        if (!queued_) idle_cv_.notify_all();
        lock.unlock();
        if (wake_) wake_();
        lock.lock();
    }
}

}  // namespace lumivane

#include "app/config_guard.h"

#include "app/reason_texts.h"

namespace lumivane {

ConfigGuard::ConfigGuard(tk::Interp& tk, std::filesystem::path path, Hooks hooks, ConfigFileAccess files)
    : tk_(tk), path_(std::move(path)), hooks_(std::move(hooks)), files_(std::move(files)) {
    files_.held_pauses.clear();
}

ConfigGuard::~ConfigGuard() {
    if (timer_) tk_.after_cancel(*timer_);
    if (taking_in_) tk_.after_cancel(*taking_in_);
}

void ConfigGuard::started_with(const LoadResult& loaded) {
    if (loaded.may_save()) return;
    waiting_ = loaded;
    schedule();
}

void ConfigGuard::schedule() {
    if (timer_ || !waiting_) return;
    timer_ = tk_.after(LOOK_AGAIN_MS, [this] {
        timer_.reset();
        look_again(Trigger::Timer);
        schedule();
    });
}

std::optional<std::string> ConfigGuard::refusal() {
    if (!waiting_) return std::nullopt;
    if (look_again(Trigger::Save)) return std::nullopt;
    refused_ = true;
    if (waiting_) return config_save_refusal(*waiting_, path_);
    // It read just now: what this save would write goes, the file's document comes in.
    return config_read_at_last(path_, true);
}

bool ConfigGuard::look_again(Trigger trigger) {
    LoadResult found = load_config(path_, files_);
    switch (found.outcome) {
        case LoadOutcome::Unread:
            waiting_ = std::move(found);
            return false;
        case LoadOutcome::Damaged:
            if (found.kept_as.empty()) {
                waiting_ = std::move(found);
                return false;
            }
            // Read, found damaged and kept aside: nothing of it is lost by a save of ours.
            waiting_.reset();
            if (const auto notice = config_load_notice(found, path_)) hooks_.warn(*notice);
            return true;
        case LoadOutcome::NoFile:
            // Moved away by the user (or by whoever held it): nothing left to protect.
            waiting_.reset();
            return true;
        case LoadOutcome::Read:
            break;
    }
    waiting_.reset();
    const bool changes_lost = refused_ || trigger == Trigger::Save;
    auto take_in = [this, document = std::move(found.document), changes_lost, trigger]() mutable {
        taking_in_.reset();
        hooks_.adopt(std::move(document));
        const std::string text = config_read_at_last(path_, changes_lost);
        hooks_.report(text, changes_lost ? StatusLevel::Warn : StatusLevel::Ok);
        // A refused save has told the user already; a look of the timer's is news.
        if (changes_lost && trigger == Trigger::Timer) hooks_.warn(text);
    };
    // A save asked from the middle of a command: the command finishes with the document it
    // changed, and then the file's replaces it.
    if (trigger == Trigger::Save) {
        taking_in_ = tk_.after(0, std::move(take_in));
    } else {
        take_in();
    }
    return false;
}

}  // namespace lumivane

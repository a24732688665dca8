#pragma once

// A stand-in for the message boxes: records every box and answers questions from a script.

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "tk/message_box.h"

namespace lumivane::fake {

class ScriptedMessageBoxes : public tk::MessageBoxes {
public:
    enum class Kind { warning, error, question };
    struct Shown {
        Kind kind;
        std::string title;
        std::string message;
    };

    void show_warning(const std::string& title, const std::string& message) override {
        record({Kind::warning, title, message});
    }
    void show_error(const std::string& title, const std::string& message) override {
        record({Kind::error, title, message});
    }
    bool ask_yes_no(const std::string& title, const std::string& message) override {
        record({Kind::question, title, message});
        if (answers.empty()) return default_answer;
        bool a = answers.front();
        answers.pop_front();
        return a;
    }

    std::vector<Shown> shown;
    std::deque<bool> answers;     // next answers to yes/no questions, in order
    bool default_answer = false;  // once the script is used up
    // Runs while a box is "open" (after it was recorded), like the user's time to answer.
    std::function<void(const Shown&)> on_show;

    std::vector<Shown> of_kind(Kind kind) const {
        std::vector<Shown> out;
        for (const auto& s : shown)
            if (s.kind == kind) out.push_back(s);
        return out;
    }

private:
    void record(Shown s) {
        shown.push_back(s);
        if (on_show) on_show(shown.back());
    }
};

}  // namespace lumivane::fake

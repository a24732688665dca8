#pragma once

// The status line at the bottom of the main window: a level icon, the message, the version.

#include <memory>
#include <optional>
#include <string>

#include "app/status_level.h"
#include "tk/tk.h"

namespace lumivane {

class StatusLine {
public:
    explicit StatusLine(tk::Interp& tk) : tk_(tk) {}

    // Builds the line at the bottom of `window`, showing FIRST_STATUS_TEXT.
    void build(const tk::Widget& window);
    // The text in the level's colour with the level's icon. Before build, nothing is shown.
    void set(const std::string& text, StatusLevel level);

    // The level of what the line shows (none until the first set).
    std::optional<StatusLevel> level() const { return level_; }
    const tk::Widget& bar() const { return bar_; }
    const tk::Widget& status_icon() const { return status_icon_; }
    const tk::Widget& status_label() const { return status_label_; }
    tk::StringVar& status_var() { return *status_var_; }

private:
    tk::Interp& tk_;
    tk::Widget bar_;
    tk::Widget status_icon_;
    std::unique_ptr<tk::StringVar> status_var_;
    tk::Widget status_label_;
    std::optional<StatusLevel> level_;
    std::optional<StatusLevel> shown_level_;  // what the colours and icon were set for last
};

}  // namespace lumivane

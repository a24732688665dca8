#pragma once

// The status line at the bottom of the main window: a level icon, the message, the version.
// A message wider than the room beside the icon and the version is shown shortened with "…",
// and whole in a tooltip while the pointer rests on it; the version label keeps its place.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "app/status_level.h"
#include "tk/tk.h"

namespace lumivane {

class StatusLine {
public:
    explicit StatusLine(tk::Interp& tk) : tk_(tk) {}
    ~StatusLine();
    StatusLine(const StatusLine&) = delete;
    StatusLine& operator=(const StatusLine&) = delete;

    // Builds the line at the bottom of `window`, showing FIRST_STATUS_TEXT.
    void build(const tk::Widget& window);
    // The text in the level's colour with the level's icon. Before build, nothing is shown.
    void set(const std::string& text, StatusLevel level);

    // The level of what the line shows (none until the first set).
    std::optional<StatusLevel> level() const { return level_; }
    const tk::Widget& bar() const { return bar_; }
    const tk::Widget& status_icon() const { return status_icon_; }
    // Shows the message, shortened where it does not fit (its -text); the whole message is
    // status_var's.
    const tk::Widget& status_label() const { return status_label_; }
    const tk::Widget& version_label() const { return version_label_; }
    tk::StringVar& status_var() { return *status_var_; }
    // True while the label shows less than the whole message.
    bool shortened() const { return shortened_; }
    // The tooltip's window while it is open ("" otherwise); its label is "<window>.text".
    const std::string& tooltip() const { return tip_; }

    // How long the pointer rests on a shortened message before the tooltip opens.
    static constexpr int TOOLTIP_DELAY_MS = 500;

private:
    // Shows the variable's text in the label's width, shortened with "…" where it must be.
    void fit();
    void schedule_tooltip();
    void open_tooltip();
    void hide_tooltip();

    tk::Interp& tk_;
    tk::Widget bar_;
    tk::Widget status_icon_;
    std::unique_ptr<tk::StringVar> status_var_;
    tk::Widget status_label_;
    tk::Widget version_label_;
    std::optional<StatusLevel> level_;
    std::optional<StatusLevel> shown_level_;  // what the colours and icon were set for last
    std::string shown_;                       // what the label was given to show last
    bool shortened_ = false;
    bool pointer_in_ = false;
    std::optional<std::uint64_t> tip_timer_;
    std::string tip_;
};

}  // namespace lumivane

#pragma once

// The one way the program shows message boxes, so that tests can script the answers and record
// what was shown. Titles and texts are passed whole; they are data, never Tcl source.

#include <functional>
#include <optional>
#include <string>

namespace lumivane::tk {

class Interp;

// Tk's own dialogs speak Chinese: the message catalogue's locale becomes zh_cn, with the button
// texts of the message boxes (确定, 是, 否, 取消) for it.
void use_chinese_dialog_texts(Interp& interp);

class MessageBoxes {
public:
    virtual ~MessageBoxes() = default;
    virtual void show_warning(const std::string& title, const std::string& message) = 0;
    virtual void show_error(const std::string& title, const std::string& message) = 0;
    // True for yes.
    virtual bool ask_yes_no(const std::string& title, const std::string& message) = 0;
};

// tk_messageBox over a parent window; waits for the user in a nested event loop, so work posted
// to the UI thread keeps running meanwhile. When that work ends the program (the main window is
// destroyed) while a box is open, the box gives no answer: a question answers no. A caller
// must then check that the main window still exists before it touches any widget.
class TkMessageBoxes : public MessageBoxes {
public:
    // A rectangle of the screen, in pixels.
    struct Area {
        int x = 0;
        int y = 0;
        int width = 0;
        int height = 0;
    };

    explicit TkMessageBoxes(Interp& interp, std::string parent = ".")
        : interp_(interp), parent_(std::move(parent)) {}
    // Where a box is centred while its parent is not on the screen (withdrawn, waiting in the
    // tray): Tk would centre it on the whole X screen, which spans every monitor. None: Tk's way.
    void set_area_when_hidden(std::function<std::optional<Area>()> area) {
        area_when_hidden_ = std::move(area);
    }
    void show_warning(const std::string& title, const std::string& message) override;
    void show_error(const std::string& title, const std::string& message) override;
    bool ask_yes_no(const std::string& title, const std::string& message) override;

private:
    std::string show(const char* icon, const char* type, const std::string& title,
                     const std::string& message);
    Interp& interp_;
    std::string parent_;
    std::function<std::optional<Area>()> area_when_hidden_;
};

}  // namespace lumivane::tk

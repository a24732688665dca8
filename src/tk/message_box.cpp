#include "tk/message_box.h"

#include "tk/tk.h"

namespace lumivane::tk {

void use_chinese_dialog_texts(Interp& interp) {
    static constexpr const char* TEXTS[][2] = {
        {"&OK", "确定"}, {"OK", "确定"},      {"&Yes", "是"},
        {"&No", "否"},   {"&Cancel", "取消"}, {"Cancel", "取消"},
    };
    interp.call("package", "require", "msgcat");
    interp.call("::msgcat::mclocale", "zh_cn");
    // Tk looks its texts up in its own namespace, where its catalogue for zh_cn reads "确定" for
    // "&Yes" and "取消" for "&No": the texts go there. The fixed body runs in ::tk; the texts
    // reach it as arguments.
    const Obj set_in_tk = Obj::list({"args", "::msgcat::mcset {*}$args", "::tk"});
    for (const auto& [english, chinese] : TEXTS) interp.call("apply", set_in_tk, "zh_cn", english, chinese);
}

namespace {

// A one-pixel window at the centre of an area, for a box to be centred on while its own parent is
// not on the screen (Tk centres a box on its parent only when that is mapped). Gone with the box.
class BoxAnchor {
public:
    BoxAnchor(Interp& interp, const TkMessageBoxes::Area& area) : interp_(interp) {
        if (interp_.exists(PATH)) interp_.call("destroy", PATH);
        interp_.call("toplevel", PATH, "-width", 1, "-height", 1);
        interp_.call("wm", "overrideredirect", PATH, 1);
        const int x = area.x + area.width / 2;
        const int y = area.y + area.height / 2;
        interp_.call("wm", "geometry", PATH, "1x1+" + std::to_string(x) + "+" + std::to_string(y));
        interp_.call("wm", "deiconify", PATH);
        interp_.update_idletasks();
    }
    ~BoxAnchor() {
        try {
            if (interp_.main_window_exists() && interp_.exists(PATH)) interp_.call("destroy", PATH);
        } catch (const TclError&) {
        }
    }
    BoxAnchor(const BoxAnchor&) = delete;
    BoxAnchor& operator=(const BoxAnchor&) = delete;
    static constexpr const char* PATH = ".box_anchor";

private:
    Interp& interp_;
};

}  // namespace

std::string TkMessageBoxes::show(const char* icon, const char* type, const std::string& title,
                                 const std::string& message) {
    try {
        // Without its parent (destroyed) the box still shows, on its own; without Tk, nothing can.
        if (interp_.exists(parent_)) {
            std::optional<BoxAnchor> anchor;
            if (area_when_hidden_ && !interp_.call("winfo", "viewable", parent_).to_bool()) {
                if (const auto area = area_when_hidden_()) anchor.emplace(interp_, *area);
            }
            return interp_
                .call("tk_messageBox", "-parent", anchor ? std::string(BoxAnchor::PATH) : parent_, "-icon",
                      icon, "-type", type, "-title", title, "-message", message)
                .str();
        }
        if (!interp_.main_window_exists()) return "";
        return interp_
            .call("tk_messageBox", "-icon", icon, "-type", type, "-title", title, "-message", message)
            .str();
    } catch (const TclError&) {
        // The program quit while the box was open: the main window, and the box with it, went
        // from under it, and the box's own clean-up then fails. No answer was given.
        if (!interp_.main_window_exists()) return "";
        throw;
    }
}

void TkMessageBoxes::show_warning(const std::string& title, const std::string& message) {
    show("warning", "ok", title, message);
}

void TkMessageBoxes::show_error(const std::string& title, const std::string& message) {
    show("error", "ok", title, message);
}

bool TkMessageBoxes::ask_yes_no(const std::string& title, const std::string& message) {
    return show("question", "yesno", title, message) == "yes";
}

}  // namespace lumivane::tk

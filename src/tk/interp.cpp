// Interp: Tcl started, the interpreter and Tk's main window made and torn down, calls made of
// words, the event loop, window paths, and the owned window.

#include <cctype>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/platform.h"
#include "tk/interp_state.h"

namespace lumivane::tk {

namespace {

std::once_flag tcl_started;

// A request about one of our windows that another client destroyed (a close forced through the
// X server) comes back as BadWindow or BadDrawable. Tk's own handling passes such an error on to
// Xlib's default handler, which ends the process on the spot, with no quit routine. A window
// that went away is not a reason to die: Tk learns of the destruction from its events.
int ignore_gone_window(ClientData, XErrorEvent*) { return 0; }

void main_window_event(ClientData cd, XEvent* event) {
    if (event->type != DestroyNotify) return;
    auto* state = static_cast<State*>(cd);
    state->release_fonts();
    state->main_window = nullptr;
}

}  // namespace

std::string utf8_path(const std::filesystem::path& p) {
    const auto u8 = p.u8string();
    return std::string(u8.begin(), u8.end());
}

void start_tcl() {
    std::call_once(tcl_started, [] {
        std::string exe = utf8_path(platform::executable_path());
        Tcl_FindExecutable(exe.empty() ? nullptr : exe.c_str());
    });
}

std::string tcl_message(Tcl_Interp* interp) { return utf8_from_tcl(Tcl_GetStringResult(interp)); }

std::string sanitize_hint(std::string_view hint) {
    std::string out;
    for (char c : hint) {
        if (std::isalnum(static_cast<unsigned char>(c)) || c == '_') out += c;
    }
    // Tk reserves path components that start with a capital letter for classes.
    if (out.empty() || !std::islower(static_cast<unsigned char>(out[0]))) out = std::string("w") + out;
    return out;
}

Interp::Interp(const InterpOptions& options) : state_(std::make_shared<State>()) {
    start_tcl();
    if (!options.argv0.empty()) Tcl_FindExecutable(options.argv0.c_str());

    Tcl_Interp* ip = Tcl_CreateInterp();
    // Tk reads its options from the global argv: give it only ours, never a command line. The
    // app name also names the main window's class (capitalised). The display is Tk's default
    // ($DISPLAY): a -display option would be written back into the process environment.
    const std::vector<std::string> argv{"-name", options.app_name};
    Tcl_SetVar2Ex(ip, "argv", nullptr, Obj(argv).get(), TCL_GLOBAL_ONLY);
    Tcl_SetVar2Ex(ip, "argc", nullptr, Obj(argv.size()).get(), TCL_GLOBAL_ONLY);
    Tcl_SetVar2Ex(ip, "argv0", nullptr, Obj(options.app_name).get(), TCL_GLOBAL_ONLY);
    Tcl_SetVar2Ex(ip, "tcl_interactive", nullptr, Obj(0).get(), TCL_GLOBAL_ONLY);
    if (!options.library_dir.empty()) {
        std::error_code ec;
        auto tcl_dir = options.library_dir / "tcl8.6";
        auto tk_dir = options.library_dir / "tk8.6";
        if (std::filesystem::exists(tcl_dir / "init.tcl", ec))
            Tcl_SetVar2Ex(ip, "tcl_library", nullptr, Obj(utf8_path(tcl_dir)).get(), TCL_GLOBAL_ONLY);
        if (std::filesystem::exists(tk_dir / "tk.tcl", ec))
            Tcl_SetVar2Ex(ip, "tk_library", nullptr, Obj(utf8_path(tk_dir)).get(), TCL_GLOBAL_ONLY);
    }
    if (Tcl_Init(ip) != TCL_OK) {
        std::string msg = std::string("Tcl init failed: ") + tcl_message(ip);
        Tcl_DeleteInterp(ip);
        throw TclError(msg);
    }
    if (Tk_Init(ip) != TCL_OK) {
        std::string msg = std::string("Tk init failed: ") + tcl_message(ip);
        Tcl_DeleteInterp(ip);
        throw TclError(msg);
    }

    state_->interp = ip;
    state_->thread = Tcl_GetCurrentThread();
    state_->main_window = Tk_MainWindow(ip);
    Tk_CreateEventHandler(state_->main_window, StructureNotifyMask, main_window_event, state_.get());
    const int gone_window_codes[2] = {BadWindow, BadDrawable};
    for (int i = 0; i < 2; ++i) {
        state_->gone_window_errors[i] = Tk_CreateErrorHandler(
            Tk_Display(state_->main_window), gone_window_codes[i], -1, -1, ignore_gone_window, nullptr);
    }
    state_->alive = true;

    call("namespace", "eval", "::lumivane", "");
    std::string handler = command(
        [st = state_.get()](const Args& a) { st->report(a.empty() ? std::string() : a[0]); }, "bgerror");
    call("interp", "bgerror", "", handler);
}

Interp::~Interp() {
    State& st = *state_;
    {
        std::lock_guard lock(st.mutex);
        st.alive = false;
    }
    // Timers and queued events belong to the thread, not to the interpreter: drop ours.
    cancel_timers(st);
    drop_posted_work(st);
    if (st.main_window) {
        st.release_fonts();
        Tk_DeleteEventHandler(st.main_window, StructureNotifyMask, main_window_event, state_.get());
    }
    for (Tk_ErrorHandler& handler : st.gone_window_errors) {
        if (handler) Tk_DeleteErrorHandler(handler);
        handler = nullptr;
    }
    Tcl_Interp* ip = st.interp;
    st.interp = nullptr;
    st.main_window = nullptr;
    Tcl_DeleteInterp(ip);
}

Tcl_Interp* Interp::raw() const { return state_->interp; }

void Interp::keep_font(const Obj& description) {
    if (!state_->main_window) throw TclError("no main window");
    Tk_Font f = Tk_AllocFontFromObj(state_->interp, state_->main_window, description.get());
    if (!f) throw TclError(tcl_message(state_->interp));
    state_->kept_fonts.push_back(f);
}

Obj Interp::call_words(std::span<const Obj> words) {
    Tcl_Interp* ip = state_->interp;
    if (!ip) throw TclError("the interpreter is gone");
    std::vector<Tcl_Obj*> objv;
    objv.reserve(words.size());
    for (const auto& w : words) objv.push_back(w.get());
    int code = Tcl_EvalObjv(ip, static_cast<int>(objv.size()), objv.data(), TCL_EVAL_GLOBAL);
    if (code == TCL_ERROR) {
        std::string msg = tcl_message(ip);
        Tcl_ResetResult(ip);
        throw TclError(msg);
    }
    Obj result = Obj::ref(Tcl_GetObjResult(ip));
    Tcl_ResetResult(ip);
    return result;
}

void Interp::update_idletasks() { call("update", "idletasks"); }
void Interp::update() { call("update"); }
void Interp::wait_window(const std::string& path) { call("tkwait", "window", path); }

bool Interp::do_one_event(bool wait) {
    return Tcl_DoOneEvent(TCL_ALL_EVENTS | (wait ? 0 : TCL_DONT_WAIT)) != 0;
}

void Interp::mainloop() {
    while (state_->main_window != nullptr) Tcl_DoOneEvent(TCL_ALL_EVENTS);
}

bool Interp::main_window_exists() const { return state_->main_window != nullptr; }

double Interp::pixel_scale() const { return state_->pixel_scale; }

void Interp::set_pixel_scale(double scale) { state_->pixel_scale = scale; }

bool Interp::exists(const std::string& path) {
    // Once the main window is gone, Tk's commands are gone with it.
    if (!state_->usable()) return false;
    return call("winfo", "exists", path).to_bool();
}

std::string Interp::child_path(const std::string& parent, std::string_view hint) {
    std::string leaf = sanitize_hint(hint) + std::to_string(++state_->counter);
    return (parent == "." ? std::string() : parent) + std::string(".") + leaf;
}

Poster Interp::poster() const { return Poster(state_); }

void Interp::set_background_error_handler(ErrorHandler handler) {
    state_->background_handler = std::move(handler);
}

void Interp::report_background_error(const std::string& message) { state_->report(message); }

OwnedWindow::~OwnedWindow() {
    try {
        if (window_.exists()) window_.interp().call("destroy", window_.path());
    } catch (const TclError&) {
        // Tk is shutting down; its windows go with it.
    }
}

}  // namespace lumivane::tk

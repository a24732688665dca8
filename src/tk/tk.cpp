#include "tk/tk.h"

#include <tcl.h>
#include <tk.h>

#include <atomic>
#include <cctype>
#include <cstdio>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/platform.h"

// Tcl 8.6 counts in int; later versions name the type.
#ifndef TCL_SIZE_MAX
using Tcl_Size = int;
#endif

namespace lumivane::tk {

namespace {
// Tcl's subsystems (objects, threads) must be set up before the first Tcl_Obj is made, which
// can happen before any interpreter exists; Tcl_FindExecutable does that and finds the library.
// Done on first need, never before main: the process declares itself DPI-aware before anything
// else, and Tcl must not run ahead of that.
std::once_flag tcl_started;

// Tcl takes UTF-8; a path's narrow form is the system's code page on Windows, where a Chinese
// folder name would not survive it.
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

// A new Tcl object from `make`, once Tcl has started.
template <class Make>
Tcl_Obj* started_new(Make make) {
    start_tcl();
    return make();
}
}  // namespace

// ---------------------------------------------------------------------------------------------
// Obj

Obj::Obj(Tcl_Obj* adopt_new) : obj_(adopt_new) { Tcl_IncrRefCount(obj_); }
Obj::Obj() : Obj(started_new([] { return Tcl_NewObj(); })) {}
Obj::Obj(const char* text) : Obj(started_new([&] { return Tcl_NewStringObj(text ? text : "", -1); })) {}
namespace {
// Tcl's own form of a string: NUL is held as the two bytes C0 80, so that C-string calls inside
// Tcl and Tk never cut the text short (a profile name with a NUL in a hand-edited file).
Tcl_Obj* new_tcl_string(std::string_view text) {
    if (text.find('\0') == std::string_view::npos) {
        return Tcl_NewStringObj(text.data(), static_cast<Tcl_Size>(text.size()));
    }
    std::string held;
    held.reserve(text.size() + 8);
    for (char ch : text) {
        if (ch == '\0') {
            held += "\xc0\x80";
        } else {
            held += ch;
        }
    }
    return Tcl_NewStringObj(held.data(), static_cast<Tcl_Size>(held.size()));
}
}  // namespace

Obj::Obj(std::string_view text) : Obj(started_new([&] { return new_tcl_string(text); })) {}
Obj::Obj(const std::string& text) : Obj(std::string_view(text)) {}
Obj::Obj(bool value) : Obj(started_new([&] { return Tcl_NewBooleanObj(value ? 1 : 0); })) {}
Obj::Obj(long long value, Wide)
    : Obj(started_new([&] { return Tcl_NewWideIntObj(static_cast<Tcl_WideInt>(value)); })) {}
Obj::Obj(double value, Real) : Obj(started_new([&] { return Tcl_NewDoubleObj(value); })) {}
Obj::Obj(const std::vector<std::string>& list) : Obj(started_new([] { return Tcl_NewListObj(0, nullptr); })) {
    for (const auto& s : list) {
        Tcl_ListObjAppendElement(nullptr, obj_, new_tcl_string(s));
    }
}

Obj Obj::list(std::span<const Obj> items) {
    Obj out(started_new([] { return Tcl_NewListObj(0, nullptr); }));
    for (const auto& item : items) Tcl_ListObjAppendElement(nullptr, out.obj_, item.obj_);
    return out;
}

// An existing object: Tcl is running already.
Obj Obj::ref(Tcl_Obj* obj) { return Obj(obj); }

Obj Obj::bytes(std::span<const unsigned char> data) {
    return Obj(
        started_new([&] { return Tcl_NewByteArrayObj(data.data(), static_cast<Tcl_Size>(data.size())); }));
}

Obj::Obj(const Obj& other) : obj_(other.obj_) { Tcl_IncrRefCount(obj_); }
Obj::Obj(Obj&& other) noexcept : obj_(other.obj_) {
    // A moved-from Obj keeps a valid (empty) value so that its destructor stays simple.
    other.obj_ = Tcl_NewObj();
    Tcl_IncrRefCount(other.obj_);
}
Obj& Obj::operator=(Obj other) noexcept {
    std::swap(obj_, other.obj_);
    return *this;
}
Obj::~Obj() { Tcl_DecrRefCount(obj_); }

std::string utf8_from_tcl(std::string_view text) {
    if (text.find_first_of("\xc0\xed") == std::string_view::npos) return std::string(text);
    std::string out;
    out.reserve(text.size());
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    for (std::size_t i = 0; i < text.size();) {
        // A high surrogate (ED A0..AF xx) followed by a low one (ED B0..BF xx): one code point.
        if (i + 6 <= text.size() && byte(i) == 0xed && (byte(i + 1) & 0xf0) == 0xa0 && byte(i + 3) == 0xed &&
            (byte(i + 4) & 0xf0) == 0xb0) {
            const unsigned hi = ((byte(i + 1) & 0x0fu) << 6) | (byte(i + 2) & 0x3fu);
            const unsigned lo = ((byte(i + 4) & 0x0fu) << 6) | (byte(i + 5) & 0x3fu);
            const unsigned cp = 0x10000u + (hi << 10) + lo;
            out += static_cast<char>(0xf0 | (cp >> 18));
            out += static_cast<char>(0x80 | ((cp >> 12) & 0x3f));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3f));
            out += static_cast<char>(0x80 | (cp & 0x3f));
            i += 6;
        } else if (i + 2 <= text.size() && byte(i) == 0xc0 && byte(i + 1) == 0x80) {
            out += '\0';
            i += 2;
        } else {
            out += text[i];
            ++i;
        }
    }
    return out;
}

std::string Obj::str() const {
    Tcl_Size len = 0;
    const char* s = Tcl_GetStringFromObj(obj_, &len);
    return utf8_from_tcl(std::string_view(s, static_cast<std::size_t>(len)));
}

long long Obj::to_int() const {
    Tcl_WideInt v = 0;
    if (Tcl_GetWideIntFromObj(nullptr, obj_, &v) != TCL_OK)
        throw TclError(std::string("expected integer but got \"") + str() + "\"");
    return static_cast<long long>(v);
}

double Obj::to_double() const {
    double v = 0;
    if (Tcl_GetDoubleFromObj(nullptr, obj_, &v) != TCL_OK)
        throw TclError(std::string("expected floating-point number but got \"") + str() + "\"");
    return v;
}

bool Obj::to_bool() const {
    int v = 0;
    if (Tcl_GetBooleanFromObj(nullptr, obj_, &v) != TCL_OK)
        throw TclError(std::string("expected boolean value but got \"") + str() + "\"");
    return v != 0;
}

std::vector<std::string> Obj::to_list() const {
    Tcl_Size n = 0;
    Tcl_Obj** elems = nullptr;
    if (Tcl_ListObjGetElements(nullptr, obj_, &n, &elems) != TCL_OK)
        throw TclError(std::string("expected list but got \"") + str() + "\"");
    std::vector<std::string> out;
    out.reserve(static_cast<std::size_t>(n));
    for (Tcl_Size i = 0; i < n; ++i) out.push_back(Obj::ref(elems[i]).str());
    return out;
}

// ---------------------------------------------------------------------------------------------
// Shared state

struct TimerRec;

struct State {
    std::mutex mutex;                // guards alive for posting threads
    std::atomic<bool> alive{false};  // interpreter usable
    Tcl_Interp* interp = nullptr;    // UI thread only
    Tcl_ThreadId thread{};
    Tk_Window main_window = nullptr;  // null once destroyed
    ErrorHandler background_handler;
    Tk_ErrorHandler gone_window_errors[2] = {nullptr, nullptr};  // BadWindow, BadDrawable
    std::uint64_t counter = 0;                                   // command, variable and path names
    std::uint64_t next_timer = 0;
    std::map<std::uint64_t, TimerRec*> timers;
    double pixel_scale = 1.0;
    std::vector<Tk_Font> kept_fonts;  // released before the main window goes

    void release_fonts() {
        for (Tk_Font f : kept_fonts) Tk_FreeFont(f);
        kept_fonts.clear();
    }

    bool usable() const { return alive.load() && main_window != nullptr; }
    void report(const std::string& message) {
        if (background_handler) {
            background_handler(message);
        } else {
            std::fprintf(stderr, "lumivane: %s\n", message.c_str());
        }
    }
};

namespace {

// A request about one of our windows that another client destroyed (a close forced through the
// X server) comes back as BadWindow or BadDrawable. Tk's own handling passes such an error on to
// Xlib's default handler, which ends the process on the spot, with no quit routine. A window
// that went away is not a reason to die: Tk learns of the destruction from its events.
int ignore_gone_window(ClientData, XErrorEvent*) { return 0; }

void run_guarded(State& state, const std::function<void()>& fn) {
    try {
        fn();
    } catch (const std::exception& e) {
        state.report(e.what());
    } catch (...) {
        state.report("unknown error in a callback");
    }
}

// --- posted work ---

struct PostedPayload {
    std::shared_ptr<State> state;
    std::function<void()> work;
};

struct PostedEvent {
    Tcl_Event header;  // first: Tcl treats the block as a Tcl_Event
    PostedPayload* payload;
};

int posted_event_proc(Tcl_Event* ev, int flags) {
    // Like "after 0": run only by a pass that serves timers, never by the window-only and
    // idle-only passes that Tk makes in the middle of its own work (update idletasks).
    if ((flags & TCL_TIMER_EVENTS) == 0) return 0;
    auto* payload = reinterpret_cast<PostedEvent*>(ev)->payload;
    reinterpret_cast<PostedEvent*>(ev)->payload = nullptr;
    if (payload) {
        std::unique_ptr<PostedPayload> owned(payload);
        State& state = *owned->state;
        if (state.usable()) run_guarded(state, owned->work);
    }
    return 1;
}

int delete_posted_of(Tcl_Event* ev, ClientData cd) {
    if (ev->proc != posted_event_proc) return 0;
    auto* pe = reinterpret_cast<PostedEvent*>(ev);
    if (pe->payload && pe->payload->state.get() != static_cast<State*>(cd)) return 0;
    delete pe->payload;
    pe->payload = nullptr;
    return 1;
}

// --- timers ---

}  // namespace

struct TimerRec {
    State* state;
    std::uint64_t id;
    Tcl_TimerToken token;
    std::function<void()> fn;
};

namespace {

void timer_proc(ClientData cd) {
    std::unique_ptr<TimerRec> rec(static_cast<TimerRec*>(cd));
    State& state = *rec->state;
    state.timers.erase(rec->id);
    if (state.usable()) run_guarded(state, rec->fn);
}

// --- commands ---

struct CommandRec {
    State* state;
    std::function<int(Tcl_Interp*, const Args&)> fn;
};

int command_proc(ClientData cd, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
    auto* rec = static_cast<CommandRec*>(cd);
    // Bindings can fire while the interpreter is being torn down; the C++ side may be gone.
    if (!rec->state->alive.load()) return TCL_OK;
    // Nothing may unwind into Tcl's C code, not even from copying the arguments.
    try {
        Args args;
        args.reserve(static_cast<std::size_t>(objc > 0 ? objc - 1 : 0));
        for (int i = 1; i < objc; ++i) args.push_back(Obj::ref(objv[i]).str());
        return rec->fn(interp, args);
    } catch (const std::exception& e) {
        Tcl_SetObjResult(interp, Tcl_NewStringObj(e.what(), -1));
    } catch (...) {
        Tcl_SetObjResult(interp, Tcl_NewStringObj("unknown error in a callback", -1));
    }
    return TCL_ERROR;
}

void command_delete_proc(ClientData cd) { delete static_cast<CommandRec*>(cd); }

void main_window_event(ClientData cd, XEvent* event) {
    if (event->type != DestroyNotify) return;
    auto* state = static_cast<State*>(cd);
    state->release_fonts();
    state->main_window = nullptr;
}

std::string sanitize_hint(std::string_view hint) {
    std::string out;
    for (char c : hint) {
        if (std::isalnum(static_cast<unsigned char>(c)) || c == '_') out += c;
    }
    // Tk reserves path components that start with a capital letter for classes.
    if (out.empty() || !std::islower(static_cast<unsigned char>(out[0]))) out = std::string("w") + out;
    return out;
}

// "%x %y %W": only %-fields, so a binding script is always "command field...".
void check_fields(const std::string& fields) {
    std::size_t i = 0;
    while (i < fields.size()) {
        if (fields[i] == ' ') {
            ++i;
            continue;
        }
        bool ok = fields[i] == '%' && i + 1 < fields.size() &&
                  (std::isalpha(static_cast<unsigned char>(fields[i + 1])) || fields[i + 1] == '#') &&
                  (i + 2 == fields.size() || fields[i + 2] == ' ');
        if (!ok)
            throw std::invalid_argument(std::string("binding fields must be %-substitutions: ") + fields);
        i += 2;
    }
}

std::string tcl_message(Tcl_Interp* interp) { return utf8_from_tcl(Tcl_GetStringResult(interp)); }

}  // namespace

// ---------------------------------------------------------------------------------------------
// Poster

bool Poster::post(std::function<void()> work) const {
    if (!state_) return false;
    std::lock_guard lock(state_->mutex);
    if (!state_->alive.load()) return false;
    auto* ev = static_cast<PostedEvent*>(static_cast<void*>(Tcl_Alloc(sizeof(PostedEvent))));
    ev->header.proc = posted_event_proc;
    ev->header.nextPtr = nullptr;
    ev->payload = new PostedPayload{state_, std::move(work)};
    Tcl_ThreadQueueEvent(state_->thread, &ev->header, TCL_QUEUE_TAIL);
    Tcl_ThreadAlert(state_->thread);
    return true;
}

// ---------------------------------------------------------------------------------------------
// Interp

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
    for (auto& [id, rec] : st.timers) {
        Tcl_DeleteTimerHandler(rec->token);
        delete rec;
    }
    st.timers.clear();
    Tcl_DeleteEvents(delete_posted_of, state_.get());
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

std::string Interp::make_command(std::function<int(Tcl_Interp*, const Args&)> fn, std::string_view hint) {
    State& st = *state_;
    if (!st.interp) throw TclError("the interpreter is gone");
    std::string name = std::string("::lumivane::") + sanitize_hint(hint) + std::to_string(++st.counter);
    auto* rec = new CommandRec{&st, std::move(fn)};
    Tcl_CreateObjCommand(st.interp, name.c_str(), command_proc, rec, command_delete_proc);
    return name;
}

std::string Interp::command(CommandFn fn, std::string_view hint) {
    return make_command(
        [fn = std::move(fn)](Tcl_Interp*, const Args& args) {
            fn(args);
            return TCL_OK;
        },
        hint);
}

std::string Interp::result_command(ResultCommandFn fn, std::string_view hint) {
    return make_command(
        [fn = std::move(fn)](Tcl_Interp* ip, const Args& args) {
            Obj result = fn(args);
            Tcl_SetObjResult(ip, result.get());
            return TCL_OK;
        },
        hint);
}

void Interp::delete_command(const std::string& name) {
    if (state_->interp) Tcl_DeleteCommand(state_->interp, name.c_str());
}

std::string Interp::bind(const std::string& tag, const std::string& sequence, const std::string& fields,
                         CommandFn fn, bool append) {
    check_fields(fields);
    return bind_command(tag, sequence, fields, command(std::move(fn), "bind"), append);
}

std::string Interp::bind_breaking(const std::string& tag, const std::string& sequence,
                                  const std::string& fields, BreakingFn fn, bool append) {
    check_fields(fields);
    std::string name = make_command(
        [fn = std::move(fn)](Tcl_Interp*, const Args& args) { return fn(args) ? TCL_BREAK : TCL_OK; },
        "bind");
    return bind_command(tag, sequence, fields, std::move(name), append);
}

std::string Interp::bind_command(const std::string& tag, const std::string& sequence,
                                 const std::string& fields, std::string name, bool append) {
    std::string script = std::string(append ? "+" : "") + name;
    if (!fields.empty()) script.append(" ").append(fields);
    try {
        call("bind", tag, sequence, script);
    } catch (...) {
        // Not bound: the caller never learns the name, so the command goes now.
        delete_command(name);
        throw;
    }
    return name;
}

std::uint64_t Interp::after(int ms, std::function<void()> fn) {
    State& st = *state_;
    auto* rec = new TimerRec{&st, ++st.next_timer, nullptr, std::move(fn)};
    rec->token = Tcl_CreateTimerHandler(ms < 0 ? 0 : ms, timer_proc, rec);
    st.timers[rec->id] = rec;
    return rec->id;
}

void Interp::after_cancel(std::uint64_t id) {
    auto it = state_->timers.find(id);
    if (it == state_->timers.end()) return;
    Tcl_DeleteTimerHandler(it->second->token);
    delete it->second;
    state_->timers.erase(it);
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

// ---------------------------------------------------------------------------------------------
// OwnedCommands, OwnedWindow

OwnedCommands::~OwnedCommands() {
    for (const auto& name : names_) interp_->delete_command(name);
}

const std::string& OwnedCommands::add(std::string name) {
    try {
        names_.push_back(name);
    } catch (...) {
        interp_->delete_command(name);
        throw;
    }
    return names_.back();
}

OwnedWindow::~OwnedWindow() {
    try {
        if (window_.exists()) window_.interp().call("destroy", window_.path());
    } catch (const TclError&) {
        // Tk is shutting down; its windows go with it.
    }
}

// ---------------------------------------------------------------------------------------------
// Var

namespace {
struct TraceRec {
    std::function<void()> fn;
    std::string error;  // the message handed back to Tcl must outlive the trace call
};

char* trace_proc(ClientData cd, Tcl_Interp*, const char*, const char*, int flags) {
    if (flags & TCL_INTERP_DESTROYED) return nullptr;
    auto* rec = static_cast<TraceRec*>(cd);
    try {
        rec->fn();
    } catch (const std::exception& e) {
        rec->error = e.what();
        return rec->error.data();
    } catch (...) {
        rec->error = "unknown error in a variable trace";
        return rec->error.data();
    }
    return nullptr;
}
}  // namespace

struct Var::Impl {
    std::shared_ptr<State> state;
    std::string name;
    int next_trace = 0;
    std::map<int, std::unique_ptr<TraceRec>> traces;

    Tcl_Interp* interp() const { return state->alive.load() ? state->interp : nullptr; }
    void remove(TraceRec* rec) {
        if (Tcl_Interp* ip = interp())
            Tcl_UntraceVar2(ip, name.c_str(), nullptr, TCL_TRACE_WRITES | TCL_GLOBAL_ONLY, trace_proc, rec);
    }
};

Var::Var(Interp& interp, const Obj& initial, std::string_view hint) : impl_(std::make_unique<Impl>()) {
    impl_->state = interp.state();
    impl_->name = std::string("::lumivane::") + sanitize_hint(hint) + std::to_string(++impl_->state->counter);
    set_obj(initial);
}

Var::Var(Var&&) noexcept = default;

Var::~Var() {
    if (!impl_) return;
    for (auto& [id, rec] : impl_->traces) impl_->remove(rec.get());
    if (Tcl_Interp* ip = impl_->interp()) Tcl_UnsetVar2(ip, impl_->name.c_str(), nullptr, TCL_GLOBAL_ONLY);
}

const std::string& Var::name() const { return impl_->name; }

Obj Var::get_obj() const {
    Tcl_Interp* ip = impl_->interp();
    if (!ip) throw TclError("the interpreter is gone");
    Tcl_Obj* v = Tcl_GetVar2Ex(ip, impl_->name.c_str(), nullptr, TCL_GLOBAL_ONLY | TCL_LEAVE_ERR_MSG);
    if (!v) {
        std::string msg = tcl_message(ip);
        Tcl_ResetResult(ip);
        throw TclError(msg);
    }
    return Obj::ref(v);
}

void Var::set_obj(const Obj& value) {
    Tcl_Interp* ip = impl_->interp();
    if (!ip) throw TclError("the interpreter is gone");
    if (!Tcl_SetVar2Ex(ip, impl_->name.c_str(), nullptr, value.get(), TCL_GLOBAL_ONLY | TCL_LEAVE_ERR_MSG)) {
        std::string msg = tcl_message(ip);
        Tcl_ResetResult(ip);
        throw TclError(msg);
    }
}

int Var::trace_write(std::function<void()> fn) {
    Tcl_Interp* ip = impl_->interp();
    if (!ip) throw TclError("the interpreter is gone");
    auto rec = std::make_unique<TraceRec>();
    rec->fn = std::move(fn);
    Tcl_TraceVar2(ip, impl_->name.c_str(), nullptr, TCL_TRACE_WRITES | TCL_GLOBAL_ONLY, trace_proc,
                  rec.get());
    int id = ++impl_->next_trace;
    impl_->traces[id] = std::move(rec);
    return id;
}

void Var::untrace(int id) {
    auto it = impl_->traces.find(id);
    if (it == impl_->traces.end()) return;
    impl_->remove(it->second.get());
    impl_->traces.erase(it);
}

}  // namespace lumivane::tk

#pragma once

// The C++ to Tcl/Tk bridge. One Interp per main window; all of it is used on the thread that
// created the Interp (the UI thread), except Poster, which any thread may use.
//
// Usage:
//
//   tk::Interp tk;                                    // Tcl + Tk, main window "."
//   tk.call("wm", "title", ".", title);               // one Tcl word per argument, never a script
//   tk::Widget b = tk.widget(tk::Widget(tk, "."), "ttk::button", "ok",
//                            "-text", label, "-command", tk.command([&](const tk::Args&) { ... }));
//   tk.bind(b.path(), "<B1-Motion>", "%x %y", [&](const tk::Args& a) { use(std::stod(a[0])); });
//   tk::StringVar v(tk, "start");                     // a Tcl variable with a C++ write trace
//   v.trace_write([&] { on_change(v.get()); });
//   tk.after(300, [&] { ... });                       // one-shot timer on the UI thread
//   tk::Poster p = tk.poster();                       // copy to another thread, then
//   p.post([&] { ... });                              // runs on the UI thread; dropped once the
//                                                     // interpreter or its main window is gone
//   tk.mainloop();                                    // until the main window is destroyed
//
// Data (names, messages, file names) only ever travels as a whole word of a call, so "[exec x]",
// "{", "$v" and backslashes reach Tcl as plain text. The only scripts Tcl sees are the fixed
// binding scripts made here: a registered command name followed by %-fields, which Tk itself
// substitutes as single list elements.
//
// A Tcl error from call() becomes a TclError carrying Tcl's message. An exception escaping a
// C++ callback becomes a Tcl error of the calling script; where no script waits for it (events,
// timers, posted work) it goes to the background error handler (default: standard error).

#include <concepts>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

struct Tcl_Obj;
struct Tcl_Interp;

namespace lumivane::tk {

class TclError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Tcl 8.6 holds characters beyond the Basic Multilingual Plane (emoji) as two encoded
// surrogates, and U+0000 as C0 80; this gives plain UTF-8. Every text leaving Tcl through this
// bridge (values, callback arguments, variables, error messages) has passed through it.
std::string utf8_from_tcl(std::string_view text);

// One Tcl value, reference counted. Converts implicitly from text and numbers so that calls can
// be written with plain C++ values.
class Obj {
public:
    Obj();  // the empty string
    Obj(const char* text);
    Obj(std::string_view text);
    Obj(const std::string& text);
    Obj(bool value);
    template <std::integral T>
    requires(!std::same_as<T, bool> && !std::same_as<T, char>) Obj(T value)
        : Obj(static_cast<long long>(value), Wide{}) {}
    template <std::floating_point T>
    Obj(T value) : Obj(static_cast<double>(value), Real{}) {}
    Obj(const std::vector<std::string>& list);  // a Tcl list, one element per string

    static Obj list(std::span<const Obj> items);
    static Obj list(std::initializer_list<Obj> items) { return list(std::span(items.begin(), items.size())); }
    // A byte array (binary data such as image file content).
    static Obj bytes(std::span<const unsigned char> data);
    // Takes a new reference to an existing Tcl object.
    static Obj ref(Tcl_Obj* obj);

    Obj(const Obj& other);
    Obj(Obj&& other) noexcept;
    Obj& operator=(Obj other) noexcept;
    ~Obj();

    Tcl_Obj* get() const { return obj_; }
    std::string str() const;
    long long to_int() const;                  // throws TclError when not an integer
    double to_double() const;                  // throws TclError when not a number
    bool to_bool() const;                      // Tcl's boolean forms; throws TclError otherwise
    std::vector<std::string> to_list() const;  // throws TclError when not a list

private:
    struct Wide {};
    struct Real {};
    Obj(long long value, Wide);
    Obj(double value, Real);
    explicit Obj(Tcl_Obj* adopt_new);
    Tcl_Obj* obj_;
};

using Args = std::vector<std::string>;
using CommandFn = std::function<void(const Args&)>;
using ResultCommandFn = std::function<Obj(const Args&)>;
// Returns true to stop the event's remaining bindings (Tcl "break").
using BreakingFn = std::function<bool(const Args&)>;
using ErrorHandler = std::function<void(const std::string& message)>;

struct InterpOptions {
    // Program name for Tcl_FindExecutable; empty: the running executable's path.
    std::string argv0;
    // Tk application name; the main window's class is the name with a capital first letter.
    std::string app_name = "lumivane";
    // A folder that may hold the program's own tcl8.6/ and tk8.6/ script libraries; used in
    // preference to the compiled-in locations when present.
    std::filesystem::path library_dir;
};

struct State;  // shared between the Interp, its variables and posters
class Interp;

// Posts work from any thread into the UI thread's event loop (Tcl_ThreadQueueEvent +
// Tcl_ThreadAlert). Safe to copy and keep after the Interp has been destroyed: work posted or
// still queued once the interpreter or its main window is gone is dropped, never run.
class Poster {
public:
    Poster() = default;
    // False when the work was dropped at once (no interpreter any more).
    bool post(std::function<void()> work) const;

private:
    friend class Interp;
    explicit Poster(std::shared_ptr<State> state) : state_(std::move(state)) {}
    std::shared_ptr<State> state_;
};

class Widget;

class Interp {
public:
    explicit Interp(const InterpOptions& options = {});  // throws TclError (e.g. no display)
    ~Interp();
    Interp(const Interp&) = delete;
    Interp& operator=(const Interp&) = delete;

    Tcl_Interp* raw() const;

    // Runs one command made of words. Returns its result; throws TclError.
    template <class... A>
    Obj call(A&&... words) {
        const Obj objs[] = {Obj(std::forward<A>(words))...};
        return call_words(std::span<const Obj>(objs, sizeof...(A)));
    }
    Obj call_words(std::span<const Obj> words);

    // Registers a C++ callback as a new, uniquely named Tcl command and returns its name. The
    // callback receives the words after the command name. It lives until delete_command or
    // the end of the interpreter.
    std::string command(CommandFn fn, std::string_view hint = "cb");
    std::string result_command(ResultCommandFn fn, std::string_view hint = "cb");
    void delete_command(const std::string& name);

    // Binds an event on a widget path, class or tag. `fields` is a blank-separated list of Tk
    // %-substitutions (such as "%x %y %W"), passed to the callback as words in that order.
    // `append` adds to the existing binding instead of replacing it. Returns the name of the
    // callback's command (for delete_command when the C++ side goes before the widget).
    std::string bind(const std::string& tag, const std::string& sequence, const std::string& fields,
                     CommandFn fn, bool append = false);
    std::string bind_breaking(const std::string& tag, const std::string& sequence, const std::string& fields,
                              BreakingFn fn, bool append = false);

    // One-shot timer; returns an id for after_cancel.
    std::uint64_t after(int ms, std::function<void()> fn);
    void after_cancel(std::uint64_t id);
    void update_idletasks();
    void update();
    void wait_window(const std::string& path);  // nested event loop until the window is gone
    // Processes one event; with wait false, returns false at once when none is ready.
    bool do_one_event(bool wait);
    void mainloop();  // until the main window is destroyed

    bool exists(const std::string& path);
    bool main_window_exists() const;

    // The factor by which the interface's pixel sizes are multiplied (1.0 until set). It lives
    // with the interpreter so that every widget made in it finds the same one.
    double pixel_scale() const;
    void set_pixel_scale(double scale);

    // Resolves a font now and keeps it resolved while the main window lives. Tk lets a font go
    // as soon as no widget uses it, and every classic widget takes the option database's font
    // before its own -font: without a keeper, that font would be looked up again (a fontconfig
    // sort) for almost every widget made. Throws TclError for a description Tk cannot read.
    void keep_font(const Obj& description);

    // A new child path of `parent` (".", ".a.b"), unique in this interpreter: parent.hintN.
    std::string child_path(const std::string& parent, std::string_view hint);
    // Creates a widget: `kind` (e.g. "frame", "ttk::button") at a new child path of parent.
    template <class... A>
    Widget widget(const Widget& parent, std::string_view kind, std::string_view hint, A&&... options);

    Poster poster() const;
    void post(std::function<void()> work) const { poster().post(std::move(work)); }

    // Errors no script can receive: from bindings, timers and posted work.
    void set_background_error_handler(ErrorHandler handler);
    void report_background_error(const std::string& message);

    std::shared_ptr<State> state() const { return state_; }

private:
    std::string make_command(std::function<int(Tcl_Interp*, const Args&)> fn, std::string_view hint);
    // Binds the named command; deletes it when the binding fails.
    std::string bind_command(const std::string& tag, const std::string& sequence, const std::string& fields,
                             std::string name, bool append);
    std::shared_ptr<State> state_;
};

// A widget path together with its interpreter.
class Widget {
public:
    Widget() = default;
    Widget(Interp& interp, std::string path) : interp_(&interp), path_(std::move(path)) {}

    const std::string& path() const { return path_; }
    Interp& interp() const { return *interp_; }
    bool valid() const { return interp_ != nullptr; }

    // path word1 word2 ...
    template <class... A>
    Obj call(A&&... words) const {
        return interp_->call(path_, std::forward<A>(words)...);
    }
    template <class... A>
    void configure(A&&... options) const {
        interp_->call(path_, "configure", std::forward<A>(options)...);
    }
    std::string cget(std::string_view option) const { return call("cget", option).str(); }
    bool exists() const { return interp_ && interp_->exists(path_); }
    template <class... A>
    void pack(A&&... options) const {
        interp_->call("pack", path_, std::forward<A>(options)...);
    }
    template <class... A>
    void grid(A&&... options) const {
        interp_->call("grid", path_, std::forward<A>(options)...);
    }

private:
    Interp* interp_ = nullptr;
    std::string path_;
};

// The Tcl commands made for one C++ object (Interp::command, bind, ...), deleted when this is
// destroyed. As a member built before the object makes its first command, it also cleans up
// after a constructor that throws half-way: no command is left pointing at a dead object.
class OwnedCommands {
public:
    explicit OwnedCommands(Interp& interp) : interp_(&interp) {}
    ~OwnedCommands();
    OwnedCommands(const OwnedCommands&) = delete;
    OwnedCommands& operator=(const OwnedCommands&) = delete;

    // Takes over a command by its name; returns the name.
    const std::string& add(std::string name);

private:
    Interp* interp_;
    std::vector<std::string> names_;
};

// A window that goes with its C++ owner: destroyed, where it and Tk still exist, when this is.
class OwnedWindow {
public:
    explicit OwnedWindow(Widget window) : window_(std::move(window)) {}
    ~OwnedWindow();
    OwnedWindow(const OwnedWindow&) = delete;
    OwnedWindow& operator=(const OwnedWindow&) = delete;

    const Widget& widget() const { return window_; }
    const std::string& path() const { return window_.path(); }
    bool exists() const { return window_.exists(); }

private:
    Widget window_;
};

template <class... A>
Widget Interp::widget(const Widget& parent, std::string_view kind, std::string_view hint, A&&... options) {
    std::string path = child_path(parent.path(), hint);
    call(kind, path, std::forward<A>(options)...);
    return Widget(*this, std::move(path));
}

// The keysym at the first level of the first group of a key code on the main window's display:
// what the key gives without Shift, Caps Lock or NumLock. 0 when the key has none, and always 0
// on Windows, whose key codes are virtual-key codes already. One definition per window system.
unsigned long keycode_unshifted_keysym(Interp& interp, unsigned int keycode);

// A global Tcl variable owned from C++ (for -textvariable, -variable) with write traces.
// Move-constructible, not assignable; unset when destroyed (unless the interpreter is gone).
class Var {
public:
    Var(Interp& interp, const Obj& initial, std::string_view hint = "var");
    Var(Var&&) noexcept;
    Var& operator=(Var&&) = delete;
    ~Var();

    const std::string& name() const;
    Obj get_obj() const;
    void set_obj(const Obj& value);
    // Runs after every write of the variable (from C++ or from Tcl/Tk). Returns an id.
    int trace_write(std::function<void()> fn);
    void untrace(int id);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

class StringVar : public Var {
public:
    explicit StringVar(Interp& interp, std::string_view initial = "") : Var(interp, initial, "str") {}
    std::string get() const { return get_obj().str(); }
    void set(std::string_view value) { set_obj(value); }
};

class BoolVar : public Var {
public:
    explicit BoolVar(Interp& interp, bool initial = false) : Var(interp, initial, "bool") {}
    bool get() const { return get_obj().to_bool(); }
    void set(bool value) { set_obj(value); }
};

}  // namespace lumivane::tk

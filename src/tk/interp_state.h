#pragma once

// What an interpreter shares with its posters, variables, commands and timers, and the small
// helpers the bridge's files have in common. Internal to src/tk/.

#include <tcl.h>
#include <tk.h>

#include <atomic>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "tk/tk.h"

// Tcl 8.6 counts in int; later versions name the type.
#ifndef TCL_SIZE_MAX
using Tcl_Size = int;
#endif

namespace lumivane::tk {

// Tcl's subsystems (objects, threads) must be set up before the first Tcl_Obj is made, which
// can happen before any interpreter exists; start_tcl does that (Tcl_FindExecutable, which also
// finds the library), once. Done on first need, never before main: the process declares itself
// DPI-aware before anything else, and Tcl must not run ahead of that.
void start_tcl();

// A new Tcl object from `make`, once Tcl has started.
template <class Make>
Tcl_Obj* started_new(Make make) {
    start_tcl();
    return make();
}

// Tcl takes UTF-8; a path's narrow form is the system's code page on Windows, where a Chinese
// folder name would not survive it.
std::string utf8_path(const std::filesystem::path& p);

// The interpreter's result, as UTF-8.
std::string tcl_message(Tcl_Interp* interp);

// A hint made fit for a command, variable or window path name.
std::string sanitize_hint(std::string_view hint);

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

// Runs a callback from Tcl's event loop: what it throws goes to the background error handler,
// never into Tcl's C code.
inline void run_guarded(State& state, const std::function<void()>& fn) {
    try {
        fn();
    } catch (const std::exception& e) {
        state.report(e.what());
    } catch (...) {
        state.report("unknown error in a callback");
    }
}

// Drops the timers still pending (timer.cpp) and the posted work still queued (post.cpp): they
// belong to the thread, not to the interpreter, and would outlive it.
void cancel_timers(State& state);
void drop_posted_work(State& state);

}  // namespace lumivane::tk

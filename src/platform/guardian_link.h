#pragma once

// The link between Lumivane and its crash guardian, a small program of its own shipped beside
// the executable, which holds every display's start ramp and puts them back when Lumivane ends
// without saying that its quit routine has done so (a kill, a crash, a lost display connection).
// Declared once; posix/guardian_link.cpp and win32/guardian_link.cpp define it, and the build
// takes the one of the system it builds for. On POSIX systems the link is a socket pair whose end
// of file tells the guardian that Lumivane is gone; on Windows the guardian waits on Lumivane's
// process handle and a pipe carries the two messages.

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string_view>

namespace lumivane::platform {

// The file name of the guardian program, in the folder of the executable.
extern const char* const GUARDIAN_PROGRAM;

// Lumivane's end.
class GuardianLink {
public:
    // Starts the guardian program. Call it first thing: before any thread (the child is started
    // from a single-threaded process), before any ramp is written and before the instance lock is
    // taken (the guardian inherits nothing but its end of the link). Null when the program cannot
    // be started; Lumivane then runs unguarded.
    static std::unique_ptr<GuardianLink> start(const std::filesystem::path& program);
    // Closing the link without quit_done() is, to the guardian, Lumivane's death.
    ~GuardianLink();
    GuardianLink(const GuardianLink&) = delete;
    GuardianLink& operator=(const GuardianLink&) = delete;

    // Waits, at most `timeout`, until the guardian has read every start ramp. False when it has
    // not (it ended, or is slow); Lumivane then goes on regardless.
    bool wait_ready(std::chrono::milliseconds timeout);
    // The quit routine has put the start ramps back (or had nothing to put back): the guardian
    // ends without writing anything. Later calls do nothing.
    void quit_done();

    // Hands the guardian one message (what it needs to know to give the displays back); false
    // when it could not be delivered (the guardian is gone, or stopped reading).
    bool send(std::string_view message);
    // Whether the guardian still runs. One that ended is reaped here (no zombie is left).
    bool alive();
    // Starts a new guardian from the same program in place of one that ended. False when it
    // cannot be started; the link then has none (alive() is false).
    bool restart();

    struct Impl;

private:
    explicit GuardianLink(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

// The guardian's end, in the guardian process.
class GuardedProcess {
public:
    // The link this process was started with by GuardianLink::start; null when it was started
    // some other way (by hand). Also drops every other descriptor the process inherited.
    static std::unique_ptr<GuardedProcess> from_startup();
    ~GuardedProcess();
    GuardedProcess(const GuardedProcess&) = delete;
    GuardedProcess& operator=(const GuardedProcess&) = delete;

    // Every start ramp is read: Lumivane may write ramps from now on.
    void ready();
    enum class End {
        QuitDone,  // the quit routine put the ramps back
        Died,      // Lumivane ended without that
    };
    // Blocks until Lumivane ends, handing over each message it sends meanwhile, in order (on a
    // thread of the link's; never at the same time as another).
    End wait_for_end(const std::function<void(std::string_view message)>& on_message = {});

    struct Impl;

private:
    explicit GuardedProcess(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace lumivane::platform

#pragma once

// The link between Lumivane and its crash guardian, a small program of its own shipped beside
// the executable, which holds every display's start ramp and puts them back when Lumivane ends
// without saying that its quit routine has done so (a kill, a crash, a lost display connection).
// Declared once; posix/guardian_link.cpp and win32/guardian_link.cpp define it, and the build
// takes the one of the system it builds for. On POSIX systems the link is a socket pair whose end
// of file tells the guardian that Lumivane is gone; on Windows the guardian waits on Lumivane's
// process handle and two pipes carry the messages and its answers. Lumivane never waits on the
// guardian: a message that cannot go at once means a guardian that does not answer, which is
// then replaced.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string_view>

namespace lumivane::platform {

// The file name of the guardian program, in the folder of the executable.
extern const char* const GUARDIAN_PROGRAM;

// Why no guardian could be started.
enum class GuardianFailure : std::uint8_t {
    Nothing,     // it started
    Missing,     // no program file where it belongs
    NotAllowed,  // the file may not be run (its permissions, a quarantine, a policy)
    TimedOut,    // its start did not finish in time
    Other,       // the system would not start it for another reason
};

// How the guardian is, as seen without waiting on it.
enum class GuardianState : std::uint8_t {
    Answering,     // it runs and takes what it is told (or was asked too recently to know)
    Ended,         // it ended; it has been reaped
    NotAnswering,  // it runs, but left a question unanswered or stopped taking messages
    Absent,        // there is none: it could not be started
};

// What Lumivane needs of its guardian while it runs; GuardianLink is the real one. No call
// waits on the guardian.
class GuardianPort {
public:
    // Puts one message, whole, where the guardian reads it, or fails at once: false when there is
    // no guardian or it has not taken what it was sent before (its buffer is full). A message
    // told is read by the guardian even when Lumivane dies right after. After a false the port
    // takes nothing until replace().
    virtual bool tell(std::string_view message) = 0;
    // Looks at the guardian now: reaps one that ended and sees whether the last question was
    // answered; asks a new one when it was. Call it every few seconds.
    virtual GuardianState look() = 0;
    // Ends the guardian there is (killed: one that does not answer may wake up later knowing too
    // little) and starts a new one, which knows nothing yet. False when none can be started.
    virtual bool replace() = 0;
    // Why the last start failed; Nothing after one that succeeded.
    virtual GuardianFailure failure() const = 0;

protected:
    ~GuardianPort() = default;
};

// Lumivane's end.
class GuardianLink final : public GuardianPort {
public:
    // Starts the guardian program. Call it first thing: before any thread (the child is started
    // from a single-threaded process), before any ramp is written and before the instance lock is
    // taken (the guardian inherits nothing but its end of the link). The link is made even when
    // the program cannot be started (failure() says why); replace() tries again.
    static std::unique_ptr<GuardianLink> start(const std::filesystem::path& program);
    // Closing the link without quit_done() is, to the guardian, Lumivane's death.
    ~GuardianLink();
    GuardianLink(const GuardianLink&) = delete;
    GuardianLink& operator=(const GuardianLink&) = delete;

    // Waits, at most `timeout`, until the guardian has read every start ramp. False when it has
    // not (it ended, is slow, or never started); Lumivane then goes on regardless.
    bool wait_ready(std::chrono::milliseconds timeout);
    // The quit routine has put the start ramps back (or had nothing to put back): the guardian
    // ends without writing anything. One that cannot be told so is ended. Later calls do nothing.
    void quit_done();

    bool tell(std::string_view message) override;
    GuardianState look() override;
    bool replace() override;
    GuardianFailure failure() const override;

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

// The guardian's link on Windows: two anonymous pipes as the guardian's standard input (our
// messages to it) and standard output (its "ready"), and nothing else inherited. The guardian
// learns of our end by waiting on our process handle, not by the end of the pipe: a pipe end
// that some other child of ours inherited would keep the pipe open after we are gone, while the
// process handle is signalled whatever happens. What we wrote before ending stays readable in the
// pipe, so "quit done" is still found after the wait.
//
// The guardian must outlive whatever ends Lumivane: "end process tree", taskkill /T, or a job
// object that a launcher (a game client, a terminal) put Lumivane in. So Lumivane starts it through
// a launcher (the guardian program itself, "--launch"), which starts the guardian and ends at once:
// the guardian's parent is then gone, and no tree walk from Lumivane reaches it. Both leave the
// job where the job allows that. The guardian is handed an inheritable handle to Lumivane's
// process ("--watch"), as it is not Lumivane's child; the launcher names the guardian's process on
// the answers pipe before it ends, so that Lumivane can see it end, and end it when it stops
// answering. Our end of the messages pipe never waits: what it does not take at once marks a
// guardian that is not reading.

#include <windows.h>
#include <shellapi.h>
#include <tlhelp32.h>

#include <cstdint>
#include <cstdlib>
#include <cwchar>
#include <deque>
#include <optional>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/guardian_frames.h"
#include "platform/guardian_link.h"

namespace lumivane::platform {

namespace {

using guardian_frames::ALIVE;
using guardian_frames::frame;
using guardian_frames::MAX_MESSAGE;
using guardian_frames::PING;
using guardian_frames::QUIT_DONE;
using guardian_frames::READY;
// A question left unanswered this long (one is asked at each look, and while messages go once
// the last was answered) means a guardian that does not answer: suspended, frozen, or busy elsewhere.
constexpr auto ANSWER_DEADLINE = std::chrono::seconds(1);
// The size asked for the pipe of our messages: the more the guardian may lag behind a drag, the
// rarer a replacement of one that was only slow.
constexpr DWORD MESSAGE_PIPE_SIZE = 1 << 20;
// The launcher's line that names the guardian it started.
constexpr std::string_view STARTED = "guardian ";

bool write_all(HANDLE h, std::string_view data) {
    while (!data.empty()) {
        DWORD n = 0;
        if (!WriteFile(h, data.data(), static_cast<DWORD>(data.size()), &n, nullptr) || n == 0) return false;
        data.remove_prefix(n);
    }
    return true;
}

// Writes what the pipe takes now (its write end is in non-blocking mode); how many bytes went.
std::size_t write_now(HANDLE h, std::string_view data) {
    std::size_t sent = 0;
    while (sent < data.size()) {
        DWORD n = 0;
        if (!WriteFile(h, data.data() + sent, static_cast<DWORD>(data.size() - sent), &n, nullptr) || n == 0)
            break;
        sent += n;
    }
    return sent;
}

// Reads what the pipe holds now, without blocking.
bool read_available(HANDLE h, std::string& out) {
    DWORD available = 0;
    if (!PeekNamedPipe(h, nullptr, 0, nullptr, &available, nullptr)) return false;
    while (available > 0 && out.size() < 256) {
        char buf[64];
        DWORD n = 0;
        const DWORD want = available < sizeof buf ? available : static_cast<DWORD>(sizeof buf);
        if (!ReadFile(h, buf, want, &n, nullptr) || n == 0) return false;
        out.append(buf, n);
        available -= n;
    }
    return true;
}

void close_handle(HANDLE& h) {
    if (h && h != INVALID_HANDLE_VALUE) CloseHandle(h);
    h = nullptr;
}

DWORD parent_process_id() {
    const DWORD self = GetCurrentProcessId();
    HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snap == INVALID_HANDLE_VALUE) return 0;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    DWORD parent = 0;
    for (BOOL more = Process32FirstW(snap, &entry); more; more = Process32NextW(snap, &entry)) {
        if (entry.th32ProcessID == self) {
            parent = entry.th32ParentProcessID;
            break;
        }
    }
    CloseHandle(snap);
    return parent;
}

// Whether this process is in a job that lets its children leave it.
bool may_break_away() {
    BOOL in_job = FALSE;
    if (!IsProcessInJob(GetCurrentProcess(), nullptr, &in_job) || !in_job) return false;
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION info{};
    if (!QueryInformationJobObject(nullptr, JobObjectExtendedLimitInformation, &info, sizeof info, nullptr))
        return false;
    return (info.BasicLimitInformation.LimitFlags & JOB_OBJECT_LIMIT_BREAKAWAY_OK) != 0;
}

std::wstring handle_text(HANDLE h) {
    return std::to_wstring(static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(h)));
}

HANDLE handle_from(const wchar_t* text) {
    wchar_t* end = nullptr;
    const unsigned long long value = std::wcstoull(text, &end, 10);
    if (!end || *end != L'\0' || value == 0) return nullptr;
    return reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(value));
}

// Starts program with these handles inherited and nothing else (the handle list), its standard
// input and output set, without a console, out of the job where the job allows it. The process
// handle, or null.
HANDLE spawn(const std::wstring& program, const std::wstring& arguments, HANDLE std_in, HANDLE std_out,
             std::vector<HANDLE> inherited) {
    SIZE_T size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    std::vector<unsigned char> attr_buf(size);
    auto* attrs = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attr_buf.data());
    if (!InitializeProcThreadAttributeList(attrs, 1, 0, &size)) return nullptr;
    if (!UpdateProcThreadAttribute(attrs, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited.data(),
                                   inherited.size() * sizeof(HANDLE), nullptr, nullptr)) {
        DeleteProcThreadAttributeList(attrs);
        return nullptr;
    }
    STARTUPINFOEXW si{};
    si.StartupInfo.cb = sizeof si;
    // Both are windowed programs that never show a window: without this the pointer would show
    // "working in background" for seconds at every start.
    si.StartupInfo.dwFlags = STARTF_USESTDHANDLES | STARTF_FORCEOFFFEEDBACK;
    si.StartupInfo.hStdInput = std_in;
    si.StartupInfo.hStdOutput = std_out;
    si.StartupInfo.hStdError = nullptr;
    si.lpAttributeList = attrs;
    std::wstring command = L"\"" + program + L"\" " + arguments;
    PROCESS_INFORMATION pi{};
    const DWORD flags = CREATE_NO_WINDOW | EXTENDED_STARTUPINFO_PRESENT;
    bool ok = may_break_away() &&
              CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, TRUE,
                             flags | CREATE_BREAKAWAY_FROM_JOB, nullptr, nullptr, &si.StartupInfo, &pi) != 0;
    if (!ok) {
        ok = CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, TRUE, flags, nullptr, nullptr,
                            &si.StartupInfo, &pi) != 0;
    }
    DeleteProcThreadAttributeList(attrs);
    if (!ok) return nullptr;
    CloseHandle(pi.hThread);
    return pi.hProcess;
}

// The program's arguments, as the system has them.
std::vector<std::wstring> arguments() {
    int count = 0;
    wchar_t** args = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::wstring> out;
    for (int i = 0; args && i < count; ++i) out.emplace_back(args[i]);
    LocalFree(args);
    return out;
}

std::wstring own_program() {
    std::wstring path(32768, L'\0');
    const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    path.resize(n);
    return path;
}

}  // namespace

const char* const GUARDIAN_PROGRAM = "lumivane-guardian.exe";

// ---------------------------------------------------------------------------- Lumivane's end

struct GuardianLink::Impl {
    std::filesystem::path program;
    HANDLE to_guardian = nullptr;    // our write end of its standard input, non-blocking
    HANDLE from_guardian = nullptr;  // our read end of its standard output
    HANDLE guardian = nullptr;       // the guardian's process, to see it end and to end it
    std::string received;
    bool ready = false;
    bool done = false;
    // A message could not go whole: the guardian does not take what it is told, and a message
    // cut short leaves nothing more to say on this pipe.
    bool jammed = false;
    // When the question not answered yet was asked.
    std::optional<std::chrono::steady_clock::time_point> asked;
    GuardianFailure failure = GuardianFailure::Nothing;
};

namespace {

// A quarantine's refusals (ERROR_VIRUS_INFECTED, ERROR_VIRUS_DELETED), which mingw's headers lack.
constexpr DWORD REFUSED_AS_INFECTED = 225;
constexpr DWORD DELETED_AS_INFECTED = 226;

GuardianFailure failure_of(DWORD error) {
    switch (error) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
            return GuardianFailure::Missing;
        case ERROR_ACCESS_DENIED:
        case REFUSED_AS_INFECTED:
        case DELETED_AS_INFECTED:
        case ERROR_ACCESS_DISABLED_BY_POLICY:
        case ERROR_BAD_EXE_FORMAT:
            return GuardianFailure::NotAllowed;
        default:
            return GuardianFailure::Other;
    }
}

// The guardian's process, as its launcher named it on the answers pipe.
HANDLE started_guardian(GuardianLink::Impl& s) {
    read_available(s.from_guardian, s.received);
    const std::size_t at = s.received.find(STARTED);
    const std::size_t end = s.received.find('\n', at);
    if (at == std::string::npos || end == std::string::npos) return nullptr;
    const std::string digits = s.received.substr(at + STARTED.size(), end - at - STARTED.size());
    s.received.erase(at, end + 1 - at);
    char* stop = nullptr;
    const unsigned long pid = std::strtoul(digits.c_str(), &stop, 10);
    if (!stop || *stop != '\0' || pid == 0) return nullptr;
    return OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, static_cast<DWORD>(pid));
}

// Starts the guardian (through its launcher) with two new pipes; false (and why) when it cannot.
bool spawn_guardian(GuardianLink::Impl& s) {
    s.received.clear();
    s.ready = false;
    s.done = false;
    s.jammed = false;
    s.asked.reset();
    const std::filesystem::path& program = s.program;
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE in_read = nullptr, in_write = nullptr, out_read = nullptr, out_write = nullptr;
    s.failure = GuardianFailure::Other;
    if (!CreatePipe(&in_read, &in_write, &inherit, MESSAGE_PIPE_SIZE)) return false;
    if (!CreatePipe(&out_read, &out_write, &inherit, 0)) {
        close_handle(in_read);
        close_handle(in_write);
        return false;
    }
    // Our ends stay ours; ours to write to never waits.
    SetHandleInformation(in_write, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(out_read, HANDLE_FLAG_INHERIT, 0);
    DWORD no_wait = PIPE_READMODE_BYTE | PIPE_NOWAIT;
    const bool nonblocking = SetNamedPipeHandleState(in_write, &no_wait, nullptr, nullptr) != 0;
    // What the guardian waits on: this process, which will not be its parent.
    HANDLE self = nullptr;
    const bool have_self =
        DuplicateHandle(GetCurrentProcess(), GetCurrentProcess(), GetCurrentProcess(), &self,
                        SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, TRUE, 0) != 0;

    // The launcher starts the guardian and ends; its exit status says whether it could.
    bool ok = false;
    if (nonblocking && have_self) {
        HANDLE launcher = spawn(program.wstring(), L"--launch " + handle_text(self), in_read, out_write,
                                {in_read, out_write, self});
        if (!launcher) {
            s.failure = failure_of(GetLastError());
        } else {
            DWORD status = 1;
            if (WaitForSingleObject(launcher, 10000) != WAIT_OBJECT_0) {
                TerminateProcess(launcher, 1);
                s.failure = GuardianFailure::TimedOut;
            } else {
                ok = GetExitCodeProcess(launcher, &status) && status == 0;
            }
            CloseHandle(launcher);
        }
    }
    close_handle(self);
    close_handle(in_read);
    close_handle(out_write);
    s.from_guardian = out_read;
    if (ok) s.guardian = started_guardian(s);
    if (!ok || !s.guardian) {
        close_handle(in_write);
        close_handle(s.from_guardian);
        return false;
    }
    s.to_guardian = in_write;
    s.failure = GuardianFailure::Nothing;
    return true;
}

// Ends the guardian there is, without waiting for it to go.
void dismiss(GuardianLink::Impl& s) {
    if (s.guardian) TerminateProcess(s.guardian, 1);
    close_handle(s.guardian);
    close_handle(s.to_guardian);
    close_handle(s.from_guardian);
}

// Takes the answers that have come, without waiting.
void read_answers(GuardianLink::Impl& s) {
    read_available(s.from_guardian, s.received);
    const guardian_frames::Answers answers = guardian_frames::take_answers(s.received);
    if (answers.ready) s.ready = true;
    if (answers.alive > 0) s.asked.reset();
}

// Asks the guardian whether it still reads (it answers once it has read all before).
void ask(GuardianLink::Impl& s) {
    const std::string framed = frame(PING);
    if (write_now(s.to_guardian, framed) != framed.size()) {
        s.jammed = true;
        return;
    }
    s.asked = std::chrono::steady_clock::now();
}

// False once a question has waited too long for its answer; the link is then jammed.
bool still_answering(GuardianLink::Impl& s) {
    if (!s.asked || std::chrono::steady_clock::now() - *s.asked < ANSWER_DEADLINE) return true;
    read_answers(s);
    if (s.asked) s.jammed = true;
    return !s.asked;
}

}  // namespace

GuardianLink::GuardianLink(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

GuardianLink::~GuardianLink() {
    close_handle(impl_->to_guardian);
    close_handle(impl_->from_guardian);
    close_handle(impl_->guardian);
}

std::unique_ptr<GuardianLink> GuardianLink::start(const std::filesystem::path& program) {
    auto impl = std::make_unique<Impl>();
    impl->program = program;
    spawn_guardian(*impl);
    return std::unique_ptr<GuardianLink>(new GuardianLink(std::move(impl)));
}

bool GuardianLink::tell(std::string_view message) {
    Impl& s = *impl_;
    if (!s.to_guardian || s.done || s.jammed || message.size() > MAX_MESSAGE) return false;
    if (!still_answering(s)) return false;
    const std::string framed = frame(message);
    if (write_now(s.to_guardian, framed) != framed.size()) {
        s.jammed = true;
        return false;
    }
    // While messages come, it is asked too: a guardian that stops is found within seconds, long
    // before a full pipe would tell.
    if (!s.asked) ask(s);
    return true;
}

GuardianState GuardianLink::look() {
    Impl& s = *impl_;
    if (!s.guardian) return GuardianState::Absent;
    if (WaitForSingleObject(s.guardian, 0) == WAIT_OBJECT_0) {
        dismiss(s);
        return GuardianState::Ended;
    }
    if (s.jammed || !still_answering(s)) return GuardianState::NotAnswering;
    if (!s.asked) ask(s);
    return s.jammed ? GuardianState::NotAnswering : GuardianState::Answering;
}

bool GuardianLink::replace() {
    Impl& s = *impl_;
    dismiss(s);
    return spawn_guardian(s);
}

GuardianFailure GuardianLink::failure() const { return impl_->failure; }

bool GuardianLink::wait_ready(std::chrono::milliseconds timeout) {
    Impl& s = *impl_;
    if (s.ready) return true;
    if (!s.from_guardian) return false;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!s.ready) {
        if (!read_available(s.from_guardian, s.received)) return false;  // the guardian is gone
        if (guardian_frames::take_answers(s.received).ready) break;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    s.ready = true;
    return true;
}

void GuardianLink::quit_done() {
    Impl& s = *impl_;
    if (s.done || !s.to_guardian) return;
    // One that cannot be told would take our end for a death once it reads on: it is ended, as
    // the ramps are back already.
    if (!tell(QUIT_DONE)) dismiss(s);
    s.done = true;
}

// ---------------------------------------------------------------------------- the guardian's end

struct GuardedProcess::Impl {
    HANDLE parent = nullptr;
    HANDLE messages = nullptr;  // standard input
    HANDLE answers = nullptr;   // standard output
};

GuardedProcess::GuardedProcess(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

GuardedProcess::~GuardedProcess() { close_handle(impl_->parent); }

std::unique_ptr<GuardedProcess> GuardedProcess::from_startup() {
    auto impl = std::make_unique<Impl>();
    impl->messages = GetStdHandle(STD_INPUT_HANDLE);
    impl->answers = GetStdHandle(STD_OUTPUT_HANDLE);
    if (!impl->messages || impl->messages == INVALID_HANDLE_VALUE ||
        GetFileType(impl->messages) != FILE_TYPE_PIPE || !impl->answers ||
        impl->answers == INVALID_HANDLE_VALUE || GetFileType(impl->answers) != FILE_TYPE_PIPE) {
        return nullptr;
    }
    const std::vector<std::wstring> args = arguments();
    if (args.size() == 3 && args[1] == L"--launch") {
        // The launcher: the guardian goes on with the same handles, and this process ends here.
        HANDLE watched = handle_from(args[2].c_str());
        if (!watched) ExitProcess(3);
        HANDLE guardian = spawn(own_program(), L"--watch " + args[2], impl->messages, impl->answers,
                                {impl->messages, impl->answers, watched});
        // Lumivane learns which process to look at (and to end, should it stop answering).
        const bool named =
            guardian &&
            write_all(impl->answers, std::string(STARTED) + std::to_string(GetProcessId(guardian)) + "\n");
        if (guardian) CloseHandle(guardian);
        ExitProcess(named ? 0 : 3);
    }
    if (args.size() == 3 && args[1] == L"--watch") {
        impl->parent = handle_from(args[2].c_str());
        // Nothing else inherited from here on goes to a program this one might start.
        if (!impl->parent || !SetHandleInformation(impl->parent, HANDLE_FLAG_INHERIT, 0)) return nullptr;
    } else {
        const DWORD parent = parent_process_id();
        if (parent == 0) return nullptr;
        impl->parent = OpenProcess(SYNCHRONIZE, FALSE, parent);
        if (!impl->parent) return nullptr;
    }
    SetHandleInformation(impl->messages, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(impl->answers, HANDLE_FLAG_INHERIT, 0);
    return std::unique_ptr<GuardedProcess>(new GuardedProcess(std::move(impl)));
}

void GuardedProcess::ready() { write_all(impl_->answers, READY); }

namespace {

// Reads the pipe on a thread of its own and queues each message for the thread that waits: the
// display contexts a message opens must belong to the thread that later puts the ramps back, as a
// display's context is no longer valid once the thread that made it has ended (CreateDC).
struct PipeReader {
    HANDLE pipe = nullptr;
    HANDLE answers = nullptr;
    HANDLE arrived = nullptr;  // set while the queue holds messages
    guardian_frames::Reader frames;
    std::mutex mutex;
    std::deque<std::string> queue;

    void run() {
        std::vector<char> buf(64 * 1024);
        auto last_read = std::chrono::steady_clock::now() - std::chrono::hours(1);
        std::chrono::microseconds pause{};
        for (;;) {
            DWORD n = 0;
            if (!ReadFile(pipe, buf.data(), static_cast<DWORD>(buf.size()), &n, nullptr) || n == 0) return;
            const auto now = std::chrono::steady_clock::now();
            const auto over = std::chrono::duration_cast<std::chrono::microseconds>(now - last_read);
            last_read = now;
            std::size_t messages = 0;
            frames.feed(std::string_view(buf.data(), n), [&](std::string_view message) {
                ++messages;
                // A question is answered at once, on this thread (Lumivane reads answers when it
                // looks); every other message waits for the thread that restores.
                if (message == PING) {
                    write_all(answers, ALIVE);
                    return;
                }
                std::lock_guard lock(mutex);
                queue.emplace_back(message);
                SetEvent(arrived);
            });
            // A pause before the next read (see batch_pause): a read takes all the pipe holds.
            pause = guardian_frames::batch_pause(messages, n, over, pause);
            Sleep(static_cast<DWORD>(std::chrono::duration_cast<std::chrono::milliseconds>(pause).count()));
        }
    }

    // Hands each queued message over, in order, on the calling thread.
    void hand_over(const std::function<void(std::string_view)>& on_message) {
        for (;;) {
            std::string message;
            {
                std::lock_guard lock(mutex);
                if (queue.empty()) {
                    ResetEvent(arrived);
                    return;
                }
                message = std::move(queue.front());
                queue.pop_front();
            }
            if (on_message) on_message(message);
        }
    }

    static DWORD WINAPI thread(void* self) {
        static_cast<PipeReader*>(self)->run();
        return 0;
    }
};

}  // namespace

GuardedProcess::End GuardedProcess::wait_for_end(const std::function<void(std::string_view)>& on_message) {
    // The pipe is read all the time, on a thread of its own (an anonymous pipe cannot be waited
    // on with the process): Lumivane's writes never fill it. The reader ends at the pipe's end,
    // which comes with Lumivane's end since nobody else holds the write end.
    PipeReader reader;
    reader.pipe = impl_->messages;
    reader.answers = impl_->answers;
    reader.arrived = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE thread =
        reader.arrived ? CreateThread(nullptr, 0, &PipeReader::thread, &reader, 0, nullptr) : nullptr;
    if (!thread) {
        if (reader.arrived) CloseHandle(reader.arrived);
        WaitForSingleObject(impl_->parent, INFINITE);
        std::string received;
        read_available(impl_->messages, received);
        return received.find(frame(QUIT_DONE)) != std::string::npos ? End::QuitDone : End::Died;
    }
    const HANDLE waited[] = {impl_->parent, reader.arrived};
    while (WaitForMultipleObjects(2, waited, FALSE, INFINITE) == WAIT_OBJECT_0 + 1)
        reader.hand_over(on_message);
    // What Lumivane wrote before it ended is still in the pipe: the reader takes it, then meets
    // the pipe's end. Should some other process hold the write end, a second is long enough.
    if (WaitForSingleObject(thread, 1000) != WAIT_OBJECT_0) {
        CancelSynchronousIo(thread);
        WaitForSingleObject(thread, INFINITE);
    }
    CloseHandle(thread);
    reader.hand_over(on_message);
    CloseHandle(reader.arrived);
    return reader.frames.quit_done() ? End::QuitDone : End::Died;
}

}  // namespace lumivane::platform

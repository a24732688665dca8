// The guardian's link on Windows: two anonymous pipes as the guardian's standard input (our
// messages to it) and standard output (its "ready"), and nothing else inherited. The guardian
// learns of our end by waiting on our process handle, not by the end of the pipe: a pipe end
// that some other child of ours inherited would keep the pipe open after we are gone, while the
// process handle is signalled whatever happens. What we wrote before ending stays readable in the
// pipe, so "quit done" is still found after the wait.

#include <windows.h>
#include <tlhelp32.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <functional>
#include <thread>
#include <vector>

#include "platform/guardian_link.h"

namespace lumivane::platform {

namespace {

constexpr std::string_view READY = "ready\n";
constexpr std::string_view QUIT_DONE = "quit done";
// Messages are framed by a 4-byte length (little endian); a longer one is not from us.
constexpr std::size_t MAX_MESSAGE = 64 * 1024;

std::string frame(std::string_view message) {
    std::string framed(4, '\0');
    const auto n = static_cast<std::uint32_t>(message.size());
    for (int i = 0; i < 4; ++i)
        framed[static_cast<std::size_t>(i)] = static_cast<char>((n >> (8 * i)) & 0xFF);
    framed.append(message);
    return framed;
}

bool write_all(HANDLE h, std::string_view data) {
    while (!data.empty()) {
        DWORD n = 0;
        if (!WriteFile(h, data.data(), static_cast<DWORD>(data.size()), &n, nullptr) || n == 0) return false;
        data.remove_prefix(n);
    }
    return true;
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

}  // namespace

const char* const GUARDIAN_PROGRAM = "lumivane-guardian.exe";

// ---------------------------------------------------------------------------- Lumivane's end

struct GuardianLink::Impl {
    std::filesystem::path program;
    HANDLE to_guardian = nullptr;    // our write end of its standard input
    HANDLE from_guardian = nullptr;  // our read end of its standard output
    HANDLE process = nullptr;        // the guardian's, for alive()
    std::string received;
    bool ready = false;
    bool done = false;
};

namespace {

// Starts the guardian program with two new pipes; false when it cannot.
bool spawn_guardian(GuardianLink::Impl& s) {
    const std::filesystem::path& program = s.program;
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE in_read = nullptr, in_write = nullptr, out_read = nullptr, out_write = nullptr;
    if (!CreatePipe(&in_read, &in_write, &inherit, 0)) return false;
    if (!CreatePipe(&out_read, &out_write, &inherit, 0)) {
        close_handle(in_read);
        close_handle(in_write);
        return false;
    }
    // Our ends stay ours.
    SetHandleInformation(in_write, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(out_read, HANDLE_FLAG_INHERIT, 0);

    // Only the guardian's two pipe ends are inherited, whatever else is inheritable here.
    HANDLE inherited[2] = {in_read, out_write};
    SIZE_T size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    std::vector<unsigned char> attr_buf(size);
    auto* attrs = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attr_buf.data());
    bool ok = InitializeProcThreadAttributeList(attrs, 1, 0, &size) &&
              UpdateProcThreadAttribute(attrs, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited,
                                        sizeof inherited, nullptr, nullptr);
    PROCESS_INFORMATION pi{};
    if (ok) {
        STARTUPINFOEXW si{};
        si.StartupInfo.cb = sizeof si;
        si.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
        si.StartupInfo.hStdInput = in_read;
        si.StartupInfo.hStdOutput = out_write;
        si.StartupInfo.hStdError = nullptr;
        std::wstring command = L"\"" + program.wstring() + L"\"";
        ok = CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, TRUE,
                            CREATE_NO_WINDOW | EXTENDED_STARTUPINFO_PRESENT, nullptr, nullptr,
                            &si.StartupInfo, &pi) != 0;
        DeleteProcThreadAttributeList(attrs);
    }
    close_handle(in_read);
    close_handle(out_write);
    if (!ok) {
        close_handle(in_write);
        close_handle(out_read);
        return false;
    }
    CloseHandle(pi.hThread);
    s.process = pi.hProcess;
    s.to_guardian = in_write;
    s.from_guardian = out_read;
    s.received.clear();
    s.ready = false;
    s.done = false;
    return true;
}

}  // namespace

GuardianLink::GuardianLink(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

GuardianLink::~GuardianLink() {
    close_handle(impl_->to_guardian);
    close_handle(impl_->from_guardian);
    close_handle(impl_->process);
}

std::unique_ptr<GuardianLink> GuardianLink::start(const std::filesystem::path& program) {
    auto impl = std::make_unique<Impl>();
    impl->program = program;
    if (!spawn_guardian(*impl)) return nullptr;
    return std::unique_ptr<GuardianLink>(new GuardianLink(std::move(impl)));
}

bool GuardianLink::send(std::string_view message) {
    Impl& s = *impl_;
    if (!s.to_guardian || s.done || message.size() > MAX_MESSAGE) return false;
    return write_all(s.to_guardian, frame(message));
}

bool GuardianLink::alive() {
    Impl& s = *impl_;
    return s.process && WaitForSingleObject(s.process, 0) == WAIT_TIMEOUT;
}

bool GuardianLink::restart() {
    Impl& s = *impl_;
    if (alive()) return true;
    close_handle(s.to_guardian);
    close_handle(s.from_guardian);
    close_handle(s.process);
    return spawn_guardian(s);
}

bool GuardianLink::wait_ready(std::chrono::milliseconds timeout) {
    Impl& s = *impl_;
    if (s.ready) return true;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (s.received.find(READY) == std::string::npos) {
        if (!read_available(s.from_guardian, s.received)) return false;  // the guardian is gone
        if (s.received.find(READY) != std::string::npos) break;
        if (std::chrono::steady_clock::now() >= deadline || s.received.size() >= 256) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    s.ready = true;
    return true;
}

void GuardianLink::quit_done() {
    Impl& s = *impl_;
    if (s.done || !s.to_guardian) return;
    write_all(s.to_guardian, frame(QUIT_DONE));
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
    const DWORD parent = parent_process_id();
    if (parent == 0) return nullptr;
    impl->parent = OpenProcess(SYNCHRONIZE, FALSE, parent);
    if (!impl->parent) return nullptr;
    return std::unique_ptr<GuardedProcess>(new GuardedProcess(std::move(impl)));
}

void GuardedProcess::ready() { write_all(impl_->answers, READY); }

namespace {

struct PipeReader {
    HANDLE pipe = nullptr;
    const std::function<void(std::string_view)>* on_message = nullptr;
    bool quit_done = false;

    void run() {
        std::string received;
        char buf[16384];
        for (;;) {
            DWORD n = 0;
            if (!ReadFile(pipe, buf, sizeof buf, &n, nullptr) || n == 0) return;
            received.append(buf, n);
            std::size_t at = 0;
            while (received.size() - at >= 4) {
                std::uint32_t length = 0;
                for (int i = 0; i < 4; ++i)
                    length |=
                        std::uint32_t{static_cast<unsigned char>(received[at + static_cast<std::size_t>(i)])}
                        << (8 * i);
                if (length > MAX_MESSAGE) {
                    received.clear();  // not our program speaking: dropped
                    at = 0;
                    break;
                }
                if (received.size() - at - 4 < length) break;
                const std::string_view message(received.data() + at + 4, length);
                if (message == QUIT_DONE) {
                    quit_done = true;
                } else if (*on_message) {
                    (*on_message)(message);
                }
                at += 4 + length;
            }
            received.erase(0, at);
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
    PipeReader reader{impl_->messages, &on_message, false};
    HANDLE thread = CreateThread(nullptr, 0, &PipeReader::thread, &reader, 0, nullptr);
    if (!thread) {
        WaitForSingleObject(impl_->parent, INFINITE);
        std::string received;
        read_available(impl_->messages, received);
        return received.find(frame(QUIT_DONE)) != std::string::npos ? End::QuitDone : End::Died;
    }
    WaitForSingleObject(impl_->parent, INFINITE);
    // What Lumivane wrote before it ended is still in the pipe: the reader takes it, then meets
    // the pipe's end. Should some other process hold the write end, a second is long enough.
    if (WaitForSingleObject(thread, 1000) != WAIT_OBJECT_0) {
        CancelSynchronousIo(thread);
        WaitForSingleObject(thread, INFINITE);
    }
    CloseHandle(thread);
    return reader.quit_done ? End::QuitDone : End::Died;
}

}  // namespace lumivane::platform

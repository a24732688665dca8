/*
 * Carries a request and its answer between a later start of the program and the instance already
 * running, over a named pipe. The server makes the first pipe, then a thread of its own takes one
 * client at a time, reads the request, runs the handler on that same thread and writes the reply.
 * The client derives the same name from its own user and session, and asks again while the server
 * reports that it has no handler yet. Both ends move their bytes through one overlapped helper,
 * which limits its waits by a timeout and, on the server, by the stop event.
 */
#include "platform/win32/instance_pipe.h"

#include "platform/win32/windows_port.h"
#include <sddl.h>

#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/instance_requests.h"
#include "platform/win32/win32_backend.h"

namespace lumivane::platform::win32 {

namespace {

constexpr DWORD PIPE_BUFFER = 64 * 1024;
// A client has this long for each read and write before it is dropped.
constexpr DWORD IO_TIMEOUT_MS = 2000;
// How long a later start waits for the answer: the running instance does the work first.
constexpr DWORD ANSWER_TIMEOUT_MS = 30000;

// The SID of this process's user as text; empty when it cannot be had.
std::wstring user_sid() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return {};
    DWORD size = 0;
    // This call is meant to fail: without a buffer it only reports the size that the second call
    // needs.
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<BYTE> buffer(size ? size : 1);
    std::wstring text;
    if (size && GetTokenInformation(token, TokenUser, buffer.data(), size, &size)) {
        wchar_t* sid = nullptr;
        if (ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &sid)) {
            text = sid;
            LocalFree(sid);
        }
    }
    CloseHandle(token);
    return text;
}

// Overlapped read or write of exactly `size` bytes, given up after `timeout_ms` or when `stop`
// is signalled.
bool transfer(HANDLE pipe, bool write, void* data, DWORD size, DWORD timeout_ms, HANDLE stop) {
    auto* bytes = static_cast<char*>(data);
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!event) return false;
    bool ok = true;
    while (ok && size > 0) {
        OVERLAPPED overlapped{};
        overlapped.hEvent = event;
        ResetEvent(event);
        DWORD done = 0;
        const BOOL started = write ? WriteFile(pipe, bytes, size, &done, &overlapped)
                                   : ReadFile(pipe, bytes, size, &done, &overlapped);
        if (!started && GetLastError() != ERROR_IO_PENDING) {
            ok = false;
            break;
        }
        HANDLE waits[2] = {event, stop};
        // Without a stop event only the first handle is waited on. The I/O event stands first
        // because the lowest signalled index is returned, so a transfer that finished just as stop
        // was set still counts. The timeout starts anew for each partial transfer.
        const DWORD which = WaitForMultipleObjects(stop ? 2 : 1, waits, FALSE, timeout_ms);
        if (which != WAIT_OBJECT_0) {
            CancelIo(pipe);
            // CancelIo only asks for the cancellation. Waiting here keeps the OVERLAPPED and the
            // caller's buffer alive until the system has let go of both.
            GetOverlappedResult(pipe, &overlapped, &done, TRUE);
            ok = false;
            break;
        }
        // An operation that completed at once comes through here too, so the byte count is taken
        // in one place. Zero bytes count as failure, or the loop could turn without progress.
        if (!GetOverlappedResult(pipe, &overlapped, &done, FALSE) || done == 0) {
            ok = false;
            break;
        }
        bytes += done;
        size -= done;
    }
    CloseHandle(event);
    return ok;
}

// Sends the length in the machine's byte order, then the bytes: "abc" goes out as 03 00 00 00 and
// three characters, an empty string as four zero bytes alone.
bool send_sized(HANDLE pipe, const std::string& data, DWORD timeout_ms, HANDLE stop) {
    std::uint32_t size = static_cast<std::uint32_t>(data.size());
    return transfer(pipe, true, &size, sizeof size, timeout_ms, stop) &&
           (data.empty() || transfer(pipe, true, const_cast<char*>(data.data()), size, timeout_ms, stop));
}

}  // namespace

// Server and client both build the name here, which is how they meet. Pipe names are shared by the
// whole machine, unlike the session's mutex, so the session number keeps one user's two sessions
// apart.
std::wstring instance_pipe_name(const std::string& name) {
    const std::wstring sid = user_sid();
    if (sid.empty()) return {};
    DWORD session = 0;
    ProcessIdToSessionId(GetCurrentProcessId(), &session);
    return L"\\\\.\\pipe\\" + widen(name) + L"-" + std::to_wstring(session) + L"-" + sid;
}

// State shared by the owner and the serving thread. The mutex guards only the handler; the other
// fields are set before the thread starts, and after that the owner leaves the name, SID and first
// pipe alone.
struct InstancePipeServer::Impl {
    std::wstring name;
    std::wstring sid;
    HANDLE stop = nullptr;
    HANDLE first = INVALID_HANDLE_VALUE;  // the instance made at start, to be the first
    std::thread thread;
    std::mutex mutex;
    std::function<std::string(const std::string&)> handler;

    // A new instance of the pipe, for the next client; only this user may open it.
    HANDLE make_pipe(bool first_instance) {
        // A protected access list with a single entry: full access for this SID, nothing
        // inherited.
        const std::wstring sddl = L"D:P(A;;GA;;;" + sid + L")";
        PSECURITY_DESCRIPTOR descriptor = nullptr;
        if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &descriptor,
                                                                  nullptr))
            return INVALID_HANDLE_VALUE;
        SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor, FALSE};
        HANDLE pipe = CreateNamedPipeW(
            name.c_str(),
            PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | (first_instance ? FILE_FLAG_FIRST_PIPE_INSTANCE : 0),
            PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS,
            PIPE_UNLIMITED_INSTANCES, PIPE_BUFFER, PIPE_BUFFER, 0, &attributes);
        LocalFree(descriptor);
        return pipe;
    }

    // Serves clients one after another, with a fresh pipe instance for each. The loop ends when
    // stop is signalled during the wait for a client, or when the next instance cannot be made.
    void serve() {
        HANDLE pipe = first;
        first = INVALID_HANDLE_VALUE;
        HANDLE connected = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        while (pipe != INVALID_HANDLE_VALUE && connected) {
            OVERLAPPED overlapped{};
            overlapped.hEvent = connected;
            ResetEvent(connected);
            bool client = ConnectNamedPipe(pipe, &overlapped) != 0;
            if (!client) {
                const DWORD error = GetLastError();
                // The client opened the pipe between its creation and this call. It is already
                // connected and no event will follow, so waiting would be wrong.
                if (error == ERROR_PIPE_CONNECTED) {
                    client = true;
                } else if (error == ERROR_IO_PENDING) {
                    HANDLE waits[2] = {connected, stop};
                    if (WaitForMultipleObjects(2, waits, FALSE, INFINITE) != WAIT_OBJECT_0) {
                        CancelIo(pipe);
                        break;
                    }
                    DWORD ignored = 0;
                    client = GetOverlappedResult(pipe, &overlapped, &ignored, FALSE) != 0;
                }
            }
            if (client) answer(pipe);
            DisconnectNamedPipe(pipe);
            CloseHandle(pipe);
            pipe = make_pipe(false);
        }
        if (pipe != INVALID_HANDLE_VALUE) CloseHandle(pipe);
        if (connected) CloseHandle(connected);
    }

    void answer(HANDLE pipe) {
        std::uint32_t size = 0;
        // The limit is checked before the string is allocated, so a client's length field cannot
        // demand more memory than that.
        if (!transfer(pipe, false, &size, sizeof size, IO_TIMEOUT_MS, stop) || size > MAX_INSTANCE_REQUEST)
            return;
        std::string request(size, '\0');
        if (size && !transfer(pipe, false, request.data(), size, IO_TIMEOUT_MS, stop)) return;
        std::function<std::string(const std::string&)> current;
        {
            std::lock_guard lock(mutex);
            // Copied under the lock but called outside it, so set_handler need not wait for a long
            // request. A call under way can therefore still be running the old handler after
            // set_handler has returned.
            current = handler;
        }
        if (!current) {
            std::uint32_t not_ready = PIPE_NOT_READY;
            transfer(pipe, true, &not_ready, sizeof not_ready, IO_TIMEOUT_MS, stop);
            return;
        }
        std::string reply;
        try {
            reply = current(request);
        } catch (...) {
            // An exception leaving the thread's function would end the process. The client just
            // sees the pipe close without an answer.
            return;
        }
        if (reply.size() > MAX_INSTANCE_ANSWER) return;
        // Disconnecting discards whatever the client has not read yet, so the flush waits until
        // the reply has been taken.
        if (send_sized(pipe, reply, IO_TIMEOUT_MS, stop)) FlushFileBuffers(pipe);
    }
};

InstancePipeServer::InstancePipeServer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

std::unique_ptr<InstancePipeServer> InstancePipeServer::start(const std::string& name) {
    auto impl = std::make_unique<Impl>();
    impl->sid = user_sid();
    impl->name = instance_pipe_name(name);
    if (impl->sid.empty() || impl->name.empty()) return nullptr;
    // Manual reset: once set it stays signalled, so a stop that cuts a transfer short is still
    // seen by the later wait for a client.
    impl->stop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!impl->stop) return nullptr;
    // First, or not at all: a pipe of that name made by anyone else is not ours to answer on.
    impl->first = impl->make_pipe(true);
    if (impl->first == INVALID_HANDLE_VALUE) {
        CloseHandle(impl->stop);
        return nullptr;
    }
    // Moving the unique_ptr leaves the Impl where it is, so this pointer stays good until the
    // destructor has joined the thread.
    Impl* raw = impl.get();
    impl->thread = std::thread([raw] { raw->serve(); });
    return std::unique_ptr<InstancePipeServer>(new InstancePipeServer(std::move(impl)));
}

// The thread is joined before the event is closed because it still waits on it. A handler under
// way is waited for, and the server must not be destroyed from inside its handler, since a thread
// cannot join itself.
InstancePipeServer::~InstancePipeServer() {
    SetEvent(impl_->stop);
    if (impl_->thread.joinable()) impl_->thread.join();
    CloseHandle(impl_->stop);
}

void InstancePipeServer::set_handler(std::function<std::string(const std::string&)> handler) {
    std::lock_guard lock(impl_->mutex);
    // An empty function puts the server back to answering that it is not ready.
    impl_->handler = std::move(handler);
}

}  // namespace lumivane::platform::win32

namespace lumivane::platform {

namespace {

using win32::ANSWER_TIMEOUT_MS;
using win32::transfer;

// One attempt; `busy` when the instance runs but takes no requests yet.
std::optional<std::string> send_once(const std::wstring& name, const std::string& request, bool& busy) {
    HANDLE pipe = INVALID_HANDLE_VALUE;
    // Only a pipe busy with another client is tried again, for about 2 seconds at most (20 waits
    // of up to 100 ms). Any other error, such as no such pipe, ends the loop at once.
    for (int attempt = 0; attempt < 20; ++attempt) {
        pipe = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                           FILE_FLAG_OVERLAPPED | SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr);
        if (pipe != INVALID_HANDLE_VALUE || GetLastError() != ERROR_PIPE_BUSY) break;
        WaitNamedPipeW(name.c_str(), 100);
    }
    if (pipe == INVALID_HANDLE_VALUE) return std::nullopt;
    std::optional<std::string> answer;
    std::uint32_t size = 0;
    if (win32::send_sized(pipe, request, 2000, nullptr) &&
        transfer(pipe, false, &size, sizeof size, ANSWER_TIMEOUT_MS, nullptr)) {
        busy = size == win32::PIPE_NOT_READY;
        if (!busy && size <= MAX_INSTANCE_ANSWER) {
            std::string data(size, '\0');
            // A length of 0 is a real answer, an empty string, and differs from nullopt.
            if (!size || transfer(pipe, false, data.data(), size, 2000, nullptr)) answer = std::move(data);
        }
    }
    CloseHandle(pipe);
    return answer;
}

}  // namespace

std::optional<std::string> send_instance_request(const std::string& name, const std::string& request) {
    if (request.size() > MAX_INSTANCE_REQUEST) return std::nullopt;
    const std::wstring pipe = win32::instance_pipe_name(name);
    if (pipe.empty()) return std::nullopt;
    for (int attempt = 1;; ++attempt) {
        bool busy = false;
        auto answer = send_once(pipe, request, busy);
        // Only the not-ready reply is retried, because then no handler has run; after another
        // failure the request may already have been carried out. The pauses add up to 9.9 seconds
        // (99 of 100 ms).
        if (answer || !busy || attempt == 100) return answer;
        Sleep(100);
    }
}

}  // namespace lumivane::platform

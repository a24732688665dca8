#include "platform/win32/instance_pipe.h"

#include "platform/win32/windows_port.h"
#include <aclapi.h>
#include <sddl.h>

#include <algorithm>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/instance_requests.h"
#include "platform/win32/win32_backend.h"

namespace lumivane::platform::win32 {

namespace {

constexpr DWORD PIPE_BUFFER = 64 * 1024;

// A deadline on the system's tick count, `ms` from now.
ULONGLONG after_ms(int ms) { return GetTickCount64() + static_cast<ULONGLONG>(ms); }
DWORD ms_left(ULONGLONG deadline) {
    const ULONGLONG now = GetTickCount64();
    return now >= deadline ? 0 : static_cast<DWORD>(std::min<ULONGLONG>(deadline - now, 0x7FFFFFFF));
}

// The TOKEN_USER of a token, as its bytes; empty when it cannot be had.
std::vector<BYTE> token_user(HANDLE token) {
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    if (!size) return {};
    std::vector<BYTE> buffer(size);
    if (!GetTokenInformation(token, TokenUser, buffer.data(), size, &size)) return {};
    return buffer;
}

std::vector<BYTE> process_user(HANDLE process) {
    HANDLE token = nullptr;
    if (!OpenProcessToken(process, TOKEN_QUERY, &token)) return {};
    auto user = token_user(token);
    CloseHandle(token);
    return user;
}

PSID sid_of(std::vector<BYTE>& user) { return reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid; }

// This process's user, read once.
PSID our_sid() {
    static std::vector<BYTE> user = process_user(GetCurrentProcess());
    return user.empty() ? nullptr : sid_of(user);
}

// The SID of this process's user as text; empty when it cannot be had.
std::wstring user_sid() {
    PSID sid = our_sid();
    wchar_t* text = nullptr;
    if (!sid || !ConvertSidToStringSidW(sid, &text)) return {};
    std::wstring result = text;
    LocalFree(text);
    return result;
}

// Overlapped read or write of exactly `size` bytes, given up at `deadline` (for the whole
// transfer, however it trickles) or when `stop` is signalled; `timed_out` tells the first from a
// closed or broken pipe.
bool transfer(HANDLE pipe, bool write, void* data, DWORD size, ULONGLONG deadline, HANDLE stop,
              bool* timed_out = nullptr) {
    auto* bytes = static_cast<char*>(data);
    if (timed_out) *timed_out = false;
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
        const DWORD which = WaitForMultipleObjects(stop ? 2 : 1, waits, FALSE, ms_left(deadline));
        if (which != WAIT_OBJECT_0) {
            CancelIo(pipe);
            GetOverlappedResult(pipe, &overlapped, &done, TRUE);
            if (timed_out) *timed_out = which == WAIT_TIMEOUT;
            ok = false;
            break;
        }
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

bool send_sized(HANDLE pipe, const std::string& data, ULONGLONG deadline, HANDLE stop,
                bool* timed_out = nullptr) {
    std::uint32_t size = static_cast<std::uint32_t>(data.size());
    return transfer(pipe, true, &size, sizeof size, deadline, stop, timed_out) &&
           (data.empty() ||
            transfer(pipe, true, const_cast<char*>(data.data()), size, deadline, stop, timed_out));
}

// Waits, at most until `deadline`, for the client to hang up after taking the answer: a
// disconnect throws away what it has not read yet. A client that does not read is not waited for
// any longer (FlushFileBuffers would wait for it without end).
void wait_for_hang_up(HANDLE pipe, ULONGLONG deadline, HANDLE stop) {
    char extra = 0;
    // Ends on the hang-up (a broken pipe), on a byte more, on the deadline or on `stop`.
    transfer(pipe, false, &extra, 1, deadline, stop);
}

// Whether the client has closed its end: a sender that gave up waiting (the instance was
// suspended, say) no longer wants its request carried out.
bool client_gone(HANDLE pipe) {
    DWORD available = 0;
    return !PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr);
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

PipeIdentity pipe_server_user(void* pipe) {
    ULONG pid = 0;
    PSID ours = our_sid();
    if (!ours || !GetNamedPipeServerProcessId(static_cast<HANDLE>(pipe), &pid)) return PipeIdentity::Unknown;
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    if (!process) return PipeIdentity::Unknown;
    auto user = process_user(process);
    CloseHandle(process);
    if (user.empty()) return PipeIdentity::Unknown;
    return EqualSid(sid_of(user), ours) ? PipeIdentity::Ours : PipeIdentity::Other;
}

PipeIdentity pipe_owner(void* pipe) {
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    PSID ours = our_sid();
    if (!ours || GetSecurityInfo(static_cast<HANDLE>(pipe), SE_KERNEL_OBJECT, OWNER_SECURITY_INFORMATION,
                                 &owner, nullptr, nullptr, nullptr, &descriptor) != ERROR_SUCCESS)
        return PipeIdentity::Unknown;
    const PipeIdentity identity = !owner                  ? PipeIdentity::Unknown
                                  : EqualSid(owner, ours) ? PipeIdentity::Ours
                                                          : PipeIdentity::Other;
    LocalFree(descriptor);
    return identity;
}

struct InstancePipeServer::Impl {
    std::wstring name;
    std::wstring sid;
    HANDLE stop = nullptr;
    std::vector<HANDLE> pipes;  // every instance, made at start, used again after each client
    std::vector<std::thread> threads;
    std::mutex mutex;
    std::function<std::string(const std::string&)> handler;

    // An instance of the pipe, owned by this user, whom alone it lets in (an elevated instance's
    // objects would otherwise be owned by the Administrators group).
    HANDLE make_pipe(bool first_instance) {
        const std::wstring sddl = L"O:" + sid + L"D:P(A;;GA;;;" + sid + L")";
        PSECURITY_DESCRIPTOR descriptor = nullptr;
        if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &descriptor,
                                                                  nullptr))
            return INVALID_HANDLE_VALUE;
        SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor, FALSE};
        HANDLE pipe = CreateNamedPipeW(
            name.c_str(),
            PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | (first_instance ? FILE_FLAG_FIRST_PIPE_INSTANCE : 0),
            PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, PIPE_INSTANCES,
            PIPE_BUFFER, PIPE_BUFFER, 0, &attributes);
        LocalFree(descriptor);
        return pipe;
    }

    // One instance's life: a client, its answer, the next client, until `stop`.
    void serve(HANDLE pipe) {
        HANDLE connected = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        while (connected && WaitForSingleObject(stop, 0) != WAIT_OBJECT_0) {
            OVERLAPPED overlapped{};
            overlapped.hEvent = connected;
            ResetEvent(connected);
            bool client = ConnectNamedPipe(pipe, &overlapped) != 0;
            if (!client) {
                const DWORD error = GetLastError();
                if (error == ERROR_PIPE_CONNECTED) {
                    client = true;
                } else if (error == ERROR_IO_PENDING) {
                    HANDLE waits[2] = {connected, stop};
                    DWORD ignored = 0;
                    if (WaitForMultipleObjects(2, waits, FALSE, INFINITE) != WAIT_OBJECT_0) {
                        CancelIo(pipe);
                        GetOverlappedResult(pipe, &overlapped, &ignored, TRUE);
                        break;
                    }
                    client = GetOverlappedResult(pipe, &overlapped, &ignored, FALSE) != 0;
                } else if (error != ERROR_NO_DATA) {
                    // ERROR_NO_DATA: a client came and went before this call; anything else
                    // would repeat at once.
                    break;
                }
            }
            if (client) answer(pipe);
            DisconnectNamedPipe(pipe);
        }
        if (connected) CloseHandle(connected);
    }

    void answer(HANDLE pipe) {
        // The whole request in this time, however it trickles in; then the answer in as long.
        const ULONGLONG deadline = after_ms(INSTANCE_CLIENT_TIMEOUT_MS);
        std::uint32_t size = 0;
        if (!transfer(pipe, false, &size, sizeof size, deadline, stop) || size > MAX_INSTANCE_REQUEST) return;
        std::string request(size, '\0');
        if (size && !transfer(pipe, false, request.data(), size, deadline, stop)) return;
        if (client_gone(pipe)) return;
        std::function<std::string(const std::string&)> current;
        {
            std::lock_guard lock(mutex);
            current = handler;
        }
        if (!current) {
            std::uint32_t not_ready = PIPE_NOT_READY;
            const ULONGLONG answer_by = after_ms(INSTANCE_CLIENT_TIMEOUT_MS);
            if (transfer(pipe, true, &not_ready, sizeof not_ready, answer_by, stop))
                wait_for_hang_up(pipe, answer_by, stop);
            return;
        }
        std::string reply;
        try {
            reply = current(request);
        } catch (...) {
            return;
        }
        if (reply.size() > MAX_INSTANCE_ANSWER) return;
        const ULONGLONG answer_by = after_ms(INSTANCE_CLIENT_TIMEOUT_MS);
        if (send_sized(pipe, reply, answer_by, stop)) wait_for_hang_up(pipe, answer_by, stop);
    }
};

InstancePipeServer::InstancePipeServer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

std::unique_ptr<InstancePipeServer> InstancePipeServer::start(const std::string& name) {
    auto impl = std::make_unique<Impl>();
    impl->sid = user_sid();
    impl->name = instance_pipe_name(name);
    if (impl->sid.empty() || impl->name.empty()) return nullptr;
    impl->stop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!impl->stop) return nullptr;
    // First, or not at all: a pipe of that name made by anyone else is not ours to answer on.
    // The other instances come after it, under its security descriptor.
    for (int i = 0; i < PIPE_INSTANCES; ++i) {
        HANDLE pipe = impl->make_pipe(i == 0);
        if (pipe == INVALID_HANDLE_VALUE) break;
        impl->pipes.push_back(pipe);
    }
    if (impl->pipes.empty()) {
        CloseHandle(impl->stop);
        return nullptr;
    }
    Impl* raw = impl.get();
    for (HANDLE pipe : impl->pipes) impl->threads.emplace_back([raw, pipe] { raw->serve(pipe); });
    return std::unique_ptr<InstancePipeServer>(new InstancePipeServer(std::move(impl)));
}

InstancePipeServer::~InstancePipeServer() {
    // Every wait of the threads ends on this event; none waits for a client.
    SetEvent(impl_->stop);
    for (auto& thread : impl_->threads) thread.join();
    for (HANDLE pipe : impl_->pipes) CloseHandle(pipe);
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

using win32::after_ms;
using win32::transfer;

// How long a sender waits for one of the instance's connections to come free: longer than one
// client may keep one (its request, the instance's answer, taking it).
constexpr int BUSY_WAIT_MS = INSTANCE_ANSWER_TIMEOUT_MS + INSTANCE_CLIENT_TIMEOUT_MS;

// A connection to the pipe: the handle, or what stood in the way.
struct Connection {
    HANDLE pipe = INVALID_HANDLE_VALUE;
    RequestResult failure = RequestResult::Nobody;
};

Connection connect_pipe(const std::wstring& name) {
    const ULONGLONG give_up = after_ms(BUSY_WAIT_MS);
    for (;;) {
        HANDLE pipe =
            CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                        FILE_FLAG_OVERLAPPED | SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr);
        if (pipe != INVALID_HANDLE_VALUE) return Connection{pipe, RequestResult::Answered};
        // No such pipe (none runs, or it is ending), or not one this user may open: nobody of ours.
        if (GetLastError() != ERROR_PIPE_BUSY) return Connection{};
        // Every instance is serving a client; each is bounded, so one comes free.
        const DWORD left = win32::ms_left(give_up);
        if (left == 0) return Connection{INVALID_HANDLE_VALUE, RequestResult::Busy};
        WaitNamedPipeW(name.c_str(), std::min<DWORD>(left, 500));
    }
}

// One attempt; `not_ready` when the instance runs but takes no requests yet.
RequestOutcome send_once(const std::wstring& name, const std::string& request, bool& not_ready) {
    const RequestOutcome nobody{RequestResult::Nobody, {}};
    const RequestOutcome no_answer{RequestResult::NoAnswer, {}};
    const Connection connection = connect_pipe(name);
    HANDLE pipe = connection.pipe;
    if (pipe == INVALID_HANDLE_VALUE) return RequestOutcome{connection.failure, {}};
    // A pipe of that name made by another account is nobody of ours: nothing goes to it and no
    // answer from it counts.
    if (!win32::trust_pipe_server(win32::pipe_server_user(pipe), win32::pipe_owner(pipe))) {
        CloseHandle(pipe);
        return nobody;
    }
    RequestOutcome outcome = nobody;
    bool timed_out = false;
    std::uint32_t size = 0;
    if (!win32::send_sized(pipe, request, after_ms(INSTANCE_CLIENT_TIMEOUT_MS), nullptr, &timed_out) ||
        !transfer(pipe, false, &size, sizeof size, after_ms(INSTANCE_ANSWER_TIMEOUT_MS), nullptr,
                  &timed_out)) {
        outcome = timed_out ? no_answer : nobody;
    } else if (size == win32::PIPE_NOT_READY) {
        not_ready = true;
        outcome = no_answer;
    } else if (size > MAX_INSTANCE_ANSWER) {
        outcome = no_answer;
    } else {
        std::string data(size, '\0');
        if (!size || transfer(pipe, false, data.data(), size, after_ms(INSTANCE_CLIENT_TIMEOUT_MS), nullptr,
                              &timed_out)) {
            outcome = RequestOutcome{RequestResult::Answered, std::move(data)};
        } else {
            outcome = timed_out ? no_answer : nobody;
        }
    }
    CloseHandle(pipe);
    return outcome;
}

}  // namespace

RequestOutcome send_instance_request(const std::string& name, const std::string& request) {
    if (request.size() > MAX_INSTANCE_REQUEST) return RequestOutcome{RequestResult::Nobody, {}};
    const std::wstring pipe = win32::instance_pipe_name(name);
    if (pipe.empty()) return RequestOutcome{RequestResult::Nobody, {}};
    for (int attempt = 1;; ++attempt) {
        bool not_ready = false;
        auto outcome = send_once(pipe, request, not_ready);
        if (!not_ready || attempt == 100) return outcome;
        Sleep(100);
    }
}

}  // namespace lumivane::platform

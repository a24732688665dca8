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

// A deadline on the system's tick count, `ms` from now.
ULONGLONG after_ms(int ms) { return GetTickCount64() + static_cast<ULONGLONG>(ms); }

// The SID of this process's user as text; empty when it cannot be had.
std::wstring user_sid() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return {};
    DWORD size = 0;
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
        const ULONGLONG now = GetTickCount64();
        const DWORD left = now >= deadline ? 0 : static_cast<DWORD>(deadline - now);
        HANDLE waits[2] = {event, stop};
        const DWORD which = WaitForMultipleObjects(stop ? 2 : 1, waits, FALSE, left);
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

bool send_sized(HANDLE pipe, const std::string& data, ULONGLONG deadline, HANDLE stop, bool* timed_out = nullptr) {
    std::uint32_t size = static_cast<std::uint32_t>(data.size());
    return transfer(pipe, true, &size, sizeof size, deadline, stop, timed_out) &&
           (data.empty() ||
            transfer(pipe, true, const_cast<char*>(data.data()), size, deadline, stop, timed_out));
}

// Whether the client has closed its end: a sender that gave up waiting (the instance was
// suspended, say) no longer wants its request carried out.
bool client_gone(HANDLE pipe) {
    DWORD available = 0;
    return !PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr);
}

}  // namespace

std::wstring instance_pipe_name(const std::string& name) {
    const std::wstring sid = user_sid();
    if (sid.empty()) return {};
    DWORD session = 0;
    ProcessIdToSessionId(GetCurrentProcessId(), &session);
    return L"\\\\.\\pipe\\" + widen(name) + L"-" + std::to_wstring(session) + L"-" + sid;
}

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
            transfer(pipe, true, &not_ready, sizeof not_ready, after_ms(INSTANCE_CLIENT_TIMEOUT_MS), stop);
            return;
        }
        std::string reply;
        try {
            reply = current(request);
        } catch (...) {
            return;
        }
        if (reply.size() > MAX_INSTANCE_ANSWER) return;
        if (send_sized(pipe, reply, after_ms(INSTANCE_CLIENT_TIMEOUT_MS), stop)) FlushFileBuffers(pipe);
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
    impl->first = impl->make_pipe(true);
    if (impl->first == INVALID_HANDLE_VALUE) {
        CloseHandle(impl->stop);
        return nullptr;
    }
    Impl* raw = impl.get();
    impl->thread = std::thread([raw] { raw->serve(); });
    return std::unique_ptr<InstancePipeServer>(new InstancePipeServer(std::move(impl)));
}

InstancePipeServer::~InstancePipeServer() {
    SetEvent(impl_->stop);
    if (impl_->thread.joinable()) impl_->thread.join();
    CloseHandle(impl_->stop);
}

void InstancePipeServer::set_handler(std::function<std::string(const std::string&)> handler) {
    std::lock_guard lock(impl_->mutex);
    impl_->handler = std::move(handler);
}

}  // namespace lumivane::platform::win32

namespace lumivane::platform {

namespace {

using win32::after_ms;
using win32::transfer;

// One attempt; `busy` when the instance runs but takes no requests yet.
RequestOutcome send_once(const std::wstring& name, const std::string& request, bool& busy) {
    const RequestOutcome nobody{RequestResult::Nobody, {}};
    const RequestOutcome no_answer{RequestResult::NoAnswer, {}};
    HANDLE pipe = INVALID_HANDLE_VALUE;
    DWORD error = ERROR_FILE_NOT_FOUND;
    for (int attempt = 0; attempt < 20; ++attempt) {
        pipe = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                           FILE_FLAG_OVERLAPPED | SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr);
        if (pipe != INVALID_HANDLE_VALUE) break;
        error = GetLastError();
        if (error != ERROR_PIPE_BUSY) break;
        WaitNamedPipeW(name.c_str(), 100);
    }
    // Every instance of the pipe still busy: the server is not taking clients.
    if (pipe == INVALID_HANDLE_VALUE) return error == ERROR_PIPE_BUSY ? no_answer : nobody;
    RequestOutcome outcome = nobody;
    bool timed_out = false;
    std::uint32_t size = 0;
    if (!win32::send_sized(pipe, request, after_ms(INSTANCE_CLIENT_TIMEOUT_MS), nullptr, &timed_out) ||
        !transfer(pipe, false, &size, sizeof size, after_ms(INSTANCE_ANSWER_TIMEOUT_MS), nullptr, &timed_out)) {
        outcome = timed_out ? no_answer : nobody;
    } else if (size == win32::PIPE_NOT_READY) {
        busy = true;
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
        bool busy = false;
        auto outcome = send_once(pipe, request, busy);
        if (!busy || attempt == 100) return outcome;
        Sleep(100);
    }
}

}  // namespace lumivane::platform

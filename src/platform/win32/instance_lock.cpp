// The single-instance lock: a named mutex in the session's namespace, so one instance per
// logged-on user. Whoever creates it first holds it; a second CreateMutexW opens the same
// object and says so through ERROR_ALREADY_EXISTS.
//
// The configuration folder's lock: a file in that folder, opened with no sharing at all. The
// file system refuses every other open of it (ERROR_SHARING_VIOLATION) for as long as the handle
// lives, in any process, any session and any user's, and also over a network share; the system
// closes the handle when the process ends however it ends. Not the folder itself: Explorer and
// other programs keep folder handles open (to list it, to watch it), which would make an open
// without sharing fail as if another instance held it, and would lock them out while we run. Not
// a mutex named after the path: one folder has many paths (short names, links, drive letters
// and UNC names), and a name outside the session's namespace needs a privilege players lack.

#include "platform/win32/windows_port.h"

#include <string>
#include <utility>

#include "platform/instance_requests.h"
#include "platform/win32/instance_pipe.h"
#include "platform/win32/win32_backend.h"

namespace lumivane::platform::win32 {
namespace {

// The lock file's name in the configuration folder; it stays there between runs.
constexpr const wchar_t* FOLDER_LOCK_FILE = L"lumivane.lock";

class HandleLock final : public InstanceLock {
public:
    explicit HandleLock(HANDLE handle, std::unique_ptr<InstancePipeServer> pipe = nullptr)
        : handle_(handle), pipe_(std::move(pipe)) {}
    ~HandleLock() override {
        pipe_.reset();
        CloseHandle(handle_);
    }
    HandleLock(const HandleLock&) = delete;
    HandleLock& operator=(const HandleLock&) = delete;

    // A second instance finds this one by its window title.
    void set_activation_handler(std::function<void()>) override {}
    // Later starts' commands come over the pipe, when it could be made.
    void set_request_handler(std::function<std::string(const std::string&)> handler) override {
        if (pipe_) pipe_->set_handler(std::move(handler));
    }

private:
    HANDLE handle_;
    std::unique_ptr<InstancePipeServer> pipe_;
};

LockAttempt unavailable(std::string reason) {
    return LockAttempt{nullptr, LockResult::Unavailable, std::move(reason)};
}
LockAttempt held_elsewhere() { return LockAttempt{nullptr, LockResult::HeldElsewhere, {}}; }
LockAttempt acquired(HANDLE handle) {
    return LockAttempt{std::make_unique<HandleLock>(handle), LockResult::Acquired, {}};
}

}  // namespace

std::string system_message(unsigned long error) {
    wchar_t* text = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
        error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string message = length ? narrow(text, length) : std::string();
    if (text) LocalFree(text);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == ' ' ||
                                message.back() == '.')) {
        message.pop_back();
    }
    const std::string code = "error " + std::to_string(error);
    return message.empty() ? code : message + " (" + code + ")";
}

LockAttempt acquire_instance_lock(const std::string& name) {
    const std::wstring wide = widen(name);
    // No security attributes (the handle is not inherited), not owned: existence is the lock.
    HANDLE handle = CreateMutexW(nullptr, FALSE, wide.c_str());
    if (!handle) {
        const DWORD error = GetLastError();
        // The mutex exists but was made by a process we may not open (elevated, say): taken.
        if (error == ERROR_ACCESS_DENIED) return held_elsewhere();
        return unavailable(system_message(error));
    }
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
        CloseHandle(handle);
        return held_elsewhere();
    }
    return LockAttempt{
        std::make_unique<HandleLock>(handle, InstancePipeServer::start(name)), LockResult::Acquired, {}};
}

LockAttempt lock_config_folder(const std::filesystem::path& folder) {
    const std::wstring path = (folder / FOLDER_LOCK_FILE).wstring();
    // A virus scanner may look at a file just made for a moment: a refusal is tried again
    // briefly before it counts as another instance.
    constexpr int TRIES = 5;
    for (int attempt = 1;; ++attempt) {
        HANDLE handle = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                                    FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED, nullptr);
        if (handle != INVALID_HANDLE_VALUE) return acquired(handle);
        const DWORD error = GetLastError();
        if (error != ERROR_SHARING_VIOLATION && error != ERROR_LOCK_VIOLATION) {
            return unavailable(narrow(path) + ": " + system_message(error));
        }
        if (attempt == TRIES) return held_elsewhere();
        Sleep(20);
    }
}

}  // namespace lumivane::platform::win32

namespace lumivane::platform {

bool instance_running(const std::string& name, const std::filesystem::path& config_folder) {
    // Opening the mutex takes nothing: it only tells that it exists (or exists out of reach).
    if (HANDLE mutex = OpenMutexW(SYNCHRONIZE, FALSE, win32::widen(name).c_str())) {
        CloseHandle(mutex);
        return true;
    }
    if (GetLastError() == ERROR_ACCESS_DENIED) return true;
    // An open that shares everything fails only while the holder keeps the file unshared; for the
    // moment it is open, a start that takes the lock tries again (lock_config_folder).
    const std::wstring path = (config_folder / win32::FOLDER_LOCK_FILE).wstring();
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
        CloseHandle(file);
        return false;
    }
    return GetLastError() == ERROR_SHARING_VIOLATION;
}

}  // namespace lumivane::platform

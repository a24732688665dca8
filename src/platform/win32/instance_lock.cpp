// The single-instance lock: a named mutex in the session's namespace, so one instance per
// logged-on user. Whoever creates it first holds it; a second CreateMutexW opens the same
// object and says so through ERROR_ALREADY_EXISTS.

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include "platform/win32/win32_backend.h"

namespace lumivane::platform::win32 {
namespace {

class NamedMutex final : public InstanceLock {
public:
    explicit NamedMutex(HANDLE handle) : handle_(handle) {}
    ~NamedMutex() override { CloseHandle(handle_); }
    NamedMutex(const NamedMutex&) = delete;
    NamedMutex& operator=(const NamedMutex&) = delete;

    // A second instance finds this one by its window title; there is no channel to listen on.
    void set_activation_handler(std::function<void()>) override {}

private:
    HANDLE handle_;
};

}  // namespace

std::unique_ptr<InstanceLock> acquire_instance_lock(const std::string& name) {
    const std::wstring wide = widen(name);
    // No security attributes (the handle is not inherited), not owned: existence is the lock.
    HANDLE handle = CreateMutexW(nullptr, FALSE, wide.c_str());
    if (!handle) return nullptr;
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
        CloseHandle(handle);
        return nullptr;
    }
    return std::make_unique<NamedMutex>(handle);
}

}  // namespace lumivane::platform::win32

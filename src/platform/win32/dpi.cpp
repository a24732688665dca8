// DPI awareness, declared before any window exists. The newer calls are looked up at run time:
// the program starts on systems that lack them and falls back to the older ones there.

#include "platform/win32/windows_port.h"

#include "platform/win32/win32_backend.h"

namespace lumivane::platform::win32 {
namespace {

// Values of the system's DPI calls, for systems whose headers may predate them.
const HANDLE PER_MONITOR_AWARE_V2 = reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(-4));
constexpr int PROCESS_SYSTEM_DPI_AWARE_VALUE = 1;

template <class Fn>
Fn lookup(const wchar_t* module, const char* name) {
    HMODULE m = GetModuleHandleW(module);
    if (!m) m = LoadLibraryW(module);
    if (!m) return nullptr;
    return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(m, name)));
}

}  // namespace

void set_dpi_aware() {
    // Windows 10 1703 and later: per-monitor awareness, version 2 (the system scales the
    // non-client parts and dialogs per monitor).
    using SetContextFn = BOOL(WINAPI*)(HANDLE);
    if (auto fn = lookup<SetContextFn>(L"user32.dll", "SetProcessDpiAwarenessContext")) {
        fn(PER_MONITOR_AWARE_V2);
        return;
    }
    // Windows 8.1: the shell scaling service, system-wide awareness.
    using SetAwarenessFn = HRESULT(WINAPI*)(int);
    if (auto fn = lookup<SetAwarenessFn>(L"shcore.dll", "SetProcessDpiAwareness")) {
        fn(PROCESS_SYSTEM_DPI_AWARE_VALUE);
        return;
    }
    // Vista and later.
    using SetAwareFn = BOOL(WINAPI*)();
    if (auto fn = lookup<SetAwareFn>(L"user32.dll", "SetProcessDPIAware")) fn();
    // Results are not looked at: an error from one call does not lead to the next.
}

}  // namespace lumivane::platform::win32

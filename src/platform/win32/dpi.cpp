// DPI awareness. The program's manifest declares it (PerMonitorV2 from Windows 10 1703 on,
// per-monitor v1 on Windows 8.1 to 10 1607, system-wide on 7), and a process whose awareness is
// set there cannot change it: the calls below then fail with "access denied" and change nothing.
// They count only for a copy run without the manifest (a test program), where they ask for the
// same as the manifest, newest call first.

#include "platform/win32/windows_port.h"

#include "platform/win32/win32_backend.h"

namespace lumivane::platform::win32 {
namespace {

// Values of the system's DPI calls, for systems whose headers may predate them.
const HANDLE PER_MONITOR_AWARE_V2 = reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(-4));
constexpr int PROCESS_PER_MONITOR_DPI_AWARE_VALUE = 2;
constexpr HRESULT ACCESS_DENIED_RESULT = static_cast<HRESULT>(0x80070005);  // E_ACCESSDENIED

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
    // non-client parts and dialogs per monitor). 1607 knows the call but not the value.
    using SetContextFn = BOOL(WINAPI*)(HANDLE);
    if (auto fn = lookup<SetContextFn>(L"user32.dll", "SetProcessDpiAwarenessContext")) {
        if (fn(PER_MONITOR_AWARE_V2) || GetLastError() == ERROR_ACCESS_DENIED) return;
    }
    // Windows 8.1 to 10 1607: per-monitor awareness (version 1), as the manifest gives there.
    using SetAwarenessFn = HRESULT(WINAPI*)(int);
    if (auto fn = lookup<SetAwarenessFn>(L"shcore.dll", "SetProcessDpiAwareness")) {
        const HRESULT result = fn(PROCESS_PER_MONITOR_DPI_AWARE_VALUE);
        if (SUCCEEDED(result) || result == ACCESS_DENIED_RESULT) return;
    }
    // Vista and 7: system-wide awareness.
    using SetAwareFn = BOOL(WINAPI*)();
    if (auto fn = lookup<SetAwareFn>(L"user32.dll", "SetProcessDPIAware")) fn();
}

}  // namespace lumivane::platform::win32

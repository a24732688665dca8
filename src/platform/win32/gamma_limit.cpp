// The system's limit on gamma ramps: the ICM key's GdiIcmGammaRange, read here and written by
// the program's own elevated run (ShellExecuteExW with the "runas" verb, the elevation prompt).

#include "platform/win32/windows_port.h"
#include <objbase.h>
#include <shellapi.h>

#include "platform/console.h"
#include "platform/gamma_limit.h"
#include "platform/platform.h"
#include "platform/win32/win32_backend.h"

namespace lumivane::platform {
namespace win32 {
namespace {

constexpr wchar_t ICM_KEY[] = L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\ICM";
constexpr wchar_t GAMMA_RANGE_VALUE[] = L"GdiIcmGammaRange";
// The value that lets every ramp through.
constexpr DWORD GAMMA_RANGE_LIFTED = 256;
// The elevated run writes one value; a run that takes longer than this is stuck.
constexpr DWORD ELEVATED_RUN_MS = 30000;

}  // namespace

GammaLimit gamma_limit_state() {
    HKEY key = nullptr;
    // The 64-bit view, where the system reads the value, whatever this build is.
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, ICM_KEY, 0, KEY_QUERY_VALUE | KEY_WOW64_64KEY, &key) !=
        ERROR_SUCCESS)
        return GammaLimit::Standing;
    DWORD type = 0;
    DWORD value = 0;
    DWORD size = sizeof value;
    const LSTATUS read =
        RegQueryValueExW(key, GAMMA_RANGE_VALUE, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
    RegCloseKey(key);
    const bool lifted = read == ERROR_SUCCESS && type == REG_DWORD && value >= GAMMA_RANGE_LIFTED;
    return lifted ? GammaLimit::Lifted : GammaLimit::Standing;
}

GammaLimitLift lift_gamma_limit(const std::filesystem::path& program_path) {
    // Called on a thread of its own, which the shell's verbs want in a single-threaded apartment.
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    struct ComApartment {
        HRESULT result;
        ~ComApartment() {
            if (SUCCEEDED(result)) CoUninitialize();
        }
    } apartment{com};
    const std::wstring program = program_path.wstring();
    const std::wstring option = widen(LIFT_GAMMA_LIMIT_OPTION);
    SHELLEXECUTEINFOW run{};
    run.cbSize = sizeof run;
    run.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
    // The elevation prompt belongs to the window the user just answered, in front now (this
    // thread has no active window of its own).
    run.hwnd = GetForegroundWindow();
    run.lpVerb = L"runas";
    run.lpFile = program.c_str();
    run.lpParameters = option.c_str();
    run.nShow = SW_HIDE;
    if (!ShellExecuteExW(&run)) {
        const DWORD error = GetLastError();
        if (error == ERROR_CANCELLED) return {GammaLimitLift::Outcome::Cancelled, {}};
        return {GammaLimitLift::Outcome::Failed, system_message(error)};
    }
    DWORD status = ERROR_SUCCESS;
    if (run.hProcess) {
        const DWORD waited = WaitForSingleObject(run.hProcess, ELEVATED_RUN_MS);
        if (waited != WAIT_OBJECT_0 || !GetExitCodeProcess(run.hProcess, &status)) status = ERROR_TIMEOUT;
        CloseHandle(run.hProcess);
    }
    if (status != ERROR_SUCCESS) return {GammaLimitLift::Outcome::Failed, system_message(status)};
    // Taken as done only once the value reads back.
    if (gamma_limit_state() != GammaLimit::Lifted)
        return {GammaLimitLift::Outcome::Failed, "注册表中没有这个值"};
    return {GammaLimitLift::Outcome::Lifted, {}};
}

}  // namespace win32

int write_gamma_limit_lift() {
    HKEY key = nullptr;
    LSTATUS status = RegCreateKeyExW(HKEY_LOCAL_MACHINE, win32::ICM_KEY, 0, nullptr, REG_OPTION_NON_VOLATILE,
                                     KEY_SET_VALUE | KEY_WOW64_64KEY, nullptr, &key, nullptr);
    if (status == ERROR_SUCCESS) {
        const DWORD value = win32::GAMMA_RANGE_LIFTED;
        status = RegSetValueExW(key, win32::GAMMA_RANGE_VALUE, 0, REG_DWORD,
                                reinterpret_cast<const BYTE*>(&value), sizeof value);
        RegCloseKey(key);
    }
    if (status != ERROR_SUCCESS)
        write_stderr("lumivane: 无法写入 GdiIcmGammaRange：" +
                     win32::system_message(static_cast<DWORD>(status)) + "\n");
    return static_cast<int>(status);
}

}  // namespace lumivane::platform

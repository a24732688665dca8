// Starting with the session: the value "Lumivane" of this user's Run key. Removing it removes that
// value alone. The value is a REG_SZ, never a REG_EXPAND_SZ: the session runs a REG_SZ as written,
// so a folder whose name holds "%" (C:\Games\100%OS%\) is not taken for a variable. A value of
// another type is not ours and is written anew.
//
// Task Manager's Startup page turns an entry off without touching it: it writes a value of the same
// name under Explorer\StartupApproved\Run whose first byte is odd. That key is not documented;
// an entry turned off there counts as off, and turning autostart on removes the mark.

#include "platform/win32/windows_port.h"

#include "platform/autostart.h"
#include "platform/win32/win32_backend.h"

namespace lumivane::platform {

namespace {

constexpr const wchar_t* RUN_KEY = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr const wchar_t* VALUE_NAME = L"Lumivane";
constexpr const wchar_t* APPROVED_KEY =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run";

// An argument as the C runtime's command-line parser reads it back.
std::wstring quoted(const std::wstring& argument) {
    if (!argument.empty() && argument.find_first_of(L" \t\"") == std::wstring::npos) return argument;
    std::wstring out = L"\"";
    std::size_t backslashes = 0;
    for (const wchar_t ch : argument) {
        if (ch == L'\\') {
            ++backslashes;
            continue;
        }
        // Backslashes before a quote are doubled, and the quote escaped.
        out.append(ch == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        out.push_back(ch);
    }
    out.append(backslashes * 2, L'\\');
    out.push_back(L'"');
    return out;
}

// The Run value that starts program with arguments.
std::wstring run_command(const std::filesystem::path& program, const std::vector<std::string>& arguments) {
    // The program's path always in quotes: a path with blanks would otherwise start another program.
    std::wstring command = L"\"" + program.wstring() + L"\"";
    for (const auto& argument : arguments) command += L" " + quoted(win32::widen(argument));
    return command;
}

// Whether Task Manager turned our entry off.
bool turned_off_in_task_manager() {
    BYTE mark[16] = {};
    DWORD size = sizeof mark;
    const LSTATUS status =
        RegGetValueW(HKEY_CURRENT_USER, APPROVED_KEY, VALUE_NAME, RRF_RT_REG_BINARY, nullptr, mark, &size);
    return win32::startup_approved_turned_off(status == ERROR_SUCCESS || status == ERROR_MORE_DATA,
                                              status == ERROR_SUCCESS ? size : 0, mark[0]);
}

// Removes Task Manager's mark of our entry, if there is one.
std::optional<std::string> remove_task_manager_mark() {
    HKEY key = nullptr;
    LSTATUS status = RegOpenKeyExW(HKEY_CURRENT_USER, APPROVED_KEY, 0, KEY_SET_VALUE, &key);
    if (status == ERROR_FILE_NOT_FOUND) return std::nullopt;
    if (status != ERROR_SUCCESS) return win32::system_message(static_cast<unsigned long>(status));
    status = RegDeleteValueW(key, VALUE_NAME);
    RegCloseKey(key);
    if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND)
        return win32::system_message(static_cast<unsigned long>(status));
    return std::nullopt;
}

}  // namespace

namespace win32 {

bool startup_approved_turned_off(bool present, unsigned long size, unsigned char first_byte) {
    // No mark, or one too short to say anything: the entry is on, as Task Manager shows it then.
    if (!present || size == 0) return false;
    return (first_byte & 1) != 0;
}

}  // namespace win32

bool autostart_enabled(const std::filesystem::path& program, const std::vector<std::string>& arguments) {
    DWORD type = 0;
    DWORD size = 0;
    LSTATUS status = RegGetValueW(HKEY_CURRENT_USER, RUN_KEY, VALUE_NAME, RRF_RT_REG_SZ | RRF_NOEXPAND, &type,
                                  nullptr, &size);
    if (status != ERROR_SUCCESS || size < sizeof(wchar_t)) return false;
    std::wstring value(size / sizeof(wchar_t), L'\0');
    status = RegGetValueW(HKEY_CURRENT_USER, RUN_KEY, VALUE_NAME, RRF_RT_REG_SZ | RRF_NOEXPAND, &type,
                          value.data(), &size);
    if (status != ERROR_SUCCESS) return false;
    value.resize(wcsnlen(value.c_str(), value.size()));
    // Only a value that runs this program, and a program that is there to run.
    const DWORD attributes = GetFileAttributesW(program.c_str());
    return value == run_command(program, arguments) && attributes != INVALID_FILE_ATTRIBUTES &&
           !(attributes & FILE_ATTRIBUTE_DIRECTORY) && !turned_off_in_task_manager();
}

std::optional<std::string> enable_autostart(const std::filesystem::path& program,
                                            const std::vector<std::string>& arguments) {
    const std::wstring command = run_command(program, arguments);
    HKEY key = nullptr;
    LSTATUS status =
        RegCreateKeyExW(HKEY_CURRENT_USER, RUN_KEY, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr);
    if (status != ERROR_SUCCESS) return win32::system_message(static_cast<unsigned long>(status));
    status = RegSetValueExW(key, VALUE_NAME, 0, REG_SZ, reinterpret_cast<const BYTE*>(command.c_str()),
                            static_cast<DWORD>((command.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
    if (status != ERROR_SUCCESS) return win32::system_message(static_cast<unsigned long>(status));
    // The user asked for it: an entry Task Manager turned off is turned on again.
    return remove_task_manager_mark();
}

std::optional<std::string> disable_autostart() {
    HKEY key = nullptr;
    LSTATUS status = RegOpenKeyExW(HKEY_CURRENT_USER, RUN_KEY, 0, KEY_SET_VALUE, &key);
    if (status == ERROR_FILE_NOT_FOUND) return std::nullopt;
    if (status != ERROR_SUCCESS) return win32::system_message(static_cast<unsigned long>(status));
    status = RegDeleteValueW(key, VALUE_NAME);
    RegCloseKey(key);
    if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND)
        return win32::system_message(static_cast<unsigned long>(status));
    // Nothing of ours is left for Task Manager to list.
    return remove_task_manager_mark();
}

}  // namespace lumivane::platform

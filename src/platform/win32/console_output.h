#pragma once

// How console.cpp writes a command's output on Windows, and how a start tells the console twin
// (lumivane.com) that waits for it that its command is done, for the twin and the tests.

#include <string>
#include <string_view>

namespace lumivane::platform::win32 {

// The code page of text written to a file or a pipe, from the output code page of this
// process's console (GetConsoleOutputCP; 0 when it has none): that one, which is what cmd's
// `for /f` and PowerShell read such output in, else UTF-8. A console itself gets UTF-16.
inline constexpr unsigned CODE_PAGE_UTF8 = 65001;
constexpr unsigned redirected_code_page(unsigned console_output_cp) {
    return console_output_cp == 0 ? CODE_PAGE_UTF8 : console_output_cp;
}

// UTF-8 text in the code page (a character it lacks becomes its default character, '?').
std::string encode_for_code_page(std::string_view utf8, unsigned code_page);

// The event a console twin makes for the process it started (by that process's id) and waits
// on: set once the start's command is done and the program runs on as the instance.
std::wstring command_done_event_name(unsigned long process_id);

}  // namespace lumivane::platform::win32

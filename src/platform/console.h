#pragma once

// The command line as text, and the console a command writes its outcome to. On Windows the
// program is windowed and has no console of its own: it writes to its standard handles where a
// caller redirected them, else to the console of the process that started it (a command
// prompt), if any. Declared once; each system defines it.

#include <string>
#include <string_view>
#include <vector>

namespace lumivane::platform {

// The arguments after the program's name, as UTF-8 (on Windows from the UTF-16 command line,
// whatever the code page; elsewhere as the system handed them over, unchecked).
std::vector<std::string> command_line_arguments(int argc, char** argv);

// Writes UTF-8 text to standard output / standard error (or the parent's console).
void write_stdout(std::string_view text);
void write_stderr(std::string_view text);

// The command line's part of this start is done and the program runs on as the instance. On
// Windows a console twin (lumivane.com) that started this process and waits for it returns with
// the output so far and status 0; nothing is written to the console after this. Elsewhere the
// caller waits for the process itself: nothing to do.
void end_command_output();

}  // namespace lumivane::platform

#pragma once

// The console twin's one decision about its command line: what it hands on to the windowed
// program is exactly what followed its own name, so that both read the same arguments.

#include <string_view>

namespace lumivane {

// The command line after the program's name, as the C runtime reads that name: it runs to the
// first space or tab outside quotes (quotes only open and close, no escapes: a file name has
// none); the blanks after it go too. The rest is left exactly as it is.
inline std::wstring_view arguments_after_program(std::wstring_view line) {
    std::size_t end = 0;
    bool quoted = false;
    while (end < line.size() && (quoted || (line[end] != L' ' && line[end] != L'\t'))) {
        if (line[end] == L'"') quoted = !quoted;
        ++end;
    }
    while (end < line.size() && (line[end] == L' ' || line[end] == L'\t')) ++end;
    return line.substr(end);
}

}  // namespace lumivane

/*
 * Tests whether a key names the program of a window, and derives the key to offer for one.
 * Comparisons of keys go through same_program_text, so case and separator style do not matter.
 * program_key_matches tries the executable, process name, window class and command line in turn,
 * and binding_for returns the first binding that passes.
 */
#include "app/programs/program_match.h"

#include <cstddef>

namespace lumivane {

namespace {

char folded(char c) {
    // Works on single bytes, so the bytes of non-ASCII letters in UTF-8 pass unchanged.
    if (c >= 'A' && c <= 'Z') return static_cast<char>(c - 'A' + 'a');
    if (c == '\\') return '/';
    return c;
}

bool ends_with_exe(std::string_view word) {
    // A bare ".exe" has no name before the extension and does not count.
    return word.size() > 4 && same_program_text(word.substr(word.size() - 4), ".exe");
}

// A file named by a path matches by its file name, its stem, or the whole path.
bool names_file(std::string_view key, std::string_view path) {
    if (path.empty()) return false;
    const std::string_view name = path_file_name(path);
    // For C:\Games\eldenring.exe the keys "c:/games/eldenring.exe", "EldenRing.exe" and
    // "eldenring" all match.
    return same_program_text(key, path) || same_program_text(key, name) ||
           same_program_text(key, file_stem(name));
}

}  // namespace

bool same_program_text(std::string_view a, std::string_view b) {
    // Folding maps one byte to one byte, so equal texts have equal sizes; the loop relies on this
    // to index b.
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (folded(a[i]) != folded(b[i])) return false;
    return true;
}

std::string_view path_file_name(std::string_view path) {
    const std::size_t slash = path.find_last_of("/\\");
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string_view file_stem(std::string_view file_name) {
    const std::size_t dot = file_name.rfind('.');
    // Just the last extension goes: "a.b.exe" becomes "a.b", while ".exe" stays whole.
    if (dot == std::string_view::npos || dot == 0) return file_name;
    return file_name.substr(0, dot);
}

bool program_key_matches(std::string_view key, const platform::ForegroundWindow& window) {
    if (key.empty()) return false;
    if (names_file(key, window.executable)) return true;
    if (names_file(key, window.process_name)) return true;
    if (!window.class_instance.empty() && same_program_text(key, window.class_instance)) return true;
    if (!window.class_name.empty() && same_program_text(key, window.class_name)) return true;
    // Wine runs a Windows program as itself (wine, wine64, wine64-preloader, a Proton loader)
    // with the program's .exe among its words; a .exe of our own has it as its first word.
    for (const std::string& word : window.command_line)
        if (ends_with_exe(word) && names_file(key, word)) return true;
    return false;
}

std::optional<std::pair<std::string, std::string>> binding_for(const ProgramMap& bindings,
                                                               const platform::ForegroundWindow& window) {
    for (const auto& binding : bindings)
        if (program_key_matches(binding.first, window)) return binding;
    return std::nullopt;
}

std::string suggested_program_key(const platform::ForegroundWindow& window) {
    // Looked at first because under Wine the executable may be the loader, which many programs
    // share. A non-empty result is a key that program_key_matches accepts for the same window.
    for (const std::string& word : window.command_line)
        if (ends_with_exe(word)) return std::string(path_file_name(word));
    if (!window.executable.empty()) return std::string(path_file_name(window.executable));
    if (!window.process_name.empty()) return std::string(path_file_name(window.process_name));
    return window.class_instance;
}

std::string trim_program_key(std::string_view key) {
    // Blanks inside stay, and a key of blanks alone becomes empty.
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!key.empty() && blank(key.front())) key.remove_prefix(1);
    while (!key.empty() && blank(key.back())) key.remove_suffix(1);
    return std::string(key);
}

}  // namespace lumivane

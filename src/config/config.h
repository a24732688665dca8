#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/files.h"

namespace lumivane {

// The parsed config.json, held whole; objects keep their member order.
using ConfigDocument = nlohmann::ordered_json;

// A number read from the file whose text the writer would not give back as it was (an integer
// beyond 64 bits, 1.50, 1e5, 1E-7) is held with its source text, as a binary value of this
// subtype (which no JSON text can otherwise produce), and written back digit for digit.
inline constexpr std::uint8_t NUMBER_TEXT_SUBTYPE = 0x4E;

// The value of a number of the document, whatever form it is held in; nothing for anything else.
std::optional<double> number_value(const ConfigDocument& value);

// Deepest nesting of objects and arrays that is read or written (the top-level object is one
// level). Anything deeper is refused: the library's own recursive routines would run out of stack.
inline constexpr int MAX_CONFIG_DEPTH = 512;

// What load_config found.
enum class LoadOutcome {
    Read,     // the file's content
    NoFile,   // nothing at the path: a new document
    Damaged,  // read (or seen not to be a file), but unusable: a new document, the file kept aside
    Unread,   // there, but it could not be read (held by another program, no permission, an I/O
              // error): a new document, the file left as it is
};

// What load_config hands back.
struct LoadResult {
    ConfigDocument document;             // the file's content, or a new document
    std::optional<std::string> warning;  // Damaged or Unread: why, one short line for the user
    std::filesystem::path kept_as;       // Damaged: where the file now is; empty if it could not be kept
    LoadOutcome outcome = LoadOutcome::Read;
    bool held = false;  // Unread because another program held the file to the end of the retries

    // Saving this document over the path loses nothing: the file was read, or was never there, or
    // is safe in kept_as. A file that could not be read, or not be kept aside, must not be
    // replaced: its profiles are in it.
    bool may_save() const {
        return outcome == LoadOutcome::Read || outcome == LoadOutcome::NoFile ||
               (outcome == LoadOutcome::Damaged && !kept_as.empty());
    }
};

// How load_config reaches the files; tests hand in their own.
struct ConfigFileAccess {
    std::function<std::optional<platform::FileReadError>(const std::filesystem::path&, std::string&)> read;
    std::function<std::error_code(const std::filesystem::path& from, const std::filesystem::path& to)> rename;
    // Writes a new file (a copy of a damaged file whose own name cannot be moved); false on failure.
    std::function<bool(const std::filesystem::path&, std::string_view bytes)> write_copy;
    std::function<void(std::chrono::milliseconds)> pause;
    // The pauses between reads while another program holds the file (about one second in all,
    // as saves wait); empty: one read only.
    std::vector<std::chrono::milliseconds> held_pauses;
};

// The system's files, with the retries of a start.
ConfigFileAccess system_config_files();

// What save_config hands back.
struct SaveResult {
    bool ok = true;     // the file now holds the document
    std::string error;  // why not, when !ok; the old file is then untouched
    explicit operator bool() const { return ok; }
};

// A new document: "profiles" {}, "hotkeys" {}, "last_profile" null, in this order.
ConfigDocument new_config_document();

// Laid beside the executable by an installation (make install, the Debian package): such a copy
// keeps its settings in the user's own folder, since its folder belongs to the system.
inline constexpr std::string_view INSTALLED_MARKER = "lumivane.installed";

// Where config.json lives: beside the executable (a build folder, an unpacked folder) when that
// copy is not installed and its folder takes new files; otherwise
// user_config_dir/lumivane/config.json (that folder is made, and a config.json beside a copy that
// is not installed is copied there when the user has none yet). Beside the executable when there
// is no user folder either.
std::filesystem::path choose_config_path(const std::filesystem::path& exe_dir,
                                         const std::filesystem::path& user_config_dir);
// choose_config_path for the running executable and this user.
std::filesystem::path get_config_path();

// Reads get_config_path(); see the overload.
LoadResult load_config();
// Reads the file at path. No file: a new document and no warning (NoFile). Something that is not
// a regular file (a folder, a FIFO, a device), a file that cannot be parsed, that nests deeper
// than MAX_CONFIG_DEPTH, or whose top level, "profiles" or "hotkeys" is not an object (Damaged):
// a new document, the file moved aside to "<name>.bad" (".bad.1", ".bad.2", ... if taken; copied
// there byte for byte when it cannot be moved) and a warning. So is a file in which one object
// names a member twice: a save would keep only one copy, and which one the user meant cannot be
// known. A file that exists but cannot be read (Unread): a new document and a warning, the file
// untouched; while another program holds it, it is tried again for `files.held_pauses`.
LoadResult load_config(const std::filesystem::path& path,
                       const ConfigFileAccess& files = system_config_files());
// What load_config makes of the file at path, with the same checks and retries, but a damaged file
// is left where it is (kept_as stays empty): for a look that must change nothing.
LoadResult read_config(const std::filesystem::path& path);

// Writes to get_config_path(); see the overload.
SaveResult save_config(const ConfigDocument& document);
// Replaces the file at path atomically (temporary file in the same folder, flushed, renamed over).
// When path is a symlink, the file it points at is replaced and the link kept, if the link and
// that file belong to the running user; otherwise the save is refused with the reason.
SaveResult save_config(const ConfigDocument& document, const std::filesystem::path& path);

// The second half of save_config: bytes that serialize_config made, written to path the same way
// and with the same failure texts.
SaveResult save_config_text(std::string_view bytes, const std::filesystem::path& path);

// Whether `candidate` (a file name) is that of a temporary file that saving a file named
// `target_name` makes: "." + target_name + ".tmp-" + digits + "-" + digits, and nothing else.
bool is_save_temporary_name(const std::filesystem::path& candidate, const std::filesystem::path& target_name);

// Removes the temporary files that saves of config_path left behind when the program was killed
// or crashed during one: in config_path's folder and, when config_path is a link, in the folder
// of the file it points at (where a save writes). Only names of that form are touched, and of
// them only regular files of the running user last modified before `started`, so a save in
// progress (of this process or of another) is never taken. Returns what was removed.
std::vector<std::filesystem::path> remove_save_leftovers(const std::filesystem::path& config_path,
                                                         std::filesystem::file_time_type started);

// The exact bytes save_config writes: 2-space indent, UTF-8, shortest round-trip doubles (with
// ".0" on whole values; NaN and infinities as null), integers as integers, CRLF line breaks on
// Windows and LF elsewhere, no final line break. Throws std::invalid_argument on invalid UTF-8
// and on nesting deeper than MAX_CONFIG_DEPTH.
std::string serialize_config(const ConfigDocument& document);

}  // namespace lumivane

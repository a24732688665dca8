#pragma once

// Whole-file reading and atomic replacing, the two file operations whose safe form differs per
// system. Declared once; posix/files.cpp and win32/files.cpp define them, and the build takes the
// one of the system it builds for.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace lumivane::platform {

// The line break of text files written for this system ("\n", or "\r\n" on Windows).
extern const std::string_view NATIVE_LINE_BREAK;

// Why a file could not be read.
struct FileReadError {
    enum class Kind {
        System,          // the system refused (reason holds its text)
        IsDirectory,     // the path names a folder
        NotRegularFile,  // a FIFO, a device, a socket: reading would block or never end
        Held,            // another program holds the file and shares no reading (Windows), or
                         // holds a lease on it (Linux): worth trying again in a moment
    };
    Kind kind = Kind::System;
    std::string reason;    // the system's text for System and Held; empty otherwise
    std::error_code code;  // the system's error for System and Held, so callers can word the reason
};

// Reads the whole regular file at path into out. The file is checked on the open handle itself,
// so nothing can be put in its place between the check and the read; opening never blocks.
std::optional<FileReadError> read_whole_file(const std::filesystem::path& path, std::string& out);

// Why a file could not be replaced; the old file is then untouched.
struct FileReplaceError {
    enum class Step {
        CreateTemporary,  // no temporary file could be made in the target's folder
        Write,            // writing, flushing or closing the temporary file failed
        Replace,          // the temporary file could not be renamed over the target
        ReadOnly,         // the target is read-only: it is not replaced (a rename would need
                          // only the folder's permission)
        KeepOwner,        // the replacement could not be given the target's owner and group
        ForeignLink,      // target is a symbolic link, and the link or the file it points at
                          // belongs to another user (or changed while it was checked)
    };
    Step step = Step::Write;
    std::string reason;          // the system's text
    std::error_code code;        // the system's error, so callers can word the reason themselves
    std::filesystem::path file;  // the file that was to be replaced (a link's target, resolved)
};

// Replaces the file at target with bytes atomically: a temporary file in the same folder
// (".<name>.tmp-<process>-<n>", never inherited by child processes) is written, flushed to disk
// and renamed over target, so a crash leaves the old file or the new one, never half of one.
// The replaced file's permissions, owner and group are kept (a save run as another user, such as
// root under sudo, must not take the file from its owner) as far as the running user may give
// them: an owner or group it may not give is no reason to fail, and the group it gets instead is
// given no more than everybody else had. A read-only target is not replaced.
// A symbolic link at target stays a link: the file it points at is replaced, in its own folder,
// but only when the link and that file both belong to the user running the program, checked at
// this call (a link put there after start included); otherwise nothing is written (ForeignLink).
// A dangling link is replaced itself.
std::optional<FileReplaceError> replace_file(const std::filesystem::path& target, std::string_view bytes);

// When this process started, on the file system's clock: a file last modified before it cannot
// be one this process is writing. The earliest possible time when the system does not tell.
std::filesystem::file_time_type process_start_time();

// Removes the file at path when it is a regular file (not a link, a folder or anything else)
// that belongs to the user running the program and was last modified before `before`; anything
// else stays. The file is looked at where it is, never through a link. True when it was removed.
// On Windows "belongs to the user" means the file's owner is the user's account or the owner
// this process gives new files (the Administrators group for an elevated run).
bool remove_own_file_older_than(const std::filesystem::path& path, std::filesystem::file_time_type before);

// The system's words for an error of a file operation, as UTF-8.
std::string error_text(const std::error_code& code);

}  // namespace lumivane::platform

#include "platform/win32/windows_port.h"

#include <atomic>
#include <system_error>

#include "platform/files.h"
#include "platform/win32/win32_backend.h"

namespace fs = std::filesystem;

namespace lumivane::platform {

namespace {

// The system's words in UTF-16, made UTF-8: the ANSI code page would garble them.
std::string system_text(DWORD err) { return win32::system_message(err); }

FileReadError read_failure(DWORD err) {
    return {FileReadError::Kind::System, system_text(err),
            std::error_code(static_cast<int>(err), std::system_category())};
}

FileReplaceError replace_failure(FileReplaceError::Step step, DWORD err) {
    return {step, system_text(err), std::error_code(static_cast<int>(err), std::system_category()), {}};
}

std::atomic<unsigned> temp_counter{0};

// Closes a file handle when it goes out of scope.
class FileHandle {
public:
    explicit FileHandle(HANDLE h) : h_(h) {}
    ~FileHandle() { close(); }
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    HANDLE get() const { return h_; }
    bool valid() const { return h_ != INVALID_HANDLE_VALUE; }
    // Closes now; false (with GetLastError set) when closing failed.
    bool close() {
        if (!valid()) return true;
        const BOOL ok = CloseHandle(h_);
        h_ = INVALID_HANDLE_VALUE;
        return ok != 0;
    }

private:
    HANDLE h_;
};

// WriteFile takes a DWORD count: large buffers go in pieces.
constexpr std::size_t MAX_WRITE = 0x40000000;

}  // namespace

const std::string_view NATIVE_LINE_BREAK = "\r\n";

std::optional<FileReadError> read_whole_file(const fs::path& path, std::string& out) {
    // FILE_FLAG_BACKUP_SEMANTICS lets a folder be opened too, so that it can be told apart from a
    // file that cannot be read. Others may go on reading, writing or renaming the file meanwhile.
    FileHandle file(CreateFileW(path.c_str(), GENERIC_READ,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!file.valid()) return read_failure(GetLastError());
    // A pipe or a console device ("CON") is no file on disk: reading it would block.
    if (GetFileType(file.get()) != FILE_TYPE_DISK)
        return FileReadError{FileReadError::Kind::NotRegularFile, {}, {}};
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(file.get(), &info)) {
        return read_failure(GetLastError());
    }
    if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
        return FileReadError{FileReadError::Kind::IsDirectory, {}, {}};

    std::string text;
    char buffer[65536];
    for (;;) {
        DWORD n = 0;
        if (!ReadFile(file.get(), buffer, sizeof buffer, &n, nullptr)) {
            return read_failure(GetLastError());
        }
        if (n == 0) break;  // end of file
        text.append(buffer, n);
    }
    out = std::move(text);
    return std::nullopt;
}

std::optional<FileReplaceError> replace_file(const fs::path& target, std::string_view bytes) {
    const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
    fs::path temp;
    HANDLE created = INVALID_HANDLE_VALUE;
    DWORD create_err = 0;
    for (int attempt = 0; attempt < 100 && created == INVALID_HANDLE_VALUE; ++attempt) {
        // Built as a path (not narrow text) so that non-ASCII folder names survive.
        fs::path name(".");
        name += target.filename();
        name +=
            ".tmp-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(temp_counter.fetch_add(1));
        temp = folder / name;
        // CREATE_NEW fails on an existing name; no security attributes: the handle is not inherited.
        created =
            CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        create_err = created == INVALID_HANDLE_VALUE ? GetLastError() : 0;
        if (created == INVALID_HANDLE_VALUE && create_err != ERROR_FILE_EXISTS &&
            create_err != ERROR_ALREADY_EXISTS) {
            break;
        }
    }
    if (created == INVALID_HANDLE_VALUE) {
        return replace_failure(FileReplaceError::Step::CreateTemporary, create_err);
    }
    FileHandle file(created);

    auto fail = [&](DWORD err) {
        file.close();
        DeleteFileW(temp.c_str());
        return replace_failure(FileReplaceError::Step::Write, err);
    };

    const char* data = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        const DWORD chunk = static_cast<DWORD>(left > MAX_WRITE ? MAX_WRITE : left);
        DWORD written = 0;
        if (!WriteFile(file.get(), data, chunk, &written, nullptr)) return fail(GetLastError());
        data += written;
        left -= written;
    }
    if (!FlushFileBuffers(file.get())) return fail(GetLastError());
    if (!file.close()) return fail(GetLastError());

    // ReplaceFileW keeps the replaced file's attributes and security (as the POSIX version keeps
    // its permissions). It needs an existing file to replace; the first save has none.
    const DWORD target_attributes = GetFileAttributesW(target.c_str());
    if (target_attributes != INVALID_FILE_ATTRIBUTES &&
        ReplaceFileW(target.c_str(), temp.c_str(), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr,
                     nullptr)) {
        return std::nullopt;
    }
    // Without a file to replace, or when ReplaceFileW failed: a plain rename over it, written
    // through to disk before returning. (When ReplaceFileW could not move the new file into place,
    // it has left it under its temporary name, which this rename then takes care of.)
    if (MoveFileExW(temp.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        return std::nullopt;
    }
    const DWORD err = GetLastError();
    DeleteFileW(temp.c_str());
    return replace_failure(FileReplaceError::Step::Replace, err);
}

std::string error_text(const std::error_code& code) {
    if (code.category() == std::system_category())
        return win32::system_message(static_cast<DWORD>(code.value()));
    return code.message();
}

}  // namespace lumivane::platform

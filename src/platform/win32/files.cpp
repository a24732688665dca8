#include "platform/win32/windows_port.h"
#include <aclapi.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <iterator>
#include <system_error>
#include <vector>

#include "platform/files.h"
#include "platform/win32/win32_backend.h"

namespace fs = std::filesystem;

namespace lumivane::platform {

namespace {

// The system's words in UTF-16, made UTF-8: the ANSI code page would garble them.
std::string system_text(DWORD err) { return win32::system_message(err); }

FileReadError read_failure(DWORD err) {
    // Another program opened the file without sharing reading, or locked a range of it.
    const bool held = err == ERROR_SHARING_VIOLATION || err == ERROR_LOCK_VIOLATION;
    return {held ? FileReadError::Kind::Held : FileReadError::Kind::System, system_text(err),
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

namespace {

// Another program holding the file a moment (a virus scanner, the search indexer, a cloud sync
// client) shows as a sharing or lock violation, or as access denied while a deletion is pending.
bool held_by_another(DWORD err) {
    return err == ERROR_SHARING_VIOLATION || err == ERROR_LOCK_VIOLATION || err == ERROR_ACCESS_DENIED;
}

// Runs attempt until it succeeds, or fails for another reason, or about one second has passed;
// 0 on success, else the last error.
template <class Attempt>
DWORD with_retries(Attempt attempt) {
    static constexpr DWORD BACK_OFF_MS[] = {10, 20, 40, 80, 150, 200, 250, 250};
    for (std::size_t i = 0;; ++i) {
        if (attempt()) return 0;
        const DWORD err = GetLastError();
        if (!held_by_another(err) || i == std::size(BACK_OFF_MS)) return err;
        Sleep(BACK_OFF_MS[i]);
    }
}

}  // namespace

std::optional<FileReplaceError> replace_file(const fs::path& target, std::string_view bytes) {
    // A config.json that is a link is replaced itself, never written through: the rename below
    // puts the file in the link's place, and whatever the link pointed at stays as it was (an
    // elevated run must not replace another account's file through a link put in its way).
    const fs::path& file = target;
    auto failure = [&file](FileReplaceError::Step step, DWORD err) {
        FileReplaceError e = replace_failure(step, err);
        e.file = file;
        return e;
    };

    const fs::path folder = file.has_parent_path() ? file.parent_path() : fs::path(".");
    const DWORD target_attributes = GetFileAttributesW(file.c_str());
    const bool replacing =
        target_attributes != INVALID_FILE_ATTRIBUTES && !(target_attributes & FILE_ATTRIBUTE_DIRECTORY);
    if (replacing && (target_attributes & FILE_ATTRIBUTE_READONLY))
        return failure(FileReplaceError::Step::ReadOnly, ERROR_ACCESS_DENIED);

    fs::path temp;
    HANDLE created = INVALID_HANDLE_VALUE;
    DWORD create_err = 0;
    for (int attempt = 0; attempt < 100 && created == INVALID_HANDLE_VALUE; ++attempt) {
        // Built as a path (not narrow text) so that non-ASCII folder names survive.
        fs::path name(".");
        name += file.filename();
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
    if (created == INVALID_HANDLE_VALUE) return failure(FileReplaceError::Step::CreateTemporary, create_err);
    FileHandle handle(created);

    // The temporary goes only while the old file is still in place: a rename is all or nothing.
    auto remove_temporary = [&] { (void)with_retries([&] { return DeleteFileW(temp.c_str()) != 0; }); };
    auto fail = [&](DWORD err) {
        handle.close();
        remove_temporary();
        return failure(FileReplaceError::Step::Write, err);
    };

    const char* data = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        const DWORD chunk = static_cast<DWORD>(left > MAX_WRITE ? MAX_WRITE : left);
        DWORD written = 0;
        if (!WriteFile(handle.get(), data, chunk, &written, nullptr)) return fail(GetLastError());
        data += written;
        left -= written;
    }
    if (!FlushFileBuffers(handle.get())) return fail(GetLastError());
    if (!handle.close()) return fail(GetLastError());

    // The replaced file's hidden, system and indexing marks stay.
    if (replacing) {
        constexpr DWORD KEPT = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                               FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
        if (target_attributes & KEPT) (void)SetFileAttributesW(temp.c_str(), target_attributes & KEPT);
    }

    // One rename over the old file, nothing else: no moment without a complete config.json, and no
    // copy. (ReplaceFileW renames the old file away first and can fail between its two steps.)
    const DWORD err = with_retries([&] {
        return MoveFileExW(temp.c_str(), file.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) !=
               0;
    });
    if (err == 0) return std::nullopt;
    remove_temporary();
    return failure(FileReplaceError::Step::Replace, err);
}

namespace {

// FILETIME counts 100 ns from 1601; the system clock counts from 1970.
constexpr std::int64_t FILETIME_TO_UNIX = 116444736000000000LL;

fs::file_time_type file_time(const FILETIME& ft) {
    const std::int64_t ticks =
        static_cast<std::int64_t>((static_cast<std::uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime) -
        FILETIME_TO_UNIX;
    const std::chrono::duration<std::int64_t, std::ratio<1, 10'000'000>> since_epoch(ticks);
    return std::chrono::file_clock::from_sys(std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(since_epoch)));
}

// One piece of this process's token (TokenUser, TokenOwner); empty when it cannot be read.
std::vector<BYTE> token_information(TOKEN_INFORMATION_CLASS which) {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return {};
    DWORD size = 0;
    GetTokenInformation(token, which, nullptr, 0, &size);
    std::vector<BYTE> buffer(size);
    if (!size || !GetTokenInformation(token, which, buffer.data(), size, &size)) buffer.clear();
    CloseHandle(token);
    return buffer;
}

// Whether `owner` is this user's account, or the owner that this process gives the files it
// makes (an elevated run gives its files to the Administrators group).
bool ours(PSID owner) {
    const std::vector<BYTE> user = token_information(TokenUser);
    if (!user.empty() && EqualSid(owner, reinterpret_cast<const TOKEN_USER*>(user.data())->User.Sid))
        return true;
    const std::vector<BYTE> made = token_information(TokenOwner);
    return !made.empty() && EqualSid(owner, reinterpret_cast<const TOKEN_OWNER*>(made.data())->Owner);
}

}  // namespace

fs::file_time_type process_start_time() {
    FILETIME created{};
    FILETIME exited{};
    FILETIME kernel{};
    FILETIME user{};
    if (!GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user))
        return fs::file_time_type::min();
    return file_time(created);
}

bool remove_own_file_older_than(const fs::path& path, fs::file_time_type before) {
    // Opened as itself (a link or junction is not followed), then looked at and removed through
    // the same handle: nothing can be put in its place between the look and the removal.
    FileHandle file(CreateFileW(path.c_str(), DELETE | READ_CONTROL | FILE_READ_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS,
                                nullptr));
    if (!file.valid() || GetFileType(file.get()) != FILE_TYPE_DISK) return false;
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(file.get(), &info)) return false;
    if (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) return false;
    if (!(file_time(info.ftLastWriteTime) < before)) return false;
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetSecurityInfo(file.get(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr,
                        nullptr, &descriptor) != ERROR_SUCCESS)
        return false;
    const bool mine = owner && ours(owner);
    LocalFree(descriptor);
    if (!mine) return false;
    FILE_DISPOSITION_INFO disposition{};
    disposition.DeleteFile = TRUE;
    return SetFileInformationByHandle(file.get(), FileDispositionInfo, &disposition, sizeof disposition) != 0;
}

std::string error_text(const std::error_code& code) {
    if (code.category() == std::system_category())
        return win32::system_message(static_cast<DWORD>(code.value()));
    return code.message();
}

}  // namespace lumivane::platform

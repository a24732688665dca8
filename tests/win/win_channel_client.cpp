// Clients of the running program's command channel, for the end-to-end tests of the packaged
// program under wine:
//
//   win_channel_client race CLIENTS REQUESTS
//       CLIENTS threads, released together, each sending REQUESTS --list requests one after the
//       other through the program's own sender; writes how each ended ("answered 400 of 400"
//       and a line per other kind); exit 0 when every one was answered with status 0
//   win_channel_client stall read|send MS
//       connects and sends a whole --list request without ever reading the answer (read), or
//       only half of a request's length (send); writes "dropped after N ms" once the program
//       let go of it, or "kept N ms" when it still held it after MS; exit 0 when dropped

#include "platform/win32/windows_port.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/remote/command_line.h"
#include "app/texts.h"
#include "platform/instance_requests.h"
#include "platform/win32/instance_pipe.h"

namespace {

using lumivane::Command;
using lumivane::CommandAction;
namespace platform = lumivane::platform;

std::string list_request() {
    Command list;
    list.action = CommandAction::List;
    return lumivane::encode_request(list);
}

// How one request ended, in words.
std::string ending(const platform::RequestOutcome& outcome) {
    switch (outcome.result) {
        case platform::RequestResult::Answered: {
            const auto reply = lumivane::decode_reply(outcome.answer);
            if (!reply) return "an answer that does not decode";
            if (reply->status != lumivane::COMMAND_OK) return "refused: " + reply->text;
            return "answered";
        }
        case platform::RequestResult::Nobody:
            return "nobody";
        case platform::RequestResult::NoAnswer:
            return "no answer";
        case platform::RequestResult::Busy:
            return "busy";
    }
    return "?";
}

int race(int clients, int requests) {
    const std::string name(lumivane::SINGLE_INSTANCE_NAME);
    const std::string request = list_request();
    std::mutex mutex;
    std::map<std::string, int> endings;
    std::atomic<int> ready{0};
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int c = 0; c < clients; ++c) {
        threads.emplace_back([&] {
            ++ready;
            while (!go) std::this_thread::yield();
            for (int r = 0; r < requests; ++r) {
                const std::string how = ending(platform::send_instance_request(name, request));
                std::lock_guard lock(mutex);
                ++endings[how];
            }
        });
    }
    while (ready < clients) std::this_thread::yield();
    go = true;
    for (auto& thread : threads) thread.join();
    const int answered = endings["answered"];
    std::printf("answered %d of %d\n", answered, clients * requests);
    for (const auto& [how, count] : endings)
        if (how != "answered") std::printf("%d %s\n", count, how.c_str());
    return answered == clients * requests ? 0 : 1;
}

int stall(bool whole_request, int ms) {
    const std::wstring name =
        lumivane::platform::win32::instance_pipe_name(std::string(lumivane::SINGLE_INSTANCE_NAME));
    HANDLE pipe = INVALID_HANDLE_VALUE;
    for (int attempt = 0; attempt < 100 && pipe == INVALID_HANDLE_VALUE; ++attempt) {
        pipe = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        if (pipe == INVALID_HANDLE_VALUE) Sleep(50);
    }
    if (pipe == INVALID_HANDLE_VALUE) {
        std::printf("cannot connect: error %lu\n", GetLastError());
        return 3;
    }
    const std::string request = list_request();
    std::string bytes(4, '\0');
    const auto size = static_cast<std::uint32_t>(request.size());
    std::memcpy(bytes.data(), &size, sizeof size);
    bytes = whole_request ? bytes + request : bytes.substr(0, 2);
    DWORD written = 0;
    WriteFile(pipe, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    const ULONGLONG start = GetTickCount64();
    std::fflush(stdout);
    for (;;) {
        DWORD available = 0;
        const ULONGLONG held = GetTickCount64() - start;
        // The program's end gone: a peek fails (not connected, or broken).
        if (!PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr)) {
            std::printf("dropped after %llu ms\n", held);
            CloseHandle(pipe);
            return 0;
        }
        if (held >= static_cast<ULONGLONG>(ms)) {
            std::printf("kept %llu ms\n", held);
            CloseHandle(pipe);
            return 1;
        }
        Sleep(20);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "race") == 0) return race(std::atoi(argv[2]), std::atoi(argv[3]));
    if (argc == 4 && std::strcmp(argv[1], "stall") == 0 &&
        (std::strcmp(argv[2], "read") == 0 || std::strcmp(argv[2], "send") == 0))
        return stall(std::strcmp(argv[2], "read") == 0, std::atoi(argv[3]));
    std::fprintf(stderr, "usage: win_channel_client race CLIENTS REQUESTS | stall read|send MS\n");
    return 2;
}

// Counts how often a file is written or replaced, with inotify and none of Lumivane's code:
//
//   file_watch FILE SECONDS    prints "watching" once the watch is in place, then, SECONDS
//                              later, the number of writes and replacements of FILE
//
// A replacement is a rename onto FILE (how config.json is saved); a write is FILE closed after
// writing. Exit status 0, or 1 when FILE's folder cannot be watched.

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

int main(int argc, char** argv) {
    if (argc != 3) return 1;
    const std::filesystem::path file = argv[1];
    const double seconds = std::atof(argv[2]);
    const int fd = inotify_init1(IN_CLOEXEC);
    if (fd < 0) return 1;
    std::string folder = file.parent_path().string();
    if (folder.empty()) folder = ".";
    if (inotify_add_watch(fd, folder.c_str(), IN_MOVED_TO | IN_CLOSE_WRITE) < 0) return 1;
    std::printf("watching\n");
    std::fflush(stdout);
    const std::string name = file.filename().string();
    int count = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
        alignas(inotify_event) char buf[4096];
        const ssize_t n = read(fd, buf, sizeof buf);
        for (char* at = buf; n > 0 && at < buf + n;) {
            const auto* e = reinterpret_cast<const inotify_event*>(at);
            if (e->len > 0 && name == e->name) ++count;
            at += sizeof(inotify_event) + e->len;
        }
    }
    std::printf("%d\n", count);
    close(fd);
    return 0;
}

#pragma once

// The program's own gamma writes, counted by the preloaded library (tests/tools/
// ramp_write_counter.cpp): one line per write, beginning with the writer's pid.

#include <sys/types.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "child_process.h"

namespace lumivane::testing {

class RampWriteLog {
public:
    explicit RampWriteLog(std::filesystem::path path) : path_(std::move(path)) {}
    // What the program's environment adds for the library to count its writes into the log.
    std::vector<std::string> env() const {
        return {"LD_PRELOAD=" + build_output("ramp_write_counter.so").string(),
                "LUMIVANE_RAMP_WRITE_LOG=" + path_.string(), "ASAN_OPTIONS=verify_asan_link_order=0"};
    }
    int writes_by(pid_t pid) const {
        std::ifstream in(path_);
        int n = 0;
        for (std::string line; std::getline(in, line);)
            if (line.rfind(std::to_string(pid) + " ", 0) == 0) ++n;
        return n;
    }

private:
    std::filesystem::path path_;
};

}  // namespace lumivane::testing

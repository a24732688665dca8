/*
 * Sets up a runnable copy of the built program in a folder and starts it there as a child process.
 * Constructing a Program calls two helpers: one builds the command line, the other makes the copy,
 * the private runtime folder and the child's settings, and both finish before ChildProcess gets
 * their results. The child's output lands in program.log, which log() reads back.
 */
#include "program_copy.h"

#include <fstream>
#include <iterator>

namespace lumivane::testing {
namespace fs = std::filesystem;

namespace {

constexpr const char* PROGRAM = "lumivane";
constexpr const char* GUARDIAN = "lumivane-guardian";

// Copies the program, then starts it: the copy must be there before the child is spawned.
ChildProcess::Options prepared(const fs::path& folder, const Program::Options& options) {
    fs::create_directories(folder);
    if (options.fresh_copy) copy_program(build_output(PROGRAM).parent_path(), folder, options.copy);
    // A private runtime folder: the program's own single-instance lock, whatever else runs.
    const fs::path run = folder / "run";
    fs::create_directories(run);
    // Replaces the whole mode, so the folder ends as 0700 whatever the umask gave it.
    fs::permissions(run, fs::perms::owner_all, fs::perm_options::replace);
    std::vector<std::string> env = options.env;
    env.push_back("XDG_RUNTIME_DIR=" + run.string());

    ChildProcess::Options child;
    child.env = environment_with(env);
    child.in = ChildProcess::Stream::Null;
    child.out = ChildProcess::Stream::File;
    child.out_file = folder / "program.log";
    child.err = ChildProcess::Stream::LikeStdout;
    child.own_group = options.own_group;
    return child;
}

std::vector<std::string> command_of(const fs::path& folder, const std::vector<std::string>& args) {
    std::vector<std::string> argv = {(folder / PROGRAM).string()};
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
}

}  // namespace

void copy_program(const fs::path& built, const fs::path& folder, CopyOptions options) {
    fs::create_directories(folder);
    fs::copy_file(built / PROGRAM, folder / PROGRAM, fs::copy_options::overwrite_existing);
    if (options.with_guardian)
        fs::copy_file(built / GUARDIAN, folder / GUARDIAN, fs::copy_options::overwrite_existing);
    fs::copy(built / "resources", folder / "resources",
             fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    // The resources are copied whole first, so this also clears an icon left by an earlier copy;
    // an absent file is no error.
    if (!options.with_icon) fs::remove(folder / "resources" / "icon.ico");
}

Program::Program(const fs::path& folder, Options options)
    : folder_(folder), process_(command_of(folder, options.args), prepared(folder, options)) {}

fs::path Program::guardian() const { return folder_ / GUARDIAN; }

// Reads the file afresh on each call; a file that cannot be opened gives an empty string.
std::string Program::log() const {
    std::ifstream in(folder_ / "program.log");
    return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace lumivane::testing

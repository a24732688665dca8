#include "tk/fd_watch.h"

namespace lumivane::tk {

// Tcl on Windows has no descriptor watch; the gamma backend there answers every write at once.
struct ReadableWatch::Rec {};

ReadableWatch::ReadableWatch(Interp&, int fd, std::function<void()>) : fd_(fd) {}

ReadableWatch::~ReadableWatch() = default;

}  // namespace lumivane::tk

#include "tk/dpi_watch.h"

namespace lumivane::tk {

// Nothing to watch: see dpi_watch.h.
DpiWatch::DpiWatch(Interp&, std::function<void(int, int, int)>) {}
DpiWatch::~DpiWatch() = default;

}  // namespace lumivane::tk

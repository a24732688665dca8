#include "tk/dpi_watch.h"

namespace lumivane::tk {

// Nothing to watch: see dpi_watch.h.
DpiWatch::DpiWatch(Interp&, Callback) {}
DpiWatch::~DpiWatch() = default;

}  // namespace lumivane::tk

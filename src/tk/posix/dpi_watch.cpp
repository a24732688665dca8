#include "tk/dpi_watch.h"

namespace lumivane::tk {

// Nothing to watch where X gives no notice of a new resolution: see dpi_watch.h.
DpiWatch::DpiWatch(Interp&, Callback) {}
DpiWatch::~DpiWatch() = default;

}  // namespace lumivane::tk

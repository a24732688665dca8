#include "tk/display_loss.h"

namespace lumivane::tk {

// Nothing to watch: see display_loss.h.
DisplayLossWatch::DisplayLossWatch(Interp&, std::function<int()>) {}
DisplayLossWatch::~DisplayLossWatch() = default;

}  // namespace lumivane::tk

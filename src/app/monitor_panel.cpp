// Monitor selection and the adjustment panel: the monitor card, the sliders card and the bar of
// action buttons.

#include "app/lumivane.h"

namespace lumivane {

// The monitor card arrives with the adjustment panel.
void Lumivane::_build_monitor_card(const tk::Widget&) {}

// The five slider rows and the gamma lock arrive with the adjustment panel.
void Lumivane::_build_sliders_card(const tk::Widget&) {}

// The reset and apply-to-all buttons arrive with the adjustment panel.
void Lumivane::_build_action_buttons(const tk::Widget&) {}

}  // namespace lumivane

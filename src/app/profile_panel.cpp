// Profiles: the profile card, saving, loading, applying and deleting named profiles.

#include "app/lumivane.h"

namespace lumivane {

// The profile card arrives with the profiles panel.
void Lumivane::_build_profile_card(const tk::Widget&) {}

// Placeholder until the profiles panel lands: applies nothing. The hotkey path already calls it.
void Lumivane::_apply_profile(const std::string&) {}

}  // namespace lumivane

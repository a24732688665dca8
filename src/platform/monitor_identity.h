#pragma once

// A monitor's identity read from its EDID, and its one-line text form: what config.json keeps so
// that a monitor is found again on another port or display number.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace lumivane::platform {

// Vendor, product and serial of an EDID block, and a hash of every byte given (so that twins
// whose serials are equal still differ where anything else of theirs does). Empty when the bytes
// are no EDID (short, without the header, or with a manufacturer id that is not three letters).
MonitorIdentity identity_from_edid(std::span<const std::uint8_t> edid);
// The three letters of an EDID manufacturer id as it stands in the EDID (bytes 8 and 9, the
// first one high); empty when they are no letters.
std::string edid_vendor(std::uint16_t packed);

// "vendor=DEL;product=a0b1;serial=0001e240;hash=...": the fields there are, the device path
// last (it is taken to the end of the text, whatever it holds). Empty for an empty identity.
std::string identity_text(const MonitorIdentity& identity);
// The identity a text gives back; an empty identity for a text that is empty or gives none of
// the fields. Fields it does not know are passed over (a later version may add some).
MonitorIdentity identity_from_text(std::string_view text);

}  // namespace lumivane::platform

#pragma once

// Window placement arithmetic, in one place: a window of size `inner` centred in a span of size
// `outer`, halves rounded down (towards negative infinity, like the placement rules are written).

namespace lumivane {

constexpr int floor_half(int v) { return v >= 0 ? v / 2 : -((-v + 1) / 2); }

// The offset of the inner window from the start of the span.
constexpr int centred_offset(int outer, int inner) { return floor_half(outer) - floor_half(inner); }

}  // namespace lumivane

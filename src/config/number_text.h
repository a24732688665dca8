#pragma once

// Numbers as config.json's writer spells them; the reader keeps a number's own text wherever the
// writer would not give it back.

#include <string>

namespace lumivane {

// The text the writer gives a finite double: the shortest that reads back as the same double, with
// ".0" on whole values, so that a double stays a double when read back.
std::string double_text(double v);

}  // namespace lumivane

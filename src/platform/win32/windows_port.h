#pragma once

// <windows.h> for our code: without its min and max macros, which break std::min, std::max and
// numeric_limits<...>::max() in every file that includes it after a standard header.

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

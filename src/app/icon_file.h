#pragma once

// Reading icon.ico: the PNG images stored in it (the form modern .ico files use for every size).
// Entries in the older bitmap form are skipped.

#include <filesystem>
#include <vector>

namespace lumivane {

// The PNG images of an .ico file, in the file's order; empty when the file is missing or is not
// an .ico, or holds no PNG entry.
std::vector<std::vector<unsigned char>> read_ico_png_images(const std::filesystem::path& path);

}  // namespace lumivane

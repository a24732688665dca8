#pragma once

// Reading icon.ico: the PNG images stored in it (the form modern .ico files use for every size).
// Entries in the older bitmap form are skipped.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <utility>
#include <vector>

#include "platform/platform.h"

namespace lumivane {

// The PNG images of an .ico file, in the file's order; empty when the file is missing or is not
// an .ico, or holds no PNG entry.
std::vector<std::vector<unsigned char>> read_ico_png_images(const std::filesystem::path& path);

// The width and height that a PNG image's header declares, without decoding it; none when the
// data is not a PNG image.
std::optional<std::pair<int, int>> png_size(const std::vector<unsigned char>& png);

// The window icon's largest size: window managers, task bars and switchers show 16 to 48
// pixels, Windows 16 and 32 (up to twice that on a screen at 200%). Larger entries would only be
// decoded and sent to the server for nothing.
inline constexpr int WINDOW_ICON_MAX_SIZE = 64;

// The PNG images of an .ico file no wider or higher than max_size, in the file's order.
std::vector<std::vector<unsigned char>> read_ico_png_images(const std::filesystem::path& path, int max_size);

// The largest image of the .ico file, decoded (only that one); none when the file cannot be read
// or holds no PNG image that decodes.
std::optional<platform::TrayImage> read_icon_image(const std::filesystem::path& path);

// An opaque image of one colour.
platform::TrayImage filled_image(int width, int height, std::uint8_t r, std::uint8_t g, std::uint8_t b);

}  // namespace lumivane

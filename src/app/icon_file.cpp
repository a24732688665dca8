/*
 * Picks a picture out of an .ico file, or paints a plain one. read_ico_png_images loads the file,
 * walks its directory and copies out the PNG entries; read_icon_image decodes those and keeps the
 * largest. A bad entry or an undecodable picture is skipped and the rest still count, so failure
 * shows as an empty result. filled_image needs no file.
 */
#include "app/icon_file.h"

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>

namespace lumivane {

namespace {
std::uint32_t le16(const unsigned char* p) { return static_cast<std::uint32_t>(p[0] | (p[1] << 8)); }
std::uint32_t le32(const unsigned char* p) {
    // Each byte is widened before its shift: 0x80 << 24 would not fit a signed int.
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
constexpr unsigned char PNG_SIGNATURE[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
constexpr std::size_t MAX_ICO_BYTES = 16 * 1024 * 1024;
}  // namespace

std::vector<std::vector<unsigned char>> read_ico_png_images(const std::filesystem::path& path) {
    std::vector<std::vector<unsigned char>> out;
    std::ifstream in(path, std::ios::binary);
    if (!in) return out;
    std::vector<unsigned char> data;
    char buffer[65536];
    // The last, short read fails yet still delivers bytes; gcount() keeps that tail.
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
        data.insert(data.end(), buffer, buffer + in.gcount());
        if (data.size() > MAX_ICO_BYTES) return out;
    }
    // ICONDIR: reserved 0, type 1 (icon), entry count; then 16 bytes per entry.
    if (data.size() < 6 || le16(&data[0]) != 0 || le16(&data[2]) != 1) return out;
    const std::size_t count = le16(&data[4]);
    if (data.size() < 6 + 16 * count) return out;
    for (std::size_t i = 0; i < count; ++i) {
        const unsigned char* e = &data[6 + 16 * i];
        const std::size_t size = le32(e + 8);
        const std::size_t offset = le32(e + 12);
        // The offset is tested first, so the subtraction cannot wrap, as offset + size could. With
        // 100 bytes of data, offset 90 and size 20 fail, since only 10 remain. The minimum size
        // keeps the memcmp below inside the entry.
        if (offset > data.size() || size > data.size() - offset || size < sizeof PNG_SIGNATURE) continue;
        if (std::memcmp(&data[offset], PNG_SIGNATURE, sizeof PNG_SIGNATURE) != 0) continue;
        out.emplace_back(data.begin() + static_cast<std::ptrdiff_t>(offset),
                         data.begin() + static_cast<std::ptrdiff_t>(offset + size));
    }
    return out;
}

std::optional<platform::TrayImage> read_icon_image(const std::filesystem::path& path) {
    std::optional<platform::TrayImage> best;
    for (const auto& png : read_ico_png_images(path)) {
        auto image = decode_png(png);
        // Strictly larger: of equal areas the earlier entry stays.
        if (image && (!best || image->width * image->height > best->width * best->height))
            best = std::move(image);
    }
    return best;
}

platform::TrayImage filled_image(int width, int height, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    platform::TrayImage image;
    image.width = width;
    image.height = height;
    image.rgba.reserve(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
    for (int i = 0; i < width * height; ++i) image.rgba.insert(image.rgba.end(), {r, g, b, 255});
    return image;
}

}  // namespace lumivane

/*
 * Pulls the PNG images out of an .ico file and picks from them by the size their headers declare.
 * One reader loads the file, checks its directory and copies out the PNG entries; the size-limited
 * overload and the largest-image reader both start from its list. Decoding is left to the platform
 * and happens only in the largest-image reader. Bad input yields an empty or shorter result. A
 * plain one-colour image can be built without a file.
 */
#include "app/tray/icon_file.h"

#include <cstdint>
#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>

#include "platform/png_decode.h"

namespace lumivane {

namespace {
std::uint32_t le16(const unsigned char* p) { return static_cast<std::uint32_t>(p[0] | (p[1] << 8)); }
std::uint32_t le32(const unsigned char* p) {
    // Widened before shifting: p[3] << 24 as a signed int could run into the sign bit.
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
    // The last, short read sets the stream's fail state but still delivers bytes, so gcount()
    // keeps the file's tail.
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
        data.insert(data.end(), buffer, buffer + in.gcount());
        // An oversized file gives an empty list, and memory stays within the limit plus one
        // buffer.
        if (data.size() > MAX_ICO_BYTES) return out;
    }
    // ICONDIR: reserved 0, type 1 (icon), entry count; then 16 bytes per entry.
    if (data.size() < 6 || le16(&data[0]) != 0 || le16(&data[2]) != 1) return out;
    const std::size_t count = le16(&data[4]);
    // Three entries, for example, need 6 + 48 = 54 bytes; past this check every directory entry
    // can be read without a further bound.
    if (data.size() < 6 + 16 * count) return out;
    for (std::size_t i = 0; i < count; ++i) {
        const unsigned char* e = &data[6 + 16 * i];
        const std::size_t size = le32(e + 8);
        const std::size_t offset = le32(e + 12);
        // The offset is tested first so that the subtraction cannot wrap. With 1000 bytes of data,
        // offset 900 and size 200, 200 > 100 skips the entry. The minimum size keeps the signature
        // comparison inside the entry.
        if (offset > data.size() || size > data.size() - offset || size < sizeof PNG_SIGNATURE) continue;
        if (std::memcmp(&data[offset], PNG_SIGNATURE, sizeof PNG_SIGNATURE) != 0) continue;
        out.emplace_back(data.begin() + static_cast<std::ptrdiff_t>(offset),
                         data.begin() + static_cast<std::ptrdiff_t>(offset + size));
    }
    return out;
}

std::optional<std::pair<int, int>> png_size(const std::vector<unsigned char>& png) {
    // The signature, then the IHDR chunk: length, type, width, height (big-endian).
    constexpr std::size_t IHDR_END = sizeof PNG_SIGNATURE + 16;
    if (png.size() < IHDR_END || std::memcmp(png.data(), PNG_SIGNATURE, sizeof PNG_SIGNATURE) != 0 ||
        std::memcmp(&png[12], "IHDR", 4) != 0)
        return std::nullopt;
    const auto be32 = [](const unsigned char* p) {
        return (static_cast<std::uint32_t>(p[0]) << 24) | (static_cast<std::uint32_t>(p[1]) << 16) |
               (static_cast<std::uint32_t>(p[2]) << 8) | static_cast<std::uint32_t>(p[3]);
    };
    const std::uint32_t width = be32(&png[16]), height = be32(&png[20]);
    // The upper bound keeps both casts to int positive.
    if (width == 0 || height == 0 || width > 0x7fffffff || height > 0x7fffffff) return std::nullopt;
    return std::pair{static_cast<int>(width), static_cast<int>(height)};
}

std::vector<std::vector<unsigned char>> read_ico_png_images(const std::filesystem::path& path, int max_size) {
    auto images = read_ico_png_images(path);
    std::erase_if(images, [max_size](const std::vector<unsigned char>& png) {
        const auto size = png_size(png);
        // An image whose size cannot be read is dropped too.
        return !size || size->first > max_size || size->second > max_size;
    });
    return images;
}

std::optional<platform::TrayImage> read_icon_image(const std::filesystem::path& path) {
    // Largest first by what the headers declare, the file's order among equals; the first that
    // decodes is the one (the others are never decoded).
    struct Candidate {
        // Wide enough for the product of two int dimensions.
        long long area;
        std::vector<unsigned char> png;
    };
    std::vector<Candidate> candidates;
    for (auto& png : read_ico_png_images(path)) {
        const auto size = png_size(png);
        // Without a readable size the area is 0, so the image is tried last.
        candidates.push_back({size ? static_cast<long long>(size->first) * size->second : 0, std::move(png)});
    }
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Candidate& a, const Candidate& b) { return a.area > b.area; });
    for (const auto& c : candidates) {
        if (auto image = platform::decode_png(c.png)) return image;
    }
    return std::nullopt;
}

platform::TrayImage filled_image(int width, int height, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    platform::TrayImage image;
    image.width = width;
    image.height = height;
    image.rgba.reserve(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
    // Four bytes per pixel, alpha 255: a 2 by 1 image holds 8 bytes.
    for (int i = 0; i < width * height; ++i) image.rgba.insert(image.rgba.end(), {r, g, b, 255});
    return image;
}

}  // namespace lumivane

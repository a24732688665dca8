#include "platform/tray_image.h"

#include <algorithm>
#include <cstddef>

namespace lumivane::platform {

std::vector<std::array<double, 4>> scale_premultiplied(const TrayImage& image, int size) {
    if (size <= 0 || image.width <= 0 || image.height <= 0 ||
        image.rgba.size() <
            static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height) * 4)
        return {};
    std::vector<std::array<double, 4>> sum(static_cast<std::size_t>(size) * size, {0, 0, 0, 0});
    std::vector<int> count(sum.size(), 0);
    auto source = [&](int x, int y) {
        const std::uint8_t* p = &image.rgba[(static_cast<std::size_t>(y) * image.width + x) * 4];
        const double a = p[3] / 255.0;
        return std::array<double, 4>{p[0] * a, p[1] * a, p[2] * a, static_cast<double>(p[3])};
    };
    for (int y = 0; y < image.height; ++y) {
        const int ty = std::min(size - 1, (2 * y + 1) * size / (2 * image.height));
        for (int x = 0; x < image.width; ++x) {
            const int tx = std::min(size - 1, (2 * x + 1) * size / (2 * image.width));
            const auto s = source(x, y);
            auto& d = sum[static_cast<std::size_t>(ty) * size + tx];
            for (int k = 0; k < 4; ++k) d[k] += s[k];
            ++count[static_cast<std::size_t>(ty) * size + tx];
        }
    }
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            const std::size_t i = static_cast<std::size_t>(y) * size + x;
            if (count[i] == 0) {
                sum[i] = source(std::min(image.width - 1, x * image.width / size),
                                std::min(image.height - 1, y * image.height / size));
            } else {
                for (auto& v : sum[i]) v /= count[i];
            }
        }
    }
    return sum;
}

}  // namespace lumivane::platform

// PNG decoding with libpng, where the system has it (Linux).

#include <png.h>

#include "platform/png_decode.h"

namespace lumivane::platform {

std::optional<TrayImage> decode_png(const std::vector<unsigned char>& data) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, data.data(), data.size())) return std::nullopt;
    // Set after the header is read, which fills in the file's own format; the finishing read then
    // converts to RGBA.
    image.format = PNG_FORMAT_RGBA;
    TrayImage out;
    out.width = static_cast<int>(image.width);
    out.height = static_cast<int>(image.height);
    // Four bytes a pixel: a 2 by 3 image takes 24.
    out.rgba.resize(PNG_IMAGE_SIZE(image));
    if (out.width <= 0 || out.height <= 0 ||
        !png_image_finish_read(&image, nullptr, out.rgba.data(), 0, nullptr)) {
        // A rejected size skips the finishing read, so libpng's state is released here.
        png_image_free(&image);
        return std::nullopt;
    }
    return out;
}

}  // namespace lumivane::platform

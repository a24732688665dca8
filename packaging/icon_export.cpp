// Build tool: writes each PNG image of icon.ico as <out>/<N>x<N>/apps/lumivane.png, the layout of
// the hicolor icon theme. Usage: lumivane_icon_export ICON.ico OUT_DIR

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/tray/icon_file.h"

namespace {

// Width and height from the PNG header (IHDR follows the 8-byte signature and its own 8 bytes).
bool png_size(const std::vector<unsigned char>& png, unsigned& w, unsigned& h) {
    if (png.size() < 24) return false;
    auto be32 = [&](std::size_t at) {
        return (unsigned{png[at]} << 24) | (unsigned{png[at + 1]} << 16) | (unsigned{png[at + 2]} << 8) |
               unsigned{png[at + 3]};
    };
    w = be32(16);
    h = be32(20);
    return w > 0 && w == h;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s ICON.ico OUT_DIR\n", argv[0]);
        return 2;
    }
    const auto images = lumivane::read_ico_png_images(argv[1]);
    if (images.empty()) {
        std::fprintf(stderr, "%s: no PNG image in %s\n", argv[0], argv[1]);
        return 1;
    }
    for (const auto& png : images) {
        unsigned w = 0, h = 0;
        if (!png_size(png, w, h)) continue;
        const auto dir =
            std::filesystem::path(argv[2]) / (std::to_string(w) + "x" + std::to_string(h)) / "apps";
        std::filesystem::create_directories(dir);
        std::ofstream out(dir / "lumivane.png", std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
        if (!out) {
            std::fprintf(stderr, "%s: cannot write %s\n", argv[0], (dir / "lumivane.png").c_str());
            return 1;
        }
    }
    return 0;
}

// The Windows build carries no PNG decoder yet: the only user of decoded icon pixels is the tray
// icon, which the Windows backend does not offer yet. Nothing decodes, so a caller falls back
// to its plain image.

#include "app/icon_file.h"

namespace lumivane {

std::optional<platform::TrayImage> decode_png(const std::vector<unsigned char>&) { return std::nullopt; }

}  // namespace lumivane

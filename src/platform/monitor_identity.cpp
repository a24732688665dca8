/*
 * Reads a monitor's ids out of raw EDID bytes and carries them to and from a line of text.
 * identity_from_edid checks the block and has edid_vendor unpack the manufacturer, whose failure
 * voids the whole identity. identity_text and identity_from_text must agree on field names, number
 * bases and the path coming last; change them together. No state is kept between calls.
 */
#include "platform/monitor_identity.h"

#include <charconv>
#include <cstdio>

namespace lumivane::platform {
namespace {

constexpr std::string_view PATH_KEY = "path=";

std::string hex(std::uint64_t value, int digits) {
    // Room for the 16 digits of a full 64-bit value and the terminating zero.
    char buffer[17];
    std::snprintf(buffer, sizeof buffer, "%0*llx", digits, static_cast<unsigned long long>(value));
    return buffer;
}

template <typename T>
bool read_number(std::string_view text, int base, T& out) {
    if (text.empty()) return false;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out, base);
    // The whole text must be digits: "12x" is refused, though out already holds 0x12 by then, so
    // callers reset it.
    return error == std::errc() && end == text.data() + text.size();
}

}  // namespace

std::string edid_vendor(std::uint16_t packed) {
    // Three letters of five bits each, 1 for 'A'; the top bit is 0.
    if (packed & 0x8000) return {};
    std::string vendor;
    // From the first letter down: 0x10AC gives 4, 5, 12, which is "DEL".
    for (int shift = 10; shift >= 0; shift -= 5) {
        const unsigned letter = (packed >> shift) & 0x1Fu;
        if (letter < 1 || letter > 26) return {};
        vendor.push_back(static_cast<char>('A' + letter - 1));
    }
    return vendor;
}

MonitorIdentity identity_from_edid(std::span<const std::uint8_t> edid) {
    static constexpr std::uint8_t HEADER[8] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
    if (edid.size() < 128) return {};
    for (std::size_t i = 0; i < 8; ++i) {
        if (edid[i] != HEADER[i]) return {};
    }
    MonitorIdentity id;
    id.vendor = edid_vendor(static_cast<std::uint16_t>((edid[8] << 8) | edid[9]));
    if (id.vendor.empty()) return {};
    // Low byte first, unlike the vendor: bytes B1 A0 give 0xA0B1.
    id.product = static_cast<std::uint16_t>(edid[10] | (edid[11] << 8));
    id.serial = static_cast<std::uint32_t>(edid[12]) | (static_cast<std::uint32_t>(edid[13]) << 8) |
                (static_cast<std::uint32_t>(edid[14]) << 16) | (static_cast<std::uint32_t>(edid[15]) << 24);
    // FNV-1a, 64 bits: stable across builds and systems, unlike std::hash.
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    // Xor before multiply: swapping the two changes every hash, and texts already stored would no
    // longer match.
    for (const std::uint8_t byte : edid) {
        hash ^= byte;
        hash *= 0x100000001b3ULL;
    }
    id.edid_hash = hex(hash, 16);
    return id;
}

std::string identity_text(const MonitorIdentity& identity) {
    // empty() ignores serial and connector, so an identity with only those yields no text.
    if (identity.empty()) return {};
    // Appended piece by piece: the compiler of the Windows build warns falsely of a chain of +.
    std::string text = "vendor=";
    text.append(identity.vendor).append(";product=").append(hex(identity.product, 4));
    text.append(";serial=").append(hex(identity.serial, 8));
    if (!identity.edid_hash.empty()) text.append(";hash=").append(identity.edid_hash);
    // Connector 0 is written out only beside a device path; left out, it reads back as 0 anyway.
    if (identity.connector != 0 || !identity.device_path.empty())
        text.append(";connector=").append(std::to_string(identity.connector));
    if (!identity.device_path.empty()) text.append(";").append(PATH_KEY).append(identity.device_path);
    return text;
}

MonitorIdentity identity_from_text(std::string_view text) {
    MonitorIdentity id;
    while (!text.empty()) {
        // Tested before splitting, since a path may itself contain ';'.
        if (text.starts_with(PATH_KEY)) {
            id.device_path = std::string(text.substr(PATH_KEY.size()));
            break;
        }
        const std::size_t end = text.find(';');
        const std::string_view field = text.substr(0, end);
        // Advanced before the field is examined, so skipping a malformed one cannot loop forever.
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        const std::size_t equals = field.find('=');
        if (equals == std::string_view::npos) continue;
        const std::string_view key = field.substr(0, equals);
        const std::string_view value = field.substr(equals + 1);
        if (key == "vendor") {
            id.vendor = std::string(value);
        } else if (key == "product") {
            if (!read_number(value, 16, id.product)) id.product = 0;
        } else if (key == "serial") {
            if (!read_number(value, 16, id.serial)) id.serial = 0;
        } else if (key == "hash") {
            id.edid_hash = std::string(value);
        } else if (key == "connector") {
            if (!read_number(value, 10, id.connector)) id.connector = 0;
        }
    }
    return id;
}

}  // namespace lumivane::platform

#include "app/guardian/crash_guardian.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "gamma/monitor_settings.h"
#include "gamma/ramp_readback.h"

namespace lumivane {

namespace {

constexpr std::size_t RAMP_BYTES = 3 * 256 * 2;
constexpr std::size_t MAX_DEVICE = 1024;

// Sent for every ramp of a drag: one resize, then each channel copied as it is where the machine
// is little-endian (the wire's order), byte by byte elsewhere.
void put_ramp(std::string& out, const GammaRamp& ramp) {
    const std::size_t at = out.size();
    out.resize(at + RAMP_BYTES);
    char* to = out.data() + at;
    for (const GammaArray* channel : {&ramp.red, &ramp.green, &ramp.blue}) {
        if constexpr (std::endian::native == std::endian::little) {
            std::memcpy(to, channel->data(), channel->size() * 2);
            to += channel->size() * 2;
        } else {
            for (const std::uint16_t v : *channel) {
                *to++ = static_cast<char>(v & 0xFF);
                *to++ = static_cast<char>(v >> 8);
            }
        }
    }
}

GammaRamp get_ramp(std::string_view in) {
    GammaRamp ramp;
    std::size_t at = 0;
    for (GammaArray* channel : {&ramp.red, &ramp.green, &ramp.blue}) {
        for (std::uint16_t& v : *channel) {
            v = static_cast<std::uint16_t>(static_cast<unsigned char>(in[at]) |
                                           (static_cast<unsigned char>(in[at + 1]) << 8));
            at += 2;
        }
    }
    return ramp;
}

char kind_letter(GuardianMessage::Kind kind) {
    switch (kind) {
        case GuardianMessage::Kind::Opened:
            return 'O';
        case GuardianMessage::Kind::Writing:
            return 'W';
        case GuardianMessage::Kind::Released:
            break;
    }
    return 'R';
}

}  // namespace

// A letter, the device name's length (2 bytes), the name, and for O and W the ramp.
std::string encode_guardian_message(const GuardianMessage& message) {
    std::string out;
    out.reserve(3 + std::min(message.device.size(), MAX_DEVICE) + RAMP_BYTES);
    out.push_back(kind_letter(message.kind));
    const std::size_t n = std::min(message.device.size(), MAX_DEVICE);
    out.push_back(static_cast<char>(n & 0xFF));
    out.push_back(static_cast<char>(n >> 8));
    out.append(message.device, 0, n);
    if (message.kind != GuardianMessage::Kind::Released) put_ramp(out, message.ramp);
    return out;
}

std::optional<GuardianMessage> decode_guardian_message(std::string_view bytes) {
    if (bytes.size() < 3) return std::nullopt;
    GuardianMessage message;
    switch (bytes[0]) {
        case 'O':
            message.kind = GuardianMessage::Kind::Opened;
            break;
        case 'W':
            message.kind = GuardianMessage::Kind::Writing;
            break;
        case 'R':
            message.kind = GuardianMessage::Kind::Released;
            break;
        default:
            return std::nullopt;
    }
    const std::size_t n = static_cast<unsigned char>(bytes[1]) |
                          (static_cast<std::size_t>(static_cast<unsigned char>(bytes[2])) << 8);
    if (n == 0 || n > MAX_DEVICE) return std::nullopt;
    const std::size_t ramp_bytes = message.kind == GuardianMessage::Kind::Released ? 0 : RAMP_BYTES;
    if (bytes.size() != 3 + n + ramp_bytes) return std::nullopt;
    message.device.assign(bytes.substr(3, n));
    if (ramp_bytes) message.ramp = get_ramp(bytes.substr(3 + n));
    return message;
}

GuardedDisplays::Entry* GuardedDisplays::find(std::string_view device) {
    for (Entry& e : entries_)
        if (e.device_name == device) return &e;
    return nullptr;
}

void GuardedDisplays::take(const GuardianMessage& message) {
    Entry* entry = find(message.device);
    switch (message.kind) {
        case GuardianMessage::Kind::Opened: {
            // The device is opened now, while the display is lit: a display that goes dark later
            // is still found on the place it last used.
            auto device = platform_.open_gamma_device(message.device);
            if (!device) return;
            if (!entry) {
                entries_.push_back(Entry{message.device, nullptr, {}, {}});
                entry = &entries_.back();
            }
            // A read first: a device gives back exactly the native ramp behind a ramp it read
            // (a CRTC of another size than 256), where its start ramp is still in force.
            GammaRamp now;
            (void)device->get_ramp(now);
            entry->device = std::move(device);
            entry->start = message.ramp;
            return;
        }
        case GuardianMessage::Kind::Writing:
            if (!entry) return;
            entry->announced.push_back(message.ramp);
            if (entry->announced.size() > 2) entry->announced.pop_front();
            return;
        case GuardianMessage::Kind::Released:
            if (entry) entries_.erase(entries_.begin() + (entry - entries_.data()));
            return;
    }
}

int GuardedDisplays::restore() {
    static const GammaRamp neutral = compute_gamma_ramp(MonitorSettings{});
    int applied = 0;
    for (Entry& entry : entries_) {
        if (entry.announced.empty()) continue;  // never written: nothing of ours to take back
        const std::uint16_t tolerance = entry.device->read_back_tolerance();
        GammaRamp now;
        // A ramp that cannot be read is given back all the same: a screen left dark is worse.
        if (entry.device->get_last_place_ramp(now)) {
            const bool ours = std::any_of(entry.announced.begin(), entry.announced.end(),
                                          [&](const GammaRamp& r) { return ramps_match(now, r, tolerance); });
            const bool reset = ramps_match(now, neutral, tolerance > 2 ? tolerance : 2);
            if (!ours && !reset) continue;
            if (ramps_match(now, entry.device->as_read_back(entry.start), tolerance)) continue;
        }
        const platform::RampResult result = entry.device->set_last_place_ramp(entry.start);
        if (result == platform::RampResult::Disconnected) break;  // the server is gone: nothing to do
        if (result == platform::RampResult::Applied) ++applied;
    }
    return applied;
}

int run_crash_guardian(platform::Platform& platform, platform::GuardedProcess& link) {
    GuardedDisplays displays(platform);
    link.ready();
    const auto end = link.wait_for_end([&](std::string_view bytes) {
        if (const auto message = decode_guardian_message(bytes)) displays.take(*message);
    });
    if (end == platform::GuardedProcess::End::Died) displays.restore();
    return 0;
}

}  // namespace lumivane

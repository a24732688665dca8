#include "platform/ramp_resample.h"

#include <algorithm>

namespace lumivane::platform {

namespace {
// The high half of a 64 by 64 bit product (one multiply instruction on 64-bit targets).
__extension__ typedef unsigned __int128 Wide;
inline std::uint64_t high_half(std::uint64_t a, std::uint64_t b) {
    return static_cast<std::uint64_t>((static_cast<Wide>(a) * b) >> 64);
}
}  // namespace

void resample_channel(std::span<const std::uint16_t> in, std::span<std::uint16_t> out) {
    if (in.empty() || out.empty()) return;
    if (in.size() == out.size()) {  // the common case, once per slider movement
        std::copy(in.begin(), in.end(), out.begin());
        return;
    }
    const std::uint64_t den = out.size() > 1 ? out.size() - 1 : 1;
    const std::uint64_t span = in.size() - 1;
    for (std::size_t j = 0; j < out.size(); ++j) {
        const std::uint64_t num = j * span;
        const std::size_t k = static_cast<std::size_t>(num / den);
        const std::uint64_t frac = num % den;
        if (frac == 0) {
            out[j] = in[k];
            continue;
        }
        // A convex combination of two entries, so never negative and never above 65535.
        const std::uint64_t v = in[k] * (den - frac) + in[k + 1] * frac;
        out[j] = static_cast<std::uint16_t>((v + den / 2) / den);
    }
}

ResampleTable::ResampleTable(std::size_t in_size, std::size_t out_size)
    : in_size_(in_size), out_size_(out_size) {
    if (in_size == 0 || out_size == 0) return;
    // The same numbers as resample_channel, so that apply gives its output exactly.
    den_ = out_size > 1 ? out_size - 1 : 1;
    const std::uint64_t span = in_size - 1;
    steps_.resize(out_size);
    for (std::size_t j = 0; j < out_size; ++j) {
        const std::uint64_t num = j * span;
        steps_[j] = {static_cast<std::uint32_t>(num / den_), static_cast<std::uint32_t>(num % den_)};
    }
    if (in_size < out_size) {
        interval_start_.assign(in_size + 1, static_cast<std::uint32_t>(out_size));
        weight_.resize(out_size);
        std::size_t k = 0;
        for (std::size_t j = 0; j < out_size; ++j) {
            while (k <= steps_[j].k) interval_start_[k++] = static_cast<std::uint32_t>(j);
            weight_[j] = static_cast<double>(steps_[j].frac) / static_cast<double>(den_);
        }
        // floor((v + den / 2) / den) with v / den = y exactly: the quotients lie on a grid of
        // 1 / den, so adding half a step more changes none of them and keeps every sum half a
        // step away from an integer.
        rounding_ = (2.0 * static_cast<double>(den_ / 2) + 1.0) / (2.0 * static_cast<double>(den_));
    }
    // With m = ceil(2^64 / den) and m * den = 2^64 + e (0 <= e < den), the high half of n * m is
    // floor(n / den) whenever n * e < 2^64. A numerator is below 65536 * den <= 2^32, so it always is.
    reciprocal_ = den_ == 1 ? 0 : ~std::uint64_t{0} / den_ + 1;
}

void ResampleTable::apply(std::span<const std::uint16_t> in, std::span<std::uint16_t> out) const {
    if (in.size() != in_size_ || out.size() != out_size_ || steps_.empty()) {
        resample_channel(in, out);
        return;
    }
    if (in_size_ == out_size_) {
        std::copy(in.begin(), in.end(), out.begin());
        return;
    }
    if (!weight_.empty()) {
        const std::size_t last = in_size_ - 1;
        const double* weight = weight_.data();
        std::uint16_t* o = out.data();
        for (std::size_t k = 0; k < in_size_; ++k) {
            const double a = in[k];
            const double step = static_cast<double>(in[k < last ? k + 1 : last]) - a;
            const double base = a + rounding_;
            const std::uint32_t end = interval_start_[k + 1];
            for (std::uint32_t j = interval_start_[k]; j < end; ++j) {
                o[j] = static_cast<std::uint16_t>(static_cast<std::int32_t>(base + step * weight[j]));
            }
        }
        return;
    }
    const std::uint64_t den = den_;
    const std::uint64_t half = den / 2;
    const std::uint64_t m = reciprocal_;
    const std::size_t last = in_size_ - 1;
    for (std::size_t j = 0; j < out_size_; ++j) {
        const Step s = steps_[j];
        // Where frac is 0 the sum is in[k] * den + den / 2, which gives in[k] back: no branch, and
        // the right neighbour's weight is 0 (clamped at the last entry).
        const std::size_t k1 = s.k < last ? s.k + 1 : last;
        const std::uint64_t v = in[s.k] * (den - s.frac) + in[k1] * std::uint64_t{s.frac} + half;
        out[j] = static_cast<std::uint16_t>(m == 0 ? v : high_half(v, m));
    }
}

void NativeRampAdapter::resize(std::size_t size) {
    size_ = size;
    to_native_ = ResampleTable(256, size);
    from_native_ = ResampleTable(size, 256);
    buffer_.assign(3 * size, 0);
}

GammaRamp NativeRampAdapter::from_native(const std::uint16_t* red, const std::uint16_t* green,
                                         const std::uint16_t* blue) {
    const auto channel = [this](const std::uint16_t* p) { return std::span<const std::uint16_t>(p, size_); };
    GammaRamp ramp;
    from_native_.apply(channel(red), ramp.red);
    from_native_.apply(channel(green), ramp.green);
    from_native_.apply(channel(blue), ramp.blue);
    if (!have_start_) {
        have_start_ = true;
        start_ramp_ = ramp;
        start_native_.assign(red, red + size_);
        start_native_.insert(start_native_.end(), green, green + size_);
        start_native_.insert(start_native_.end(), blue, blue + size_);
    }
    return ramp;
}

const std::uint16_t* NativeRampAdapter::to_native(const GammaRamp& ramp) {
    const std::span<std::uint16_t> all(buffer_);
    if (have_start_ && ramp == start_ramp_) {
        if (start_native_.size() == 3 * size_) return start_native_.data();
        // The CRTC's size changed since the start ramp was read: converted from the native copy,
        // which has more detail than our 256 entries.
        const std::size_t old_size = start_native_.size() / 3;
        const std::span<const std::uint16_t> start(start_native_);
        for (std::size_t ch = 0; ch < 3; ++ch) {
            resample_channel(start.subspan(ch * old_size, old_size), all.subspan(ch * size_, size_));
        }
        return buffer_.data();
    }
    to_native_.apply(ramp.red, all.subspan(0, size_));
    to_native_.apply(ramp.green, all.subspan(size_, size_));
    to_native_.apply(ramp.blue, all.subspan(2 * size_, size_));
    return buffer_.data();
}

std::string edid_monitor_name(std::span<const std::uint8_t> edid) {
    static constexpr std::uint8_t HEADER[8] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
    if (edid.size() < 128) return {};
    for (std::size_t i = 0; i < 8; ++i) {
        if (edid[i] != HEADER[i]) return {};
    }
    // Four 18-byte descriptors from byte 54; a display descriptor starts with two zero bytes.
    for (std::size_t d = 54; d + 18 <= 126; d += 18) {
        if (edid[d] != 0 || edid[d + 1] != 0 || edid[d + 3] != 0xFC) continue;
        std::string name;
        for (std::size_t i = d + 5; i < d + 18 && edid[i] != 0x0A; ++i) {
            const auto ch = edid[i];
            name.push_back(ch >= 0x20 && ch < 0x7F ? static_cast<char>(ch) : '?');
        }
        while (!name.empty() && name.back() == ' ') name.pop_back();
        return name;
    }
    return {};
}

}  // namespace lumivane::platform

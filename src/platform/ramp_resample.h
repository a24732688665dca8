#pragma once

// A CRTC's gamma ramp has the CRTC's own size (256, 1024, 4096, ...), while the rest of the
// program speaks in 256-entry channels. Resampling is linear interpolation with exact integer
// arithmetic, so equal sizes copy entry for entry and the end points always survive.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/gamma_ramp.h"

namespace lumivane::platform {

// Fills every entry of `out` from `in`; entry j of `out` lies at j * (in.size() - 1) /
// (out.size() - 1) of `in`, rounded to nearest. An empty `in` leaves `out` untouched.
void resample_channel(std::span<const std::uint16_t> in, std::span<std::uint16_t> out);

// resample_channel between two fixed sizes, worked out once, with the same output entry for entry.
// A slider drag converts a ramp per event on CRTCs with 1024 or 4096 entries: there, each output
// entry is its interval's start plus the step times a weight worked out once, in doubles, whose
// error (about 1e-11) is far below the 1 / (2 * den) that separates the exact quotients from the
// rounding boundaries. Converting to fewer entries (a ramp read back) divides by the constant
// denominator as a multiply by its reciprocal, exact for every numerator that can occur.
class ResampleTable {
public:
    ResampleTable() = default;
    ResampleTable(std::size_t in_size, std::size_t out_size);
    std::size_t in_size() const { return in_size_; }
    std::size_t out_size() const { return out_size_; }
    // As resample_channel(in, out); `in` and `out` must have the table's sizes.
    void apply(std::span<const std::uint16_t> in, std::span<std::uint16_t> out) const;

private:
    struct Step {
        std::uint32_t k;     // the input entry at or left of the output entry
        std::uint32_t frac;  // the weight of entry k + 1, out of den_
    };
    std::size_t in_size_ = 0;
    std::size_t out_size_ = 0;
    std::vector<Step> steps_;
    // Converting to more entries: where each input interval's outputs start (in_size + 1 of
    // them), each output's weight frac / den, and the rounding offset (2 * (den / 2) + 1) / (2 den).
    std::vector<std::uint32_t> interval_start_;
    std::vector<double> weight_;
    double rounding_ = 0;
    std::uint64_t den_ = 1;
    std::uint64_t reciprocal_ = 0;  // ceil(2^64 / den_); 0 when den_ is 1
};

// The conversions of one CRTC's gamma device between its native ramp (size entries a channel,
// channel after channel) and our 256-entry ramp. Resampling loses detail when the size is not
// 256, so the first native ramp read is kept: handing back the 256-entry ramp made from it
// gives that native ramp again, exactly.
class NativeRampAdapter {
public:
    explicit NativeRampAdapter(std::size_t size) { resize(size); }
    std::size_t size() const { return size_; }
    // The CRTC's size changed (a driver may do that on a mode change): convert for the new one.
    void resize(std::size_t size);
    // From a native ramp read from the CRTC (three channels of size() entries).
    GammaRamp from_native(const std::uint16_t* red, const std::uint16_t* green, const std::uint16_t* blue);
    // The native ramp to send for this ramp: 3 * size() entries, valid until the next call.
    const std::uint16_t* to_native(const GammaRamp& ramp);

private:
    std::size_t size_ = 0;
    ResampleTable to_native_;            // 256 entries to size_
    ResampleTable from_native_;          // size_ entries to 256
    std::vector<std::uint16_t> buffer_;  // reused: a slider drag writes a ramp per event
    bool have_start_ = false;
    GammaRamp start_ramp_;
    std::vector<std::uint16_t> start_native_;
};

// The monitor name of an EDID block (descriptor tag 0xFC), printable ASCII; empty if none.
std::string edid_monitor_name(std::span<const std::uint8_t> edid);

}  // namespace lumivane::platform

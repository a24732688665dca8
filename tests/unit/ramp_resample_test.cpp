// Resampling between our 256-entry channels and a CRTC's own ramp size, and the EDID monitor
// name. Pure functions: no X server.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "platform/gamma_ramp.h"
#include "platform/ramp_resample.h"

namespace {

using lumivane::GammaArray;
using lumivane::platform::edid_monitor_name;
using lumivane::platform::resample_channel;

GammaArray neutral() {
    GammaArray a{};
    for (int i = 0; i < 256; ++i) a[i] = static_cast<std::uint16_t>(i * 257);
    return a;
}

GammaArray scrambled() {
    GammaArray a{};
    for (int i = 0; i < 256; ++i) a[i] = static_cast<std::uint16_t>((i * 7919) % 65536);
    return a;
}

TEST(ResampleChannel, SameSizeCopiesEntryForEntry) {
    for (const GammaArray& in : {neutral(), scrambled()}) {
        GammaArray out{};
        resample_channel(in, out);
        EXPECT_EQ(out, in);
    }
}

// Sizes that hardware uses, and odd ones.
class ResampleSizes : public ::testing::TestWithParam<std::size_t> {};

TEST_P(ResampleSizes, LinearRampStaysLinearAndEndsSurvive) {
    const std::size_t n = GetParam();
    std::vector<std::uint16_t> out(n);
    resample_channel(neutral(), out);
    EXPECT_EQ(out.front(), 0);
    EXPECT_EQ(out.back(), 65535);
    for (std::size_t j = 0; j < n; ++j) {
        const double exact = 65535.0 * static_cast<double>(j) / static_cast<double>(n - 1);
        EXPECT_LE(std::fabs(out[j] - exact), 0.5 + 1e-9) << "entry " << j << " of " << n;
    }
}

TEST_P(ResampleSizes, RoundTripThroughTheCrtcSize) {
    const std::size_t n = GetParam();
    // A smooth ramp survives a trip through a finer ramp within one step.
    std::vector<std::uint16_t> native(n);
    resample_channel(neutral(), native);
    GammaArray back{};
    resample_channel(native, back);
    if (n >= 256) {
        for (int i = 0; i < 256; ++i) {
            EXPECT_LE(std::abs(back[i] - neutral()[i]), 1) << "entry " << i << " via " << n;
        }
    }
    // Whatever the shape, the end points come back exactly.
    resample_channel(scrambled(), native);
    resample_channel(native, back);
    EXPECT_EQ(back.front(), scrambled().front());
    EXPECT_EQ(back.back(), scrambled().back());
}

INSTANTIATE_TEST_SUITE_P(CrtcSizes, ResampleSizes, ::testing::Values(2, 16, 255, 257, 1024, 4096));

TEST(ResampleChannel, EntriesOnTheGridAreTakenExactly) {
    // 1024 entries: every 341st lands on an input entry (1023 = 3 * 341, 255 = 3 * 85).
    const GammaArray in = scrambled();
    std::vector<std::uint16_t> out(1024);
    resample_channel(in, out);
    EXPECT_EQ(out[0], in[0]);
    EXPECT_EQ(out[341], in[85]);
    EXPECT_EQ(out[682], in[170]);
    EXPECT_EQ(out[1023], in[255]);
    // Between grid points: the interpolation of the two neighbours, rounded.
    const double pos = 1.0 * 255.0 / 1023.0;
    const double want = in[0] + (in[1] - in[0]) * pos;
    EXPECT_EQ(out[1], static_cast<std::uint16_t>(std::lround(want)));
}

TEST(ResampleChannel, DegenerateSizes) {
    std::vector<std::uint16_t> one(1);
    resample_channel(scrambled(), one);
    EXPECT_EQ(one[0], scrambled()[0]);

    const std::vector<std::uint16_t> single = {4242};
    GammaArray flat{};
    resample_channel(single, flat);
    for (auto v : flat) EXPECT_EQ(v, 4242);

    GammaArray untouched = neutral();
    resample_channel(std::span<const std::uint16_t>(), untouched);
    EXPECT_EQ(untouched, neutral());
}

// The table worked out once per pair of sizes gives exactly what resample_channel gives, both
// ways between 256 entries and the CRTC's size and between two CRTC sizes, for smooth ramps, for
// the largest values (where a rounding division by multiply would first go wrong) and for noise.
TEST(ResampleTable, SameOutputAsResampleChannel) {
    using lumivane::platform::ResampleTable;
    const std::size_t sizes[] = {1,    2,    3,    17,   255,  256,  257,  1000,
                                 1023, 1024, 1025, 2048, 4095, 4096, 4097, 65535};
    std::uint32_t seed = 12345;
    const auto noise = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<std::uint16_t>(seed >> 16);
    };
    const auto inputs = [&](std::size_t n) {
        std::vector<std::uint16_t> linear(n), top(n, 65535), alternating(n), random(n);
        for (std::size_t i = 0; i < n; ++i) {
            linear[i] = static_cast<std::uint16_t>(n > 1 ? i * 65535 / (n - 1) : 0);
            alternating[i] = i % 2 ? 65535 : 0;
            random[i] = noise();
        }
        return std::vector<std::vector<std::uint16_t>>{linear, top, alternating, random};
    };
    std::vector<std::pair<std::size_t, std::size_t>> pairs;
    for (std::size_t n : sizes) {
        pairs.emplace_back(256, n);
        pairs.emplace_back(n, 256);
    }
    pairs.emplace_back(1024, 4096);
    pairs.emplace_back(4096, 1024);
    pairs.emplace_back(1000, 4097);
    for (const auto& [from, to] : pairs) {
        const ResampleTable table(from, to);
        EXPECT_EQ(table.in_size(), from);
        EXPECT_EQ(table.out_size(), to);
        for (const auto& in : inputs(from)) {
            std::vector<std::uint16_t> expected(to, 7), got(to, 7);
            resample_channel(in, expected);
            table.apply(in, got);
            ASSERT_EQ(got, expected) << from << " to " << to;
        }
    }
}

// A CRTC with 1024 entries a channel whose start ramp has detail that 256 entries cannot hold.
TEST(NativeRampAdapter, TheFirstReadingGoesBackExactlyOtherRampsAreResampled) {
    using lumivane::GammaRamp;
    using lumivane::platform::NativeRampAdapter;
    const std::size_t n = 1024;
    std::vector<std::uint16_t> red(n), green(n), blue(n);
    for (std::size_t j = 0; j < n; ++j) {
        red[j] = static_cast<std::uint16_t>((j * 7919) % 65536);
        green[j] = static_cast<std::uint16_t>(65535 - j * 64);
        blue[j] = static_cast<std::uint16_t>(j % 2 ? 60000 : 100);
    }
    NativeRampAdapter adapter(n);
    const GammaRamp start = adapter.from_native(red.data(), green.data(), blue.data());
    EXPECT_EQ(start.red[0], red[0]);
    EXPECT_EQ(start.red[255], red[n - 1]);

    // A later reading of something else does not replace the start copy.
    std::vector<std::uint16_t> flat(n, 1234);
    const GammaRamp later = adapter.from_native(flat.data(), flat.data(), flat.data());
    for (auto v : later.green) EXPECT_EQ(v, 1234);

    const std::uint16_t* sent = adapter.to_native(start);
    EXPECT_TRUE(std::equal(red.begin(), red.end(), sent));
    EXPECT_TRUE(std::equal(green.begin(), green.end(), sent + n));
    EXPECT_TRUE(std::equal(blue.begin(), blue.end(), sent + 2 * n));

    // Any other ramp is resampled to the CRTC's size: the neutral one comes out linear.
    GammaRamp neutral_ramp;
    neutral_ramp.red = neutral_ramp.green = neutral_ramp.blue = neutral();
    sent = adapter.to_native(neutral_ramp);
    for (std::size_t j = 0; j < 3 * n; ++j) {
        const double exact = 65535.0 * static_cast<double>(j % n) / static_cast<double>(n - 1);
        ASSERT_LE(std::fabs(sent[j] - exact), 0.5 + 1e-9) << "entry " << j;
    }

    // After a size change the start copy no longer fits and is not sent.
    adapter.resize(256);
    sent = adapter.to_native(start);
    EXPECT_TRUE(std::equal(start.red.begin(), start.red.end(), sent));
}

// The output now has a CRTC of another size (it moved, or the driver changed it): the start ramp
// goes back converted from the native copy read at start, not from its 256-entry rendering.
TEST(NativeRampAdapter, AfterASizeChangeTheStartRampIsConvertedFromItsNativeCopy) {
    using lumivane::GammaRamp;
    using lumivane::platform::NativeRampAdapter;
    using lumivane::platform::resample_channel;
    const std::size_t n = 1024, m = 4096;
    std::vector<std::uint16_t> red(n), green(n), blue(n);
    for (std::size_t j = 0; j < n; ++j) {
        red[j] = static_cast<std::uint16_t>((j * 7919) % 65536);
        green[j] = static_cast<std::uint16_t>(j % 2 ? 60000 : 100);  // detail 256 entries lose
        blue[j] = static_cast<std::uint16_t>(j * 64);
    }
    NativeRampAdapter adapter(n);
    const GammaRamp start = adapter.from_native(red.data(), green.data(), blue.data());
    adapter.resize(m);
    const std::uint16_t* sent = adapter.to_native(start);
    std::size_t offset = 0;
    for (const auto* native : {&red, &green, &blue}) {
        std::vector<std::uint16_t> expected(m);
        resample_channel(*native, expected);
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), sent + offset)) << "channel at " << offset;
        offset += m;
    }
    // Not what the 256-entry rendering would give.
    std::vector<std::uint16_t> from_256(m);
    resample_channel(start.green, from_256);
    EXPECT_FALSE(std::equal(from_256.begin(), from_256.end(), sent + m));
}

std::vector<std::uint8_t> edid_with(std::vector<std::vector<std::uint8_t>> descriptors) {
    std::vector<std::uint8_t> e(128, 0);
    const std::uint8_t header[8] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
    std::copy(header, header + 8, e.begin());
    for (std::size_t d = 0; d < descriptors.size(); ++d) {
        std::copy(descriptors[d].begin(), descriptors[d].end(), e.begin() + 54 + 18 * d);
    }
    return e;
}

std::vector<std::uint8_t> text_descriptor(std::uint8_t tag, const std::string& text) {
    std::vector<std::uint8_t> d = {0, 0, 0, tag, 0};
    for (char ch : text) d.push_back(static_cast<std::uint8_t>(ch));
    if (d.size() < 18) d.push_back(0x0A);
    while (d.size() < 18) d.push_back(0x20);
    return d;
}

TEST(EdidMonitorName, Cases) {
    // A timing descriptor first (non-zero pixel clock), then serial number and name.
    std::vector<std::uint8_t> timing(18, 0x11);
    EXPECT_EQ(edid_monitor_name(
                  edid_with({timing, text_descriptor(0xFF, "SN123"), text_descriptor(0xFC, "DELL U2415")})),
              "DELL U2415");
    EXPECT_EQ(edid_monitor_name(edid_with({text_descriptor(0xFC, "THIRTEENCHARS")})), "THIRTEENCHARS");
    EXPECT_EQ(edid_monitor_name(edid_with({text_descriptor(0xFC, std::string("A\x01\xC3Z"))})), "A??Z");
    EXPECT_EQ(edid_monitor_name(edid_with({text_descriptor(0xFF, "SN123")})), "");
    auto bad_header = edid_with({text_descriptor(0xFC, "X")});
    bad_header[1] = 0;
    EXPECT_EQ(edid_monitor_name(bad_header), "");
    auto truncated = edid_with({text_descriptor(0xFC, "X")});
    truncated.resize(100);
    EXPECT_EQ(edid_monitor_name(truncated), "");
}

}  // namespace

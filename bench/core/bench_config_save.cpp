// Every profile and hotkey command rewrites the whole file. The document has 50 profiles and
// 20 hotkeys; serialising alone is the baseline for the full atomic save (temporary file,
// flush to disk, rename), written to a private temporary folder.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "config/config.h"

namespace {

namespace fs = std::filesystem;
using lumivane::ConfigDocument;

// Built the same way on each call, so both benchmarks work on equal content.
ConfigDocument make_document() {
    ConfigDocument doc = lumivane::new_config_document();
    for (int i = 0; i < 50; ++i) {
        ConfigDocument p = ConfigDocument::object();
        p["brightness"] = 0.5 + i * 0.0123456789;
        p["contrast"] = 1.0 + i * 0.01;
        p["gamma_r"] = 0.1 + i * 0.07;
        p["gamma_g"] = 1.0;
        // Runs from about 0.667 at i = 0 to 49.667 at i = 49, fractions with no short decimal
        // form.
        p["gamma_b"] = 2.0 / 3.0 + i;
        doc["profiles"]["配置 " + std::to_string(i)] = p;
    }
    // Binds f1 to f20 to profiles 0 to 19, all created by the loop above.
    for (int i = 0; i < 20; ++i)
        doc["hotkeys"]["ctrl+alt+f" + std::to_string(i + 1)] = "配置 " + std::to_string(i);
    doc["last_profile"] = "配置 3";
    return doc;
}

fs::path temp_folder() {
    // mkdtemp overwrites the six X's in place, so the string must be writable and afterwards holds
    // the real folder name.
    std::string pattern = (fs::temp_directory_path() / "lumivane-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    return pattern;
}

void BM_SerializeConfig(benchmark::State& state) {
    const ConfigDocument doc = make_document();
    for (auto _ : state) {
        auto text = lumivane::serialize_config(doc);
        benchmark::DoNotOptimize(text);
    }
}

void BM_SaveConfig(benchmark::State& state) {
    const ConfigDocument doc = make_document();
    // Created before the timed loop, so only the saves are measured.
    const fs::path folder = temp_folder();
    const fs::path path = folder / "config.json";
    for (auto _ : state) {
        auto result = lumivane::save_config(doc, path);
        if (!result.ok) {
            // SkipWithError does not leave the loop by itself, hence the break.
            state.SkipWithError(result.error.c_str());
            break;
        }
    }
    // With an error code, a missing file after a failed save skips the byte count instead of
    // throwing.
    std::error_code ec;
    const auto size = fs::file_size(path, ec);
    // One size serves all iterations because each saves the same document.
    if (!ec) state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(size));
    fs::remove_all(folder, ec);
}

BENCHMARK(BM_SerializeConfig);
BENCHMARK(BM_SaveConfig)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();

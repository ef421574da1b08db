// Strict parsing with positions against nlohmann's own parser, on a settings
// file with many alert rules (the largest document the program reads today).
#include <benchmark/benchmark.h>

#include "config/app_config.h"
#include "util/json.h"

namespace {

std::string large_config() {
  tallowmere::AppConfig config;
  for (int i = 0; i < 20000; ++i)
    config.alertRules.push_back({"rule-" + std::to_string(i), "/mnt/disk" + std::to_string(i), 90,
                                 "https://hooks.example.test/" + std::to_string(i), i % 2 == 0});
  return tallowmere::config_to_file_text(config);
}

void BM_StrictDecodeConfig(benchmark::State& state) {
  const std::string text = large_config();
  for (auto _ : state) benchmark::DoNotOptimize(tallowmere::config_from_text(text));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_StrictDecodeConfig)->Unit(benchmark::kMillisecond);

void BM_PlainNlohmannParse(benchmark::State& state) {
  const std::string text = large_config();
  for (auto _ : state) benchmark::DoNotOptimize(tallowmere::Json::parse(text));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_PlainNlohmannParse)->Unit(benchmark::kMillisecond);

}  // namespace

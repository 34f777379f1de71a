// numberText and parseNumber against the standard library's conversions, on
// the same million random finite Singles (all bit patterns equally likely)
// and on their texts.
#include <benchmark/benchmark.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "numbers/number_text.hpp"
#include "numbers/parse_number.hpp"

namespace {

constexpr std::size_t count = 1'000'000;

// The fixed seed makes every call return the same sequence, so all six benchmarks work on
// identical values.
std::vector<float> randomSingles() {
  std::mt19937 random(42);
  std::vector<float> values;
  values.reserve(count);
  while (values.size() < count) {
    float f = std::bit_cast<float>(static_cast<std::uint32_t>(random()));
    // Drops infinities and NaNs, the patterns whose exponent bits are all ones: one in 256, so
    // slightly more than a million draws are needed.
    if (std::isfinite(f)) values.push_back(f);
  }
  return values;
}

// The texts come from numberText, so all three parsers read its spelling of the numbers.
std::vector<std::string> randomTexts() {
  std::vector<std::string> texts;
  texts.reserve(count);
  for (float f : randomSingles()) texts.push_back(npc::numberText(f));
  return texts;
}

// The values are made before the state loop, which keeps their generation out of the timing.
void textNumberText(benchmark::State& state) {
  const auto values = randomSingles();
  for (auto _ : state)
    for (float f : values) benchmark::DoNotOptimize(npc::numberText(f));
  // One iteration is a whole pass over the values, so three iterations count as 3,000,000 items.
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * count));
}

void textToChars(benchmark::State& state) {
  const auto values = randomSingles();
  char buffer[32];
  for (auto _ : state)
    for (float f : values) {
      // to_chars writes no terminating NUL; r.ptr marks the end of the text, and the string built
      // from it is part of the measured cost.
      auto r = std::to_chars(buffer, buffer + sizeof buffer, f);
      benchmark::DoNotOptimize(std::string(buffer, r.ptr));
    }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * count));
}

void textSnprintf(benchmark::State& state) {
  const auto values = randomSingles();
  char buffer[32];
  for (auto _ : state)
    for (float f : values) {
      // Seven significant digits need at most 13 characters, as in -1.234567E-38, so the buffer
      // never truncates and n is the text's true length.
      int n = std::snprintf(buffer, sizeof buffer, "%.7G", static_cast<double>(f));
      benchmark::DoNotOptimize(std::string(buffer, static_cast<std::size_t>(n)));
    }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * count));
}

void parseParseNumber(benchmark::State& state) {
  const auto texts = randomTexts();
  for (auto _ : state)
    for (const auto& t : texts) benchmark::DoNotOptimize(npc::parseNumber(t).value);
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * count));
}

void parseStrtof(benchmark::State& state) {
  const auto texts = randomTexts();
  for (auto _ : state)
    for (const auto& t : texts) benchmark::DoNotOptimize(std::strtof(t.c_str(), nullptr));
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * count));
}

void parseFromChars(benchmark::State& state) {
  const auto texts = randomTexts();
  for (auto _ : state)
    for (const auto& t : texts) {
      // from_chars leaves f untouched when it fails, so the 0 keeps the value defined.
      float f = 0;
      std::from_chars(t.data(), t.data() + t.size(), f);
      benchmark::DoNotOptimize(f);
    }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * count));
}

// With a million conversions per iteration, a time of 50 ms reads directly as 50 ns per
// conversion.
BENCHMARK(textNumberText)->Unit(benchmark::kMillisecond);
BENCHMARK(textToChars)->Unit(benchmark::kMillisecond);
BENCHMARK(textSnprintf)->Unit(benchmark::kMillisecond);
BENCHMARK(parseParseNumber)->Unit(benchmark::kMillisecond);
BENCHMARK(parseStrtof)->Unit(benchmark::kMillisecond);
BENCHMARK(parseFromChars)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

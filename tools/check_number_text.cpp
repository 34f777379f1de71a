// Compares numberText with the exact derivation for every bit pattern of a
// Single that is not a NaN, on all cores. Writes one result line to the file
// named by the first argument (default number_text_check.txt).
#include <algorithm>
#include <atomic>
#include <bit>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "exact_text.hpp"
#include "numbers/number_text.hpp"

int main(int argc, char** argv) {
  const char* resultPath = argc > 1 ? argv[1] : "number_text_check.txt";
  // Built once and shared by all threads without a lock: text() is const and only reads the table
  // of powers.
  const npc::exact::ExactText exact;
  constexpr std::uint64_t total = 1ull << 32;
  constexpr std::uint64_t block = 1ull << 20;
  // Holds the first pattern of the next block, not a block number: 0, 1048576, 2097152 and so on.
  std::atomic<std::uint64_t> nextBlock{0};
  std::atomic<std::uint64_t> checked{0};
  std::atomic<std::uint64_t> mismatches{0};
  std::mutex reportLock;
  const auto started = std::chrono::steady_clock::now();

  auto work = [&] {
    std::uint64_t myChecked = 0, myMismatches = 0;
    // fetch_add hands each block to one thread only. total is a whole number of blocks (4096), so
    // the inner loop never runs past the last pattern.
    for (std::uint64_t b; (b = nextBlock.fetch_add(block)) < total;) {
      for (std::uint64_t i = b; i < b + block; ++i) {
        auto bits = static_cast<std::uint32_t>(i);
        // An all-ones exponent with a zero fraction is an infinity and is still compared: 7F800000
        // stays, 7F800001 is skipped.
        if ((bits & 0x7F800000u) == 0x7F800000u && (bits & 0x7FFFFFu) != 0) continue;  // NaN
        float value = std::bit_cast<float>(bits);
        ++myChecked;
        std::string fast = npc::numberText(value);
        std::string slow = exact.text(value);
        if (fast != slow) {
          // The limit of 20 printed lines is per thread; later mismatches are still counted.
          if (++myMismatches <= 20) {
            std::lock_guard lock(reportLock);
            std::printf("mismatch %08X: numberText %s, exact %s\n", bits, fast.c_str(), slow.c_str());
          }
        }
      }
    }
    checked += myChecked;
    mismatches += myMismatches;
  };

  // hardware_concurrency may return 0 when the count is unknown.
  unsigned threads = std::max(1u, std::thread::hardware_concurrency());
  std::vector<std::thread> pool;
  for (unsigned t = 0; t < threads; ++t) pool.emplace_back(work);
  // The totals are complete only after every join, since each thread adds its counts as it ends.
  for (auto& t : pool) t.join();

  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  char line[200];
  // A full run checks 2^32 - 2 × (2^23 - 1) = 4278190082 patterns.
  std::snprintf(line, sizeof line, "patterns checked %llu, mismatches %llu, threads %u, seconds %.1f\n",
                static_cast<unsigned long long>(checked.load()), static_cast<unsigned long long>(mismatches.load()),
                threads, seconds);
  std::fputs(line, stdout);
  if (FILE* f = std::fopen(resultPath, "w")) {
    std::fputs(line, f);
    std::fclose(f);
  }
  return mismatches.load() == 0 ? 0 : 1;
}

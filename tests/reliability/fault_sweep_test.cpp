// Every file system call of each flow fails in turn: first the calls of a
// clean run are counted, then call N fails, for every N, with ENOSPC and with
// EIO, or runs out of memory. Whatever fails, the run ends with a known status
// and its report, each file is exactly as it was or exactly as the run makes
// it, nothing is left open and no temporary file is left.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <functional>
#include <new>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "support/tracking_file_system.hpp"
#include "reliability/run_fixture.hpp"
#include "support/memory_host.hpp"
#include "run/program.hpp"

namespace npc::testing {
namespace {

struct Flow {
  const char* what;
  const char* counter;    // nullptr: no counter file
  const char* character;  // npc1.txt, nullptr: none
  std::string input;
  std::set<std::string> counters;    // the counter afterwards: old or new
  std::set<std::string> characters;  // npc1.txt afterwards
};

// Call n of each kind of fault fails in each flow; check(status, out) judges
// the run's end, and the files are checked here. handlesClosed: every handle
// the run opened is closed at its end.
void sweep(const std::vector<std::pair<std::string, Fault>>& kinds, bool handlesClosed,
           const std::function<void(int, const std::string&)>& check) {
  const std::string old = characterFile("Old");
  const Flow flows[] = {
      // The first-time opening makes the counter empty before its line.
      {"first run", nullptr, nullptr, "y\n1\n" + characterAnswers(), {"", "0\r\n", "1\r\n"}, {characterFile()}},
      {"new character", "1\r\n", old.c_str(), "n\n1\n" + characterAnswers(), {"1\r\n", "2\r\n"}, {old}},
      {"edit", "1\r\n", old.c_str(), editInput("1", "1", "Bob"), {"1\r\n"}, {old, old + "\"Bob\"\r\n"}},
      {"edit, then the main menu", "1\r\n", old.c_str(), "n\n2\n1\n8\n", {"1\r\n"}, {old}},
  };
  for (const Flow& flow : flows) {
    TempDir dir;
    auto setUp = [&] {
      for (const auto& name : dir.names()) std::remove((dir.path() + "/" + name).c_str());
      if (flow.counter) dir.write("npcs.txt", flow.counter);
      if (flow.character) dir.write("npc1.txt", flow.character);
    };
    PosixFileSystem posix(dir.path());
    FaultyFileSystem faulty(posix);
    TrackingFileSystem files(faulty);
    auto run = [&] {
      MemoryHost host(files, flow.input);
      const int status = runProgram(host);
      return std::make_pair(status, host.output());
    };
    setUp();
    ASSERT_EQ(run().first, 0) << flow.what;
    ASSERT_GT(faulty.totalCalls(), 5);
    std::vector<int> totals;
    for (const auto& kind : kinds)
      totals.push_back(kind.second.call == FileCall::count ? faulty.totalCalls() : faulty.calls(kind.second.call));
    for (std::size_t k = 0; k < kinds.size(); ++k) {
      const auto& [what, kind] = kinds[k];
      for (int n = 0; n < totals[k]; ++n) {
        SCOPED_TRACE(std::string(flow.what) + ": call " + std::to_string(n) + " fails with " + what);
        setUp();
        faulty.clearFaults();
        Fault fault = kind;
        fault.skip = n;
        faulty.inject(fault);
        auto [status, out] = run();
        check(status, out);
        if (handlesClosed) {
          EXPECT_TRUE(files.open().empty());
        }
        EXPECT_EQ(files.strayCloses(), 0);
        for (const std::string& name : dir.names()) {
          EXPECT_FALSE(name.starts_with(".npcedit")) << name;
          const std::string bytes = dir.read(name);
          if (name == "npcs.txt") {
            EXPECT_TRUE(flow.counters.contains(bytes)) << bytes;
          } else if (name == "npc1.txt") {
            EXPECT_TRUE(flow.characters.contains(bytes)) << bytes;
          } else {
            // A new character's file is whole or not there at all.
            EXPECT_EQ(bytes, characterFile()) << name;
          }
        }
      }
    }
  }
}

TEST(FaultSweep, EveryCallOfEveryFlowFails) {
  sweep({{"ENOSPC", {FileCall::count, ENOSPC, 0, false, std::nullopt}},
         {"EIO", {FileCall::count, EIO, 0, false, std::nullopt}}},
        true, [](int status, const std::string& out) {
          EXPECT_TRUE(status == 0 || status == 1) << status;
          if (status == 1) {
            EXPECT_TRUE(out.ends_with("\r\n") && out.find(" in module TOVRA    at address ") != std::string::npos)
                << out;
          }
        });
}

// Memory runs out at any moment of a run, also while it ends and closes its
// files: always the report of error 7. The run's process ends right after it,
// so a handle it could not give back is closed by the kernel.
TEST(FaultSweep, MemoryRunsOutAtEveryCallOfEveryFlow) {
  std::vector<std::pair<std::string, Fault>> kinds;
  for (std::size_t k = 0; k < fileCallCount; ++k) {
    const auto call = static_cast<FileCall>(k);
    // A close and the folder's lock allocate nothing, and are called where
    // nothing may throw.
    if (call == FileCall::close || call == FileCall::lock) continue;
    Fault noMemory{call, 0, 0, false, std::nullopt};
    noMemory.before = [] { throw std::bad_alloc(); };
    kinds.emplace_back("no memory in call kind " + std::to_string(k), noMemory);
  }
  sweep(kinds, false, [](int status, const std::string& out) {
    EXPECT_EQ(status, 1);
    EXPECT_TRUE(endsWithReport(out, "Out of memory")) << out;
  });
}

}  // namespace
}  // namespace npc::testing

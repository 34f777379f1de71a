// Whole runs in one process. The input holds up to four parts separated by
// two NUL bytes each: the counter file, a character file (npc1.txt), the
// bytes of standard input, and a plan of file system failures.
//
// A plan is read in groups of three bytes: the call that fails (its top bit:
// every later call of that kind too), the reason, and how many such calls
// pass first (for a write with no reason, its low half is the byte count
// that still reaches the file).
//
// Whatever happens, the run ends with a known status, every file it opened
// is closed again, and no temporary file is left behind.
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "support/temp_dir.hpp"
#include "support/tracking_file_system.hpp"
#include "support/faulty_file_system.hpp"
#include "platform/posix_file_system.hpp"
#include "support/memory_host.hpp"
#include "run/program.hpp"

namespace {

constexpr int reasons[] = {ENOSPC, EACCES, EIO, EBUSY, EROFS, ENOENT, EISDIR, EDQUOT, EPERM, EAGAIN, EMFILE, 0};

void injectPlan(npc::testing::FaultyFileSystem& files, std::string_view plan) {
  for (std::size_t i = 0; i + 3 <= plan.size() && i < 3 * 8; i += 3) {
    auto kind = static_cast<unsigned char>(plan[i]);
    auto reason = static_cast<unsigned char>(plan[i + 1]);
    auto count = static_cast<unsigned char>(plan[i + 2]);
    npc::testing::Fault fault;
    fault.call = static_cast<npc::testing::FileCall>((kind & 0x7Fu) % npc::testing::fileCallCount);
    fault.repeat = (kind & 0x80u) != 0;
    fault.error = reasons[reason % std::size(reasons)];
    fault.skip = count % 16;
    if (fault.call == npc::testing::FileCall::write && fault.error == 0) fault.fits = count >> 4;
    if (fault.error == 0 && !fault.fits) fault.error = EIO;
    files.inject(fault);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const npc::testing::TempDir dir;
  dir.clear();
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  const std::string_view separator("\0\0", 2);
  for (const char* name : {"npcs.txt", "npc1.txt"}) {
    auto cut = rest.find(separator);
    if (cut == std::string_view::npos) break;
    dir.write(name, rest.substr(0, cut));
    rest.remove_prefix(cut + 2);
  }
  std::string_view plan;
  if (auto cut = rest.find(separator); cut != std::string_view::npos) {
    plan = rest.substr(cut + 2);
    rest = rest.substr(0, cut);
  }

  npc::PosixFileSystem posix(dir.path());
  npc::testing::FaultyFileSystem faulty(posix);
  injectPlan(faulty, plan);
  npc::testing::TrackingFileSystem files(faulty);
  npc::testing::MemoryHost host(files, std::string(rest));
  int status = npc::runProgram(host);

  if (status != npc::exitNormal && status != npc::exitFatal && status != npc::exitUserBreak) std::abort();
  if (!files.open().empty() || files.strayCloses() != 0) std::abort();
  if (status == npc::exitFatal) {
    // The fatal report is the last line of the output.
    const std::string& out = host.output();
    if (out.size() < 4 || !out.ends_with("\r\n") || out[out.size() - 3] == '\n') std::abort();
  }
  for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
    if (entry.path().filename().string().starts_with(".npcedit-")) std::abort();
  return 0;
}

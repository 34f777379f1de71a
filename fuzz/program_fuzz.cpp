// Whole runs in one process: the input holds the counter file, a character
// file and the bytes of standard input, separated by two NUL bytes each.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz/fuzz_dir.hpp"
#include "platform/file_system.hpp"
#include "run/memory_host.hpp"
#include "run/program.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const npc::fuzz::ScratchDir dir;
  dir.clear();
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  const std::string_view separator("\0\0", 2);
  for (const char* name : {"npcs.txt", "npc1.txt"}) {
    auto cut = rest.find(separator);
    if (cut == std::string_view::npos) break;
    dir.write(name, rest.substr(0, cut));
    rest.remove_prefix(cut + 2);
  }
  npc::PosixFileSystem files(dir.path());
  npc::MemoryHost host(files, std::string(rest));
  int status = npc::runProgram(host);
  if (status != 0 && status != 1 && status != 130) std::abort();
  return 0;
}

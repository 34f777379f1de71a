// The record reader on a file of any bytes, read as a mix of text and number
// fields chosen by the first byte, until the file gives out.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz/fuzz_dir.hpp"
#include "platform/file_system.hpp"
#include "records/slots.hpp"
#include "run/errors.hpp"
#include "run/text_storage.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const npc::fuzz::ScratchDir dir;
  if (size == 0) return 0;
  const unsigned plan = data[0];
  dir.write("npc1.txt", std::string_view(reinterpret_cast<const char*>(data + 1), size - 1));

  npc::PosixFileSystem files(dir.path());
  npc::TextStorage texts;
  npc::Slots slots(files, texts);
  try {
    npc::openSlot(slots, 1, "npc1.txt", npc::FileMode::Input);
    npc::beginRead(slots, 1);
    std::string text;
    float number = 0;
    for (int i = 0; i < 64; ++i) {
      if ((plan >> (i % 8)) & 1u)
        npc::readNumber(slots, number);
      else
        npc::readText(slots, text);
    }
    npc::endRead(slots);
  } catch (const npc::RunTimeError& e) {
    switch (e.number()) {
      case 6: case 13: case 14: case 62: break;
      default: std::abort();
    }
  }
  npc::closeAllSlots(slots);
  return 0;
}

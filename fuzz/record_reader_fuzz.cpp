// The record reader on a file of any bytes, read as a mix of text and number
// fields chosen by the first byte, in reads of seven, until the file gives
// out. A text never holds a NUL or a Ctrl-Z; a number is finite and never a
// negative zero.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "support/temp_dir.hpp"
#include "platform/posix_file_system.hpp"
#include "records/slots.hpp"
#include "base/errors.hpp"
#include "base/text_storage.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const npc::testing::TempDir dir;
  if (size == 0) return 0;
  const unsigned plan = data[0];
  dir.write("npc1.txt", std::string_view(reinterpret_cast<const char*>(data + 1), size - 1));

  npc::PosixFileSystem files(dir.path());
  npc::TextStorage texts;
  npc::Slots slots(files, texts, 5000);  // the program's wait for the folder
  try {
    npc::openSlot(slots, 1, "npc1.txt", npc::FileMode::Input);
    npc::beginRead(slots, 1);
    std::string text;
    float number = 0;
    for (int i = 0; i < 64; ++i) {
      if ((plan >> (i % 8)) & 1u) {
        npc::readNumber(slots, number);
        if (!std::isfinite(number) || (number == 0.0f && std::signbit(number))) std::abort();
      } else {
        npc::readText(slots, text);
        if (text.find_first_of(std::string_view("\0\x1A", 2)) != std::string::npos) std::abort();
      }
      // Reads of seven, as the editor makes them: the next read goes on
      // where this one stopped.
      if (i % 7 == 6) {
        npc::endRead(slots);
        npc::beginRead(slots, 1);
      }
    }
    npc::endRead(slots);
  } catch (const npc::RunTimeError& e) {
    switch (e.number().value()) {
      case 6:
      case 13:
      case 14:
      case 62: break;
      default: std::abort();
    }
  }
  npc::closeAllSlots(slots);
  return 0;
}

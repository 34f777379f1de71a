// Record lines written by the writer read back as written: every text
// without a double quote, NUL or Ctrl-Z comes back unchanged, and every
// number comes back as the value of its written text.
//
// The input is a list of fields: a kind byte (bit 0: number; bit 7: the
// line ends after this field), then four bytes of a Single for a number, or
// as many bytes as bits 1 to 6 of the kind say for a text.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "support/temp_dir.hpp"
#include "numbers/number_text.hpp"
#include "numbers/parse_number.hpp"
#include "platform/posix_file_system.hpp"
#include "records/slots.hpp"
#include "base/text_storage.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const npc::testing::TempDir dir;
  std::vector<std::vector<npc::Field>> lines(1);
  std::vector<npc::Field> all;
  std::size_t pos = 0;
  while (pos < size && all.size() < 64) {
    const unsigned kind = data[pos++];
    npc::Field field;
    if (kind & 1u) {
      if (size - pos < 4) break;
      float value = 0;
      std::memcpy(&value, data + pos, 4);
      pos += 4;
      if (!std::isfinite(value)) continue;  // never held by a run
      field = value;
    } else {
      std::size_t length = std::min<std::size_t>((kind >> 1) & 0x3Fu, size - pos);
      std::string text(reinterpret_cast<const char*>(data + pos), length);
      pos += length;
      for (char& c : text)
        if (c == '"' || c == '\x1A' || c == '\0') c = '\'';
      field = std::move(text);
    }
    lines.back().push_back(field);
    all.push_back(std::move(field));
    if (kind & 0x80u) lines.emplace_back();
  }
  if (lines.back().empty()) lines.pop_back();
  if (lines.empty()) return 0;

  npc::PosixFileSystem files(dir.path());
  npc::TextStorage texts;
  npc::Slots slots(files, texts, 5000);  // the program's wait for the folder
  npc::openSlot(slots, 1, "npc1.txt", npc::FileMode::Output);
  for (const auto& line : lines) npc::writeRecordLine(slots, 1, line);
  npc::closeSlot(slots, 1);

  npc::openSlot(slots, 1, "npc1.txt", npc::FileMode::Input);
  npc::beginRead(slots, 1);
  std::vector<std::string> read(all.size());
  for (std::size_t i = 0; i < all.size(); ++i) {
    if (const auto* text = std::get_if<std::string>(&all[i])) {
      npc::readText(slots, read[i]);
      if (read[i] != *text) std::abort();
    } else {
      const float written = std::get<float>(all[i]);
      float back = 0;
      npc::readNumber(slots, back);
      if (back != npc::parseNumber(npc::numberText(written)).value) std::abort();
      // Seven digits, rounded: close to what was written.
      if (std::fabs(back - written) > std::max(std::fabs(written) * 1e-6f, 1e-44f)) std::abort();
    }
  }
  npc::endRead(slots);
  npc::closeAllSlots(slots);
  return 0;
}

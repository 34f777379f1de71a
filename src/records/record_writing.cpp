// Record lines, byte for byte: fields separated by commas, texts between
// double quotes as they are, numbers as numberText gives them, CR LF.
#include <string>

#include "numbers/number_text.hpp"
#include "records/file_slots.hpp"
#include "base/control_codes.hpp"
#include "base/errors.hpp"

namespace npc {

bool readsBack(std::string_view text) {
  const char breaksField[] = {'"', static_cast<char>(control::endOfFile), '\0'};
  return text.find_first_of(breaksField) == std::string_view::npos;
}

void writeRecordLine(Slots& slots, int slot, std::span<const Field> fields, CallSite where) {
  atLocation(CodeLocation::of(where), [&] {
    Slots::Table& table = slots.table();
    FileSlot* open = table.find(slot);
    if (!open) raiseError(errors::badFileNameOrNumber);
    if (open->mode == FileMode::Input) raiseError(errors::badFileMode);
    std::string line;
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (const auto* text = std::get_if<std::string>(&fields[i])) {
        line += '"';
        line += *text;
        line += '"';
      } else {
        line += numberText(std::get<float>(fields[i]));
      }
      line += i + 1 < fields.size() ? "," : "\r\n";
    }
    putBytes(table, slot, *open, line);
  });
}

}  // namespace npc

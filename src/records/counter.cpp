#include <vector>

#include "records/slots.hpp"

namespace npc {

// Read, increase and rewrite run alone, so that runs beside this one each
// take a count of their own. The counter was opened before: another run may
// have replaced it since.
float advanceCounter(Slots& slots, int slot, std::string_view name) {
  float count = 0;
  holdFolder(slots);
  refreshSlot(slots, slot);
  beginRead(slots, slot);
  readNumber(slots, count);
  endRead(slots);
  count = count + 1.0f;
  closeSlot(slots, slot);

  openSlot(slots, slot, name, FileMode::Output);
  writeRecordLine(slots, slot, std::vector<Field>{count});
  closeSlot(slots, slot);
  releaseFolder(slots);
  return count;
}

}  // namespace npc

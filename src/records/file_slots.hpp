// The writing side's way into a slot: a record line's bytes into its
// buffer (the openings and closings are declared in records/slots.hpp).
#pragma once

#include <string_view>

#include "records/slot_table.hpp"

namespace npc {

// Puts bytes of a record line into the slot's buffer, writing it out when
// it is full.
void putBytes(Slots::Table& table, int number, FileSlot& slot, std::string_view bytes);

}  // namespace npc

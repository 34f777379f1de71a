// One record write as a transaction: the target made sure of, room or a
// temporary file prepared, the bytes written, synced and published, the
// folder synced. A failure at any step rolls the file back to exactly what
// it was, by the strategy's one rollback.
#pragma once

#include "records/file_slots.hpp"
#include "records/host_names.hpp"
#include "records/name_check.hpp"

namespace npc {

// Opens the file that host, looked up for name, stands for, read-write, to
// append to it: one that exists without asking to create it (a sticky
// folder refuses that for another user's file), one that is missing made,
// and so one that a link inside the folder names but that does not exist;
// one that went meanwhile is looked up again. The run-time error, 0 when
// handle is open; host is where it was opened, created tells whether it
// was made.
int openToAppend(Slots::Table& table, const CheckedName& name, HostName& host, FileHandle& handle, bool& created);

// Writes out the slot's buffer (in place: keeps it for the closing). The
// run-time error, 0 when all went well; a failure has been rolled back and
// is kept in the slot, so that nothing more is written.
int drain(Slots::Table& table, FileSlot& slot);

// Finishes the write at closing: the last bytes, the sync and the
// publishing. The run-time error, 0 when the file holds the new content.
// The slot's descriptors stay for release to close.
int finishWrite(Slots::Table& table, FileSlot& slot);

// Gives up the slot's file without writing anything more: descriptors
// closed, a temporary file discarded, the folder's hold given back.
void release(Slots::Table& table, FileSlot& slot) noexcept;

}  // namespace npc

// One record write as a transaction: the target made sure of, room or a
// temporary file prepared, the bytes written, synced and published, the
// folder synced. A failure at any step rolls the file back to exactly what
// it was, by the strategy's one rollback.
#pragma once

#include "records/slot_table.hpp"
#include "records/host_names.hpp"
#include "records/name_check.hpp"

namespace npc {

// Opens the file that host, looked up for name, stands for, read-write, to
// append to it: one that exists without asking to create it (a sticky
// folder refuses that for another user's file), one that is missing made,
// and so one that a link inside the folder names but that does not exist;
// one that went meanwhile is looked up again. Returns no error once handle
// is open (host is then where it was opened, and created tells whether the
// file was made), or the run-time error.
ErrorNumber openToAppend(Slots::Table& table, const CheckedName& name, HostName& host, FileHandle& handle,
                         bool& created);

// Writes out the slot's buffer (in place: keeps it for the closing).
// Returns no error when all went out, or the run-time error of a failure,
// which has been rolled back and is kept in the slot, so that nothing more
// is written.
ErrorNumber drain(Slots::Table& table, FileSlot& slot);

// Finishes the write at closing: the last bytes, the sync and the
// publishing. Returns no error once the file holds the new content, or the
// run-time error.
// The slot's descriptors stay for release to close.
ErrorNumber finishWrite(Slots::Table& table, FileSlot& slot);

// Gives up the slot's file without writing anything more: descriptors
// closed, a temporary file discarded, the folder's hold given back.
void release(Slots::Table& table, FileSlot& slot) noexcept;

}  // namespace npc

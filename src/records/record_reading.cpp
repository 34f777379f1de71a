// Fields read back from a slot open for input, byte by byte through the
// slot's read-ahead buffer.
#include <string>

#include "numbers/parse_number.hpp"
#include "records/slot_table.hpp"
#include "records/host_errors.hpp"
#include "base/control_codes.hpp"
#include "base/errors.hpp"

namespace npc {

namespace {

constexpr int end = -1;

class Reader {
 public:
  Reader(Slots::Table& table, FileSlot& slot) : files_(table.files), texts_(table.texts), slot_(slot) {}

  // The next byte, or end. A Ctrl-Z is never delivered: the position stays
  // on it and the end mark holds from then on.
  int take() {
    if (slot_.endMark) return end;
    if (slot_.position == slot_.count) {
      Transfer r = files_.read(slot_.handle, std::span<char>(slot_.buffer));
      if (r.count == 0 && r.error != 0) raiseError(readErrorNumber(r.error));
      if (r.count == 0) {
        slot_.endMark = true;
        return end;
      }
      slot_.position = 0;
      slot_.count = r.count;
    }
    int c = static_cast<unsigned char>(slot_.buffer[slot_.position]);
    if (c == control::endOfFile) {
      slot_.endMark = true;
      return end;
    }
    ++slot_.position;
    return c;
  }

  // The byte just taken is still in the buffer: a refill only happens when
  // a byte is taken.
  void giveBack() { --slot_.position; }

  int fieldStart() {
    int c;
    do c = take();
    while (c == ' ');
    if (c == end) raiseError(errors::inputPastEndOfFile);
    return c;
  }

  void lineEnd() {
    int c = take();
    if (c != end && c != '\n') giveBack();
  }

  void closing() {
    int c;
    do c = take();
    while (c == ' ');
    if (c == end || c == ',') return;
    if (c == '\r')
      lineEnd();
    else
      giveBack();
  }

  // Collected bytes count against the text storage as they arrive, so no
  // field can grow without bound.
  void collect(std::string& into, int c) {
    texts_.checkRoom(into.size() + 1);
    into += static_cast<char>(c);
  }

  std::string textField() {
    int c = fieldStart();
    if (c == '"') {
      std::string bytes;
      while ((c = take()) != end && c != '"')
        if (c != 0) collect(bytes, c);
      closing();
      return bytes;
    }
    return unquotedValue(unquotedField(c, false));
  }

  std::string numberField() { return unquotedField(fieldStart(), true); }

  // An unquoted field from its first byte c. An LF does not end it, and a
  // CR right after an LF is dropped; a text field drops the LF too, a number
  // field keeps it (the conversion passes over it) and ends at a space.
  std::string unquotedField(int c, bool number) {
    std::string bytes;
    bool afterLineFeed = false;
    for (; c != end; c = take()) {
      if (c == ',') break;
      if (number && c == ' ') {
        closing();
        break;
      }
      if (c == '\r') {
        if (afterLineFeed) {
          afterLineFeed = false;
          continue;
        }
        lineEnd();
        break;
      }
      // A NUL is dropped, but it stands between an LF and a CR all the same.
      afterLineFeed = c == '\n';
      if (c == 0) continue;
      if (number || c != '\n') collect(bytes, c);
    }
    return bytes;
  }

 private:
  static std::string unquotedValue(const std::string& bytes) {
    std::size_t first = bytes.find_first_not_of(" \t");
    if (first == std::string::npos) return {};
    if (bytes[first] == '"') {
      std::size_t close = bytes.find('"', first + 1);
      return bytes.substr(first + 1, close == std::string::npos ? std::string::npos : close - first - 1);
    }
    std::size_t last = bytes.find_last_not_of(' ');
    return bytes.substr(first, last - first + 1);
  }

  FileSystem& files_;
  TextStorage& texts_;
  FileSlot& slot_;
};

Reader readerOf(Slots::Table& table) {
  FileSlot* slot = table.find(table.source);
  if (!slot) raiseError(errors::badFileNameOrNumber);
  return Reader(table, *slot);
}

}  // namespace

void beginRead(Slots& slots, int slot, CallSite where) {
  atLocation(CodeLocation::of(where), [&] {
    Slots::Table& table = slots.table();
    FileSlot* open = table.find(slot);
    if (!open) raiseError(errors::badFileNameOrNumber);
    if (open->mode != FileMode::Input) raiseError(errors::inputPastEndOfFile);
    table.source = slot;
  });
}

void readText(Slots& slots, std::string& target, CallSite where) {
  atLocation(CodeLocation::of(where), [&] {
    Slots::Table& table = slots.table();
    std::string value = readerOf(table).textField();
    table.texts.store(target, std::move(value));
  });
}

void readNumber(Slots& slots, float& target, CallSite where) {
  atLocation(CodeLocation::of(where), [&] {
    Slots::Table& table = slots.table();
    std::string bytes = readerOf(table).numberField();
    target = parseNumber(bytes).value;
  });
}

void endRead(Slots& slots) { slots.table().source = 0; }

}  // namespace npc

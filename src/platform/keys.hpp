// Key decoding: the bytes a terminal sends for the keys, turned into the
// keys of the dialogue. Pure, so it is tested without a terminal.
//
// Sequences come from two places: the terminfo entry (kcub1, khome, kf5, ...)
// and a built-in table of the usual xterm, VT220, rxvt and Linux console
// sequences that fills in what the entry lacks. Any other CSI or SS3
// sequence is read to its end and passed over, and CSI sequences with a
// modifier parameter (ESC [ 1 ; 5 D, ESC [ 15 ; 2 ~) are understood in
// general, so a terminal missing from both tables still works.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ports/keyboard.hpp"

namespace npc {

struct KeySequence {
  std::string bytes;
  Key key;
};

// The built-in table.
const std::vector<KeySequence>& xtermKeySequences();

// The key a terminfo key capability stands for ("kcub1", "kf13", "kLFT5"...),
// none for a name that is not a key of the dialogue.
std::optional<Key> keyOfCapability(std::string_view name);
// Every capability name keyOfCapability knows.
const std::vector<std::string>& keyCapabilityNames();

// The entry's sequences first; a built-in one is added where its bytes are
// not taken yet.
std::vector<KeySequence> mergeKeySequences(std::vector<KeySequence> fromEntry,
                                           const std::vector<KeySequence>& builtIn);

class KeyDecoder {
 public:
  // utf8: typed characters arrive as UTF-8 and are entered as their code
  // page 437 bytes; otherwise every byte is a character of its own.
  KeyDecoder(std::vector<KeySequence> sequences, bool utf8);

  void push(std::string_view bytes);
  // The next key, if the bytes held make one. An unfinished sequence (a lone
  // ESC, half a CSI sequence, part of a UTF-8 character) waits for more bytes
  // unless timedOut says none came in time: then it is settled as it stands.
  std::optional<Key> take(bool timedOut = false);
  // Bytes are held that may still grow into a longer sequence.
  bool waiting() const { return !pending_.empty(); }
  void clear() { pending_.clear(); }

 private:
  struct Decoded {
    bool complete = false;  // false: more bytes are needed
    Key key;
    std::size_t used = 0;
  };
  Decoded decode(std::string_view bytes, bool timedOut) const;
  Decoded decodeEscape(std::string_view bytes, bool timedOut) const;
  Decoded decodeUtf8(std::string_view bytes, bool timedOut) const;

  std::vector<KeySequence> sequences_;
  std::array<bool, 256> leads_{};  // bytes that begin some table sequence
  bool utf8_;
  std::string pending_;
};

// The answer to a cursor position request (ESC [ row ; col R) inside bytes
// read from the terminal, which may also hold typed keys around it.
struct CursorReport {
  std::size_t start = 0;
  std::size_t size = 0;
  int row = 0;
  int column = 0;
};
std::optional<CursorReport> findCursorReport(std::string_view bytes);

}  // namespace npc

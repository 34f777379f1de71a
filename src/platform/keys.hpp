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
#include <chrono>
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
std::vector<KeySequence> mergeKeySequences(std::vector<KeySequence> fromEntry, const std::vector<KeySequence>& builtIn);

using KeyClock = std::chrono::steady_clock;

// A terminal sends a whole key sequence, or an Alt key, in one burst: its
// bytes come closer together than this. A person's next key comes later.
// Keys typed ahead while the program was busy are read at once and so are
// one burst too.
inline constexpr std::chrono::milliseconds burstGap{20};
// How long the rest of a sequence (or of a UTF-8 character) is waited for,
// from its first byte, unless ESCDELAY says otherwise.
inline constexpr std::chrono::milliseconds defaultEscapeWait{300};

class KeyDecoder {
 public:
  // utf8: typed characters arrive as UTF-8 and are entered as their code
  // page 437 bytes; otherwise every byte is a character of its own.
  KeyDecoder(std::vector<KeySequence> sequences, bool utf8, std::chrono::milliseconds escapeWait = defaultEscapeWait);

  // Bytes as read, with the time they were read.
  void push(std::string_view bytes, KeyClock::time_point arrived);
  // The next key, if the bytes held make one by now. An ESC followed in its
  // burst by a character is that Alt key; followed only after a pause, it is
  // Esc and then that key, unless a pause brought `[` or `O` with the rest
  // of a sequence in their own burst (a slow link). An unfinished sequence
  // (a lone ESC, half a CSI sequence, part of a UTF-8 character) waits up
  // to the escape wait; bytes that then make no key sequence are Esc and
  // the keys typed, never dropped.
  std::optional<Key> take(KeyClock::time_point now);
  // When take() gave none with bytes held: the time from which they settle
  // as they stand, if no more come.
  std::optional<KeyClock::time_point> settlesAt() const;
  bool waiting() const { return !pending_.empty(); }
  void clear() {
    pending_.clear();
    arrivals_.clear();
  }

 private:
  struct Decoded {
    bool complete = false;  // false: more bytes, or more time, are needed
    Key key;
    std::size_t used = 0;
    KeyClock::time_point retryAt{};  // when incomplete
  };
  Decoded decode(KeyClock::time_point now) const;
  Decoded decodeEscape(KeyClock::time_point now) const;
  Decoded decodeSequence(KeyClock::time_point now, bool introducerInBurst) const;
  Decoded decodeUtf8(std::string_view bytes, KeyClock::time_point now) const;
  // The longest table sequence at the start of the bytes held; incomplete
  // while a longer one may still come.
  std::optional<Decoded> tableMatch(KeyClock::time_point now) const;
  KeyClock::time_point waitEnds() const { return arrivals_.front() + escapeWait_; }
  bool inBurst(std::size_t i) const { return arrivals_[i] - arrivals_[i - 1] < burstGap; }

  std::vector<KeySequence> sequences_;
  std::array<bool, 256> leads_{};  // bytes that begin some table sequence
  bool utf8_;
  std::chrono::milliseconds escapeWait_;
  std::string pending_;
  std::vector<KeyClock::time_point> arrivals_;  // one for each byte held
  std::optional<KeyClock::time_point> settlesAt_;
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

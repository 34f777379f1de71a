/*
 * Feeds byte strings to the key decoder and compares the keys that come out, on a clock the tests
 * set by hand. For the plain tables, expectDecoded runs each row through decodeAll, which pushes
 * the bytes as one burst, takes keys until none is ready, then moves the time to the decoder's
 * next deadline until there is none. The test of a person's pace pushes bytes in pieces instead
 * and also checks when each key is given. Key sequences come from the built-in xterm table, alone
 * or merged behind entries written out here or read from terminfo. The last test needs no decoder:
 * it looks for a cursor report in raw bytes.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/keys.hpp"
#include "platform/terminfo.hpp"

namespace npc::testing {

std::ostream& operator<<(std::ostream& os, const Key& k) {
  // The casts make a failed comparison readable: a code held in a character type would otherwise
  // be written as the raw byte, perhaps a control.
  return os << "Key{kind " << int(k.kind) << ", code " << int(k.code) << ", named " << int(k.named) << "}";
}

namespace {

using namespace std::chrono_literals;

Key ch(unsigned char c) { return Key::character(c); }
Key nk(NamedKey k) { return Key::of(k); }
// The expected result for a sequence or Alt combination that is read whole but has no meaning
// here. It still counts as one key in a row's list, so swallowing the bytes silently would fail
// the test.
const Key ignored{};

// The clock's epoch serves as time zero. No test of the decoder reads the real clock, so a loaded
// machine cannot change a result.
const KeyClock::time_point start{};

// Every key in bytes, come in one burst; the unfinished rest settled as
// when no more bytes come.
std::vector<Key> decodeAll(KeyDecoder& d, std::string_view bytes) {
  d.push(bytes, start);
  std::vector<Key> keys;
  auto now = start;
  // Ends when no key is ready and no deadline is pending. It relies on the decoder giving a key or
  // dropping its deadline once the time reaches settlesAt; a deadline that stayed put would loop
  // forever.
  for (;;) {
    if (auto k = d.take(now)) {
      keys.push_back(*k);
    } else if (auto at = d.settlesAt()) {
      // Jumps straight to the deadline instead of sleeping. For a lone ESC the time goes from 0 to
      // 300 ms, and the next take gives Esc.
      now = *at;
    } else {
      return keys;
    }
  }
}

struct Case {
  const char* what;
  std::string bytes;
  std::vector<Key> keys;
};

// Runs all rows on one decoder. A mismatch is reported with the row's description and the rows
// after it still run.
void expectDecoded(KeyDecoder& d, const std::vector<Case>& cases) {
  for (const auto& c : cases) {
    EXPECT_EQ(decodeAll(d, c.bytes), c.keys) << c.what;
    // Each row starts again at time zero, so nothing of the row before, neither bytes nor
    // deadline, may be left over.
    d.clear();
  }
}

// Uses no terminfo entry, so the results do not depend on the machine's database. With utf8 false,
// bytes of 0x80 and up are taken one by one as character codes.
KeyDecoder builtInOnly(bool utf8 = true) { return KeyDecoder(xtermKeySequences(), utf8); }

// Rows join several sequences without a gap, so the decoder must also find where each one ends.
// The function key row expects four equal keys, as the named key does not tell F1 from F12. In the
// keypad row the character is the final byte less 0x40: M is 0x4D and gives 13, p is 0x70 and
// gives '0'.
TEST(KeyDecoder, XtermSequences) {
  KeyDecoder d = builtInOnly();
  // clang-format off
  expectDecoded(d, {
      {"left, normal and application mode", "\x1b[D\x1bOD", {nk(NamedKey::left), nk(NamedKey::left)}},
      {"right", "\x1b[C\x1bOC", {nk(NamedKey::right), nk(NamedKey::right)}},
      {"up down", "\x1b[A\x1bOB", {nk(NamedKey::up), nk(NamedKey::down)}},
      {"home", "\x1b[H\x1bOH\x1b[1~\x1b[7~", {nk(NamedKey::home), nk(NamedKey::home), nk(NamedKey::home), nk(NamedKey::home)}},
      {"end", "\x1b[F\x1bOF\x1b[4~\x1b[8~", {nk(NamedKey::end), nk(NamedKey::end), nk(NamedKey::end), nk(NamedKey::end)}},
      {"insert delete", "\x1b[2~\x1b[3~", {nk(NamedKey::insert), nk(NamedKey::del)}},
      {"pages", "\x1b[5~\x1b[6~", {nk(NamedKey::pageUp), nk(NamedKey::pageDown)}},
      {"shift-tab", "\x1b[Z", {nk(NamedKey::shiftTab)}},
      {"F1 F4 F5 F12", "\x1bOP\x1bOS\x1b[15~\x1b[24~", std::vector<Key>(4, nk(NamedKey::function))},
      {"ctrl cursor keys", "\x1b[1;5D\x1b[1;5C\x1b[1;5H\x1b[1;5F",
       {nk(NamedKey::ctrlLeft), nk(NamedKey::ctrlRight), nk(NamedKey::ctrlHome), nk(NamedKey::ctrlEnd)}},
      {"ctrl pages", "\x1b[5;5~\x1b[6;5~", {nk(NamedKey::ctrlPageUp), nk(NamedKey::ctrlPageDown)}},
      {"keypad in application mode", "\x1bOM\x1bOp\x1bOy\x1bOk", {ch(13), ch('0'), ch('9'), ch('+')}},
  });
  // clang-format on
}

// The modifier parameter is 1 plus a sum of bits: Shift 1, Alt 2, Ctrl 4. So 6 is 1+1+4, Ctrl with
// Shift, and gives ctrlLeft; 2 is Shift and leaves a plain left; 3 is Alt and makes the cursor key
// ignored.
TEST(KeyDecoder, ModifiersUnderstoodInGeneral) {
  KeyDecoder d = builtInOnly();
  // clang-format off
  expectDecoded(d, {
      {"shift-F1, ctrl-F5, alt-F12", "\x1b[1;2P\x1b[15;5~\x1b[24;3~", std::vector<Key>(3, nk(NamedKey::modifiedFunction))},
      {"ctrl-shift-left is ctrl-left", "\x1b[1;6D", {nk(NamedKey::ctrlLeft)}},
      {"shift-left is left", "\x1b[1;2D", {nk(NamedKey::left)}},
      {"alt-left has no meaning here", "\x1b[1;3D", {ignored}},
      {"ctrl-delete, ctrl-up", "\x1b[3;5~\x1b[1;5A", {ignored, ignored}},
      {"rxvt ctrl keys", "\x1bOd\x1b[7^\x1b[6^", {nk(NamedKey::ctrlLeft), nk(NamedKey::ctrlHome), nk(NamedKey::ctrlPageDown)}},
      {"SS3 with a modifier", "\x1bO5P", {nk(NamedKey::modifiedFunction)}},
      {"rxvt's ^ with Shift is still Ctrl", "\x1b[5;2^", {nk(NamedKey::ctrlPageUp)}},
      // Sub-parameters, as kitty sends for a key's release: no key here.
      {"a release of Delete", "\x1b[3;1:3~\x1b[3:3~", {ignored, ignored}},
      {"a tilde key without its number, or with too many", "\x1b[~\x1b[5;1;1~", {ignored, ignored}},
      {"an empty parameter is 1", "\x1b[;2D", {nk(NamedKey::left)}},
      {"a modifier of 1 is none", "\x1b[15;1~\x1b[1;1P", {nk(NamedKey::function), nk(NamedKey::function)}},
      {"SS3 takes one parameter only", "\x1bO1;5P", {ignored}},
  });
  // clang-format on
}

// The first argument of mergeKeySequences takes precedence, sequence by sequence: remapping ESC [
// H to End leaves ESC O H as Home. The Linux row's F5 is not among the entries given, so it must
// be understood without one.
TEST(KeyDecoder, EntriesOfOtherTerminals) {
  // As tmux-256color and the Linux console have them.
  KeyDecoder tmux(mergeKeySequences({{"\x1b[1~", nk(NamedKey::home)}, {"\x1b[4~", nk(NamedKey::end)}},
                                    xtermKeySequences()),
                  true);
  // clang-format off
  expectDecoded(tmux, {{"tmux home end", "\x1b[1~\x1b[4~", {nk(NamedKey::home), nk(NamedKey::end)}}});
  // clang-format on
  KeyDecoder linux(mergeKeySequences({{"\x1b[[A", nk(NamedKey::function)}, {"\x7f", ch(8)}}, xtermKeySequences()),
                   false);
  // clang-format off
  expectDecoded(linux, {
      {"linux F1 F5", "\x1b[[A\x1b[[E", {nk(NamedKey::function), nk(NamedKey::function)}},
      {"linux left and ctrl-left are the same", "\x1b[D", {nk(NamedKey::left)}},
  });
  // clang-format on
  // The entry wins where it disagrees with the built-in table.
  KeyDecoder odd(mergeKeySequences({{"\x1b[H", nk(NamedKey::end)}, {"\x08", ch(8)}}, xtermKeySequences()), true);
  // clang-format off
  expectDecoded(odd, {{"entry first", "\x1b[H\x1bOH\x08", {nk(NamedKey::end), nk(NamedKey::home), ch(8)}}});
  // clang-format on
}

// Depends on the terminfo database of the machine it runs on: these four terminal types must be
// installed there.
TEST(KeyDecoder, InstalledTerminfoEntries) {
  const struct {
    const char* term;
    std::string bytes;
    std::vector<Key> keys;
  } cases[] = {
      {"xterm-256color",
       "\x1bOH\x1bOF\x1b[1;5D\x1b[3~",
       {nk(NamedKey::home), nk(NamedKey::end), nk(NamedKey::ctrlLeft), nk(NamedKey::del)}},
      {"tmux-256color", "\x1b[1~\x1b[4~\x1b[1;5C", {nk(NamedKey::home), nk(NamedKey::end), nk(NamedKey::ctrlRight)}},
      {"linux", "\x1b[[A\x1b[1~\x1b[D\x7f", {nk(NamedKey::function), nk(NamedKey::home), nk(NamedKey::left), ch(8)}},
      {"screen", "\x1b[1~\x1b[1;5D", {nk(NamedKey::home), nk(NamedKey::ctrlLeft)}},
  };
  for (const auto& c : cases) {
    auto entry = readTerminfo(c.term);
    // A missing entry fails the test but not the loop, so one run names all the absent terminals.
    // The continue also keeps the empty result from being dereferenced below.
    if (!entry) {
      ADD_FAILURE() << "no terminfo entry " << c.term;
      continue;
    }
    EXPECT_FALSE(entry->cup.empty()) << c.term;
    // Same order as for a handwritten entry: the terminal's own keys first, the built-in table
    // behind them for what the entry lacks.
    KeyDecoder d(mergeKeySequences(entry->keys, xtermKeySequences()), true);
    EXPECT_EQ(decodeAll(d, c.bytes), c.keys) << c.term;
  }
  EXPECT_FALSE(readTerminfo("no-such-terminal-type").has_value());
  EXPECT_FALSE(readTerminfo("").has_value());
}

TEST(KeyDecoder, ControlBytesAreCharacters) {
  KeyDecoder d = builtInOnly();
  for (int b = 0; b < 32; ++b) {
    // ESC opens a sequence and is settled by time, so it has its own test below.
    if (b == 27) continue;
    // The count constructor keeps the byte 0, which a C string would take as its end. No clear is
    // needed between rounds, since each of these bytes is a whole key by itself.
    EXPECT_EQ(decodeAll(d, std::string(1, static_cast<char>(b))), std::vector<Key>{ch(static_cast<unsigned char>(b))})
        << b;
  }
  // clang-format off
  expectDecoded(d, {{"DEL is Backspace", "\x7f", {ch(8)}}, {"text", "a Z~", {ch('a'), ch(' '), ch('Z'), ch('~')}}});
  // clang-format on
}

// A key with the time it is given, from the first byte.
struct Given {
  Key key;
  int atMs;
  // Compares the time as well as the key, so the right key given too early or too late is a
  // failure.
  bool operator==(const Given&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Given& g) {
  // Qualified because the operator being defined here hides the one of the enclosing namespace
  // from ordinary lookup.
  return npc::testing::operator<<(os, g.key) << " at " << g.atMs << " ms";
}

// Bytes with the gaps between them, as a person or a slow link sends them:
// the keys, each with the time it is given. A burst is bytes less than 20 ms
// apart; the escape wait is 300 ms from the ESC.
TEST(KeyDecoder, EscapeAtAPersonsPace) {
  struct Piece {
    int afterMs;  // after the piece before
    std::string bytes;
  };
  struct Row {
    const char* what;
    std::vector<Piece> pieces;
    std::vector<Given> keys;
  };
  const Key esc = ch(27), alt = nk(NamedKey::alt), left = nk(NamedKey::left);
  // In "Esc, then O typed" the O comes at 200 ms, within the escape wait, and could begin a split
  // sequence. Nothing follows within the 20 ms of a burst, so at 220 both are given as typed keys.
  // In "Left split by a slow link" the [ and D come together at 120, complete the sequence, and
  // give Left at once.
  const Row rows[] = {
      {"Esc alone acts when the wait ends", {{0, "\x1b"}}, {{esc, 300}}},
      {"Esc, then a letter 60 ms later", {{0, "\x1b"}, {60, "x"}}, {{esc, 60}, {ch('x'), 60}}},
      {"Esc, then a minus 200 ms later", {{0, "\x1b"}, {200, "-"}}, {{esc, 200}, {ch('-'), 200}}},
      {"Esc, then Enter", {{0, "\x1b"}, {150, "\r"}}, {{esc, 150}, {ch(13), 150}}},
      {"Alt-x in one burst", {{0, "\x1bx"}}, {{alt, 0}}},
      {"Alt-5, its bytes 5 ms apart", {{0, "\x1b"}, {5, "5"}}, {{alt, 5}}},
      {"Alt with punctuation", {{0, "\x1b-"}}, {{ignored, 0}}},
      {"Alt with a non-ASCII character, whole in one burst", {{0, "\x1b\xc3\xa9"}}, {{ignored, 0}}},
      {"Alt-Backspace, Ctrl-Alt-A, Alt-Enter",
       {{0, "\x1b\x7f\x1b\x01\x1b\r"}},
       {{ignored, 0}, {ignored, 0}, {ignored, 0}}},
      {"Esc Esc", {{0, "\x1b\x1b"}}, {{esc, 0}, {esc, 300}}},
      {"Alt-O and Alt-[ in one burst", {{0, "\x1bO"}, {400, "\x1b["}}, {{alt, 300}, {ignored, 700}}},
      {"Esc, then O typed",
       {{0, "\x1b"}, {200, "O"}, {100, "lga"}},
       {{esc, 220}, {ch('O'), 220}, {ch('l'), 300}, {ch('g'), 300}, {ch('a'), 300}}},
      {"Esc, O, l typed apart: no keypad comma",
       {{0, "\x1b"}, {200, "O"}, {80, "l"}},
       {{esc, 220}, {ch('O'), 220}, {ch('l'), 280}}},
      {"Esc, [, A typed apart", {{0, "\x1b"}, {200, "["}, {80, "A"}}, {{esc, 220}, {ch('['), 220}, {ch('A'), 280}}},
      {"Esc, then [ and nothing", {{0, "\x1b"}, {200, "["}}, {{esc, 220}, {ch('['), 220}}},
      {"Left split by a slow link", {{0, "\x1b"}, {120, "[D"}}, {{left, 120}}},
      {"Left split in three", {{0, "\x1b["}, {100, "1;5"}, {100, "D"}}, {{nk(NamedKey::ctrlLeft), 200}}},
      {"split past the wait: Esc, then typed",
       {{0, "\x1b"}, {400, "[D"}},
       {{esc, 300}, {ch('['), 400}, {ch('D'), 400}}},
      {"a sequence cut short",
       {{0, "\x1b[1;5"}},
       {{esc, 300}, {ch('['), 300}, {ch('1'), 300}, {ch(';'), 300}, {ch('5'), 300}}},
      {"a sequence broken by Enter", {{0, "\x1b[1\r"}}, {{esc, 0}, {ch('['), 0}, {ch('1'), 0}, {ch(13), 0}}},
      {"typed ahead: one burst", {{0, "ab\x1b[Dc"}}, {{ch('a'), 0}, {ch('b'), 0}, {left, 0}, {ch('c'), 0}}},
      {"half a UTF-8 character waits", {{0, "\xc3"}, {100, "\xa9"}}, {{ch(0x82), 100}}},
  };
  for (const Row& row : rows) {
    KeyDecoder d = builtInOnly();
    std::vector<Given> got;
    auto now = start;
    // Gives the keys that are due up to the given time, moving now from deadline to deadline;
    // without a limit it goes on until nothing is pending. A deadline exactly at the limit is
    // still settled, so it comes before bytes arriving at that same instant.
    auto settleUntil = [&](std::optional<KeyClock::time_point> until) {
      for (;;) {
        if (auto k = d.take(now)) {
          got.push_back({*k, int((now - start) / 1ms)});
        } else if (auto at = d.settlesAt(); at && (!until || *at <= *until)) {
          now = *at;
        } else {
          return;
        }
      }
    };
    auto pieceAt = start;
    for (const Piece& p : row.pieces) {
      // Pauses add up: pieces with 0, 200 and 80 arrive at 0, 200 and 280 ms.
      pieceAt += std::chrono::milliseconds(p.afterMs);
      // Deadlines before the arrival must be settled before the push, or late bytes would join an
      // ESC whose wait is over. With [D coming at 400, Esc has to be given at 300 and the two
      // bytes read as typed characters.
      settleUntil(pieceAt);
      // Settling may have stopped at an earlier deadline, so the time is set to the arrival. Keys
      // this piece completes are taken in the next settling and carry this time.
      now = pieceAt;
      d.push(p.bytes, now);
    }
    settleUntil(std::nullopt);
    EXPECT_EQ(got, row.keys) << row.what;
  }
}

// Two outcomes are kept apart. A well-formed sequence that is unknown becomes one ignored key, and
// the text after it is untouched; a malformed one is given back as Esc and the characters typed.
// The literal before 5 is split because a hex escape takes in all the hex digits that follow it.
TEST(KeyDecoder, AltAndUnknownSequences) {
  KeyDecoder d = builtInOnly();
  // clang-format off
  expectDecoded(d, {
      {"alt letter and digit", "\x1bx\x1b" "5\x1bQ", {nk(NamedKey::alt), nk(NamedKey::alt), nk(NamedKey::alt)}},
      {"alt-O alone", "\x1bO", {nk(NamedKey::alt)}},
      {"alt with punctuation", "\x1b.", {ignored}},
      {"unknown CSI is read to its end", "\x1b[200~a", {ignored, ch('a')}},
      // The final byte's range is 0x40 to 0x7E: the bytes at and just past its ends.
      {"CSI ending in the lowest final", "\x1b[2@a", {ignored, ch('a')}},
      {"CSI with an intermediate, then a parameter byte", "\x1b[ ?", {ch(27), ch('['), ch(' '), ch('?')}},
      {"CSI broken by DEL", "\x1b[2\x7f", {ch(27), ch('['), ch('2'), ch(8)}},
      {"private CSI", "\x1b[?1;2c", {ignored}},
      {"unknown SS3", "\x1bOzb", {ignored, ch('b')}},
      {"CSI broken by a control: Esc and the keys", "\x1b[1\r", {ch(27), ch('['), ch('1'), ch(13)}},
      {"a late position answer", "\x1b[24;1R", {ignored}},
      {"alt with a non-ASCII character", "\x1b\xc3\xa9x", {ignored, ch('x')}},
      {"alt with a non-ASCII character cut short", "\x1b\xc3", {ignored}},
      {"mixed", "ab\x1b[Dc", {ch('a'), ch('b'), nk(NamedKey::left), ch('c')}},
  });
  // clang-format on
}

// A character without a code, or an ill-formed one, gives one unmapped key, not one for each of
// its bytes. The overlong row spells 0x41 in three bytes and must not come out as 'A'; the next
// row holds 0xD800 and 0x110000. A plain byte that cuts a character off is still a key itself.
TEST(KeyDecoder, Utf8ToCodePage437) {
  KeyDecoder d = builtInOnly(true);
  const Key unmapped = nk(NamedKey::unmapped);
  // clang-format off
  expectDecoded(d, {
      {"e acute", "\xc3\xa9", {ch(0x82)}},
      {"sharp s and beta", "\xc3\x9f\xce\xb2", {ch(0xE1), ch(0xE1)}},
      {"light shade", "\xe2\x96\x91", {ch(0xB0)}},
      {"no-break space", "\xc2\xa0", {ch(0xFF)}},
      {"euro sign", "\xe2\x82\xac", {unmapped}},
      {"emoji", "\xf0\x9f\x98\x80", {unmapped}},
      {"stray bytes", "\xff\x80", {unmapped, unmapped}},
      {"overlong", "\xe0\x81\x81", {unmapped}},
      {"a surrogate, and past U+10FFFF", "\xed\xa0\x80\xf4\x90\x80\x80", {unmapped, unmapped}},
      {"cut off by a plain byte", "\xc3" "a", {unmapped, ch('a')}},
      {"cut off at the end", "\xe2\x96", {unmapped}},
  });
  // clang-format on

  KeyDecoder bytes = builtInOnly(false);
  // clang-format off
  expectDecoded(bytes, {{"8-bit codeset: bytes as they are", "\xe9\x82", {ch(0xE9), ch(0x82)}}});
  // clang-format on
}

// A typed or pasted symbol of a control code is the glyph of that code,
// never the control key: what a glyph does is the line editor's.
TEST(KeyDecoder, SymbolsOfControlCodes) {
  KeyDecoder d = builtInOnly(true);
  const struct {
    const char* symbol;
    unsigned char code;
  } cases[] = {
      {"\u263A", 1},  {"\u263B", 2},  {"\u2665", 3},  {"\u2666", 4},   {"\u2663", 5},  {"\u2660", 6},  {"\u2022", 7},
      {"\u25D8", 8},  {"\u25CB", 9},  {"\u25D9", 10}, {"\u2642", 11},  {"\u2640", 12}, {"\u266A", 13}, {"\u266B", 14},
      {"\u263C", 15}, {"\u25BA", 16}, {"\u25C4", 17}, {"\u2195", 18},  {"\u203C", 19}, {"\u00B6", 20}, {"\u00A7", 21},
      {"\u25AC", 22}, {"\u21A8", 23}, {"\u2191", 24}, {"\u2193", 25},  {"\u2192", 26}, {"\u2190", 27}, {"\u221F", 28},
      {"\u2194", 29}, {"\u25B2", 30}, {"\u25BC", 31}, {"\u2302", 127},
  };
  for (const auto& c : cases) {
    // For example U+266A must give glyph 13, while the byte 13 gives the character 13, which is
    // Enter.
    EXPECT_EQ(decodeAll(d, c.symbol), std::vector<Key>{Key::glyph(c.code)}) << int(c.code);
  }
  // clang-format off
  expectDecoded(d, {{"pasted", "a\u263A\u2665\u2302", {ch('a'), Key::glyph(1), Key::glyph(3), Key::glyph(127)}},
                    {"the byte 127 is still Backspace", "\x7f", {ch(8)}}});
  // clang-format on
}

// start and size count bytes from zero: in the second row "ab" puts the report at 2, and ESC [ 3 ;
// 1 R is 6 long. A report needs both numbers and its R, so an empty column is refused here, though
// the key decoder reads an empty parameter as 1.
TEST(CursorReport, FoundAmongKeys) {
  const struct {
    std::string bytes;
    bool found;
    std::size_t start, size;
    int row, column;
  } cases[] = {
      {"\x1b[12;40R", true, 0, 8, 12, 40}, {"ab\x1b[3;1Rc", true, 2, 6, 3, 1}, {"\x1b[1;5D\x1b[2;3R", true, 6, 6, 2, 3},
      {"\x1b[12;R", false, 0, 0, 0, 0},    {"\x1b[12;4", false, 0, 0, 0, 0},   {"xyz", false, 0, 0, 0, 0},
  };
  for (const auto& c : cases) {
    auto r = findCursorReport(c.bytes);
    // The first byte is left out of the message, so that an ESC does not reach the terminal that
    // shows it. This needs each row to have at least one byte.
    ASSERT_EQ(r.has_value(), c.found) << c.bytes.substr(1);
    // Rows without a report end here; their zeros are not compared.
    if (!r) continue;
    EXPECT_EQ(r->start, c.start);
    EXPECT_EQ(r->size, c.size);
    EXPECT_EQ(r->row, c.row);
    EXPECT_EQ(r->column, c.column);
  }
}

}  // namespace
}  // namespace npc::testing

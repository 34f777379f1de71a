/*
 * Turns the raw bytes of a terminal into keys. push stores bytes with their arrival times, and
 * take removes one key from the front or, when the bytes could still grow into a longer sequence,
 * returns nothing and leaves a time in settlesAt at which to ask again. Sequences come from a
 * table merged from the terminal's entry and the built-in list; CSI and SS3 forms outside it are
 * parsed in general. Arrival times separate a typed Esc from the start of a sequence.
 * findCursorReport stands apart and looks for a cursor position answer in a run of bytes.
 */
#include "platform/keys.hpp"

#include <algorithm>
#include <charconv>

#include "base/ascii.hpp"
#include "base/control_codes.hpp"
#include "platform/cp437.hpp"

namespace npc {
namespace {

constexpr char esc = static_cast<char>(control::escape);

constexpr Key named(NamedKey k) { return Key::of(k); }
// Stands for input whose extent is known but which means nothing to the dialogue. Its bytes are
// still consumed, so the tail of a strange sequence does not turn up as typed characters.
constexpr Key ignoredKey() { return Key{}; }
constexpr Key escKey() { return Key::character(control::escape); }
constexpr Key ch(char c) { return Key::character(static_cast<unsigned char>(c)); }

constexpr Key fn = named(NamedKey::function);
constexpr Key modFn = named(NamedKey::modifiedFunction);

struct BuiltInSequence {
  std::string_view bytes;
  Key key;
};

// Only what interpretSequence cannot read from the bytes themselves: the
// cursor keys, Home, End, the tilde keys, F1 to F12 and their modifiers in
// CSI and SS3 form it parses in general.
// clang-format off
constexpr BuiltInSequence xtermTable[] = {
    // F1 to F5 of the Linux console.
    {"\x1b[[A", fn}, {"\x1b[[B", fn}, {"\x1b[[C", fn}, {"\x1b[[D", fn}, {"\x1b[[E", fn},
    // rxvt's Ctrl-Left and Ctrl-Right.
    {"\x1bOd", named(NamedKey::ctrlLeft)}, {"\x1bOc", named(NamedKey::ctrlRight)},
    // The keypad in application mode (smkx turns it on) sends SS3 sequences
    // for what are plain characters to the dialogue.
    {"\x1bOM", Key::character(control::carriageReturn)},
    {"\x1bOj", ch('*')}, {"\x1bOk", ch('+')}, {"\x1bOl", ch(',')},
    {"\x1bOm", ch('-')}, {"\x1bOn", ch('.')}, {"\x1bOo", ch('/')},
    {"\x1bOp", ch('0')}, {"\x1bOq", ch('1')}, {"\x1bOr", ch('2')}, {"\x1bOs", ch('3')}, {"\x1bOt", ch('4')},
    {"\x1bOu", ch('5')}, {"\x1bOv", ch('6')}, {"\x1bOw", ch('7')}, {"\x1bOx", ch('8')}, {"\x1bOy", ch('9')},
    {"\x1bOX", ch('=')},
};
// clang-format on

struct CapabilityKey {
  std::string_view name;
  Key key;
};

// clang-format off
constexpr CapabilityKey capabilityKeys[] = {
    {"kbs", Key::character(control::backspace)},  // first: it wins over an entry's odd kdch1=^?
    {"kent", Key::character(control::carriageReturn)},
    {"kcub1", named(NamedKey::left)},
    {"kcuf1", named(NamedKey::right)},
    {"khome", named(NamedKey::home)},
    {"kend", named(NamedKey::end)},
    {"kdch1", named(NamedKey::del)},
    {"kich1", named(NamedKey::insert)},
    {"kcuu1", named(NamedKey::up)},
    {"kcud1", named(NamedKey::down)},
    {"kpp", named(NamedKey::pageUp)},
    {"knp", named(NamedKey::pageDown)},
    {"kcbt", named(NamedKey::shiftTab)},
    {"kLFT5", named(NamedKey::ctrlLeft)},
    {"kRIT5", named(NamedKey::ctrlRight)},
    {"kHOM5", named(NamedKey::ctrlHome)},
    {"kEND5", named(NamedKey::ctrlEnd)},
    {"kNXT5", named(NamedKey::ctrlPageDown)},
    {"kPRV5", named(NamedKey::ctrlPageUp)},
    // F1 to F12, then the same keys with Shift, Ctrl, Ctrl+Shift, Alt and Alt+Shift.
    {"kf1", fn}, {"kf2", fn}, {"kf3", fn}, {"kf4", fn}, {"kf5", fn}, {"kf6", fn},
    {"kf7", fn}, {"kf8", fn}, {"kf9", fn}, {"kf10", fn}, {"kf11", fn}, {"kf12", fn},
    {"kf13", modFn}, {"kf14", modFn}, {"kf15", modFn}, {"kf16", modFn}, {"kf17", modFn}, {"kf18", modFn},
    {"kf19", modFn}, {"kf20", modFn}, {"kf21", modFn}, {"kf22", modFn}, {"kf23", modFn}, {"kf24", modFn},
    {"kf25", modFn}, {"kf26", modFn}, {"kf27", modFn}, {"kf28", modFn}, {"kf29", modFn}, {"kf30", modFn},
    {"kf31", modFn}, {"kf32", modFn}, {"kf33", modFn}, {"kf34", modFn}, {"kf35", modFn}, {"kf36", modFn},
    {"kf37", modFn}, {"kf38", modFn}, {"kf39", modFn}, {"kf40", modFn}, {"kf41", modFn}, {"kf42", modFn},
    {"kf43", modFn}, {"kf44", modFn}, {"kf45", modFn}, {"kf46", modFn}, {"kf47", modFn}, {"kf48", modFn},
    {"kf49", modFn}, {"kf50", modFn}, {"kf51", modFn}, {"kf52", modFn}, {"kf53", modFn}, {"kf54", modFn},
    {"kf55", modFn}, {"kf56", modFn}, {"kf57", modFn}, {"kf58", modFn}, {"kf59", modFn}, {"kf60", modFn},
    {"kf61", modFn}, {"kf62", modFn}, {"kf63", modFn},
};
// clang-format on

int utf8Length(unsigned char b) {
  if (b >= 0xC2 && b <= 0xDF) return 2;
  if (b >= 0xE0 && b <= 0xEF) return 3;
  if (b >= 0xF0 && b <= 0xF4) return 4;
  return 0;
}

// xterm's modifier parameter is 1 + a bit set: 1 Shift, 2 Alt, 4 Ctrl, 8 Meta.
Key applyModifier(NamedKey base, int modifier) {
  // A missing modifier reaches this point as 1, which means no modifier.
  if (modifier <= 1) return named(base);
  if (base == NamedKey::function) return named(NamedKey::modifiedFunction);
  // Modifier 5 gives bits 4, Ctrl; modifier 6 gives bits 5, Ctrl with Shift, and is treated as
  // Ctrl alone. Up, Down, Insert and Delete have no Ctrl form here and are ignored.
  const int bits = modifier - 1;
  if (bits & (2 | 8)) return ignoredKey();  // Alt with a cursor key: a key of another kind
  if (bits & 4) {
    switch (base) {
      case NamedKey::left: return named(NamedKey::ctrlLeft);
      case NamedKey::right: return named(NamedKey::ctrlRight);
      case NamedKey::home: return named(NamedKey::ctrlHome);
      case NamedKey::end: return named(NamedKey::ctrlEnd);
      case NamedKey::pageUp: return named(NamedKey::ctrlPageUp);
      case NamedKey::pageDown: return named(NamedKey::ctrlPageDown);
      default: return ignoredKey();
    }
  }
  return named(base);  // Shift alone leaves a cursor key as it is
}

// The codes of F1 to F12 have gaps at 16 and 22; these and other unknown codes give none, which
// the caller turns into an ignored key.
NamedKey tildeKey(int code) {
  switch (code) {
    case 1:
    case 7: return NamedKey::home;
    case 4:
    case 8: return NamedKey::end;
    case 2: return NamedKey::insert;
    case 3: return NamedKey::del;
    case 5: return NamedKey::pageUp;
    case 6: return NamedKey::pageDown;
    case 11:
    case 12:
    case 13:
    case 14:
    case 15:
    case 17:
    case 18:
    case 19:
    case 20:
    case 21:
    case 23:
    case 24: return NamedKey::function;
    default: return NamedKey::none;
  }
}

NamedKey letterKey(char final) {
  switch (final) {
    case 'A': return NamedKey::up;
    case 'B': return NamedKey::down;
    case 'C': return NamedKey::right;
    case 'D': return NamedKey::left;
    case 'H': return NamedKey::home;
    case 'F': return NamedKey::end;
    case 'P':
    case 'Q':
    case 'R':
    case 'S': return NamedKey::function;
    default: return NamedKey::none;
  }
}

// A complete CSI or SS3 sequence not found in the table.
Key interpretSequence(std::string_view params, std::string_view intermediates, char final, bool ss3) {
  if (!intermediates.empty()) return ignoredKey();
  std::vector<int> p;
  std::size_t i = 0;
  // The bound is <= so that an empty field after a last ";" is still read. Empty fields count as
  // 1: both "1;5" and ";5" give {1, 5}. Empty params give no fields at all.
  while (i <= params.size() && !params.empty()) {
    std::size_t j = params.find(';', i);
    if (j == std::string_view::npos) j = params.size();
    std::string_view field = params.substr(i, j - i);
    int value = 1;
    if (!field.empty()) {
      auto [ptr, ec] = std::from_chars(field.data(), field.data() + field.size(), value);
      if (ec != std::errc{} || ptr != field.data() + field.size()) return ignoredKey();  // private markers, ':'
    }
    p.push_back(value);
    i = j + 1;
  }
  // In SS3 form the single parameter is the modifier itself, so ESC O 5 D is Ctrl-Left.
  if (ss3) {  // ESC O [modifier] final
    NamedKey base = letterKey(final);
    if (base == NamedKey::none || p.size() > 1) return ignoredKey();
    return applyModifier(base, p.empty() ? 1 : p[0]);
  }
  if (final == '~' || final == '^') {
    if (p.empty() || p.size() > 2) return ignoredKey();
    NamedKey base = tildeKey(p[0]);
    if (base == NamedKey::none) return ignoredKey();
    int modifier = p.size() == 2 ? p[1] : 1;
    // Adds the Ctrl bit to whatever modifier was given: ESC [ 7 ^ goes from modifier 1 to 5 and
    // becomes Ctrl-Home.
    if (final == '^') modifier = 1 + ((modifier - 1) | 4);  // rxvt: ^ is Ctrl
    return applyModifier(base, modifier);
  }
  if (final == 'Z') return p.empty() ? named(NamedKey::shiftTab) : ignoredKey();
  NamedKey base = letterKey(final);
  // With a letter at the end the first parameter must be 1 and the second is the modifier: ESC [ 1
  // ; 5 D is Ctrl-Left, while ESC [ 5 D is ignored.
  if (base == NamedKey::none || p.size() > 2 || (!p.empty() && p[0] != 1)) return ignoredKey();
  return applyModifier(base, p.size() == 2 ? p[1] : 1);
}

}  // namespace

// The list is built on the first call and kept, so the reference stays valid.
const std::vector<KeySequence>& xtermKeySequences() {
  static const std::vector<KeySequence> table = [] {
    std::vector<KeySequence> t;
    for (const auto& s : xtermTable) t.push_back({std::string(s.bytes), s.key});
    return t;
  }();
  return table;
}

std::optional<Key> keyOfCapability(std::string_view name) {
  for (const auto& c : capabilityKeys)
    if (c.name == name) return c.key;
  return std::nullopt;
}

// Keeps the order of capabilityKeys. Sequences gathered in this order let kbs win in
// mergeKeySequences, where the first owner of a byte string keeps it.
const std::vector<std::string>& keyCapabilityNames() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> n;
    for (const auto& c : capabilityKeys) n.emplace_back(c.name);
    return n;
  }();
  return names;
}

// The terminal's own entry goes in first and so overrides a built-in sequence with the same bytes.
// Empty strings from the entry are dropped, since they could not match any input.
std::vector<KeySequence> mergeKeySequences(std::vector<KeySequence> fromEntry,
                                           const std::vector<KeySequence>& builtIn) {
  std::vector<KeySequence> merged;
  auto taken = [&](const std::string& bytes) {
    return std::any_of(merged.begin(), merged.end(), [&](const KeySequence& s) { return s.bytes == bytes; });
  };
  for (auto& s : fromEntry)
    if (!s.bytes.empty() && !taken(s.bytes)) merged.push_back(std::move(s));
  for (const auto& s : builtIn)
    if (!taken(s.bytes)) merged.push_back(s);
  return merged;
}

KeyDecoder::KeyDecoder(std::vector<KeySequence> sequences, bool utf8, std::chrono::milliseconds escapeWait)
    : sequences_(std::move(sequences)), utf8_(utf8), escapeWait_(escapeWait) {
  // Marks the first byte of each sequence, so that ordinary characters skip the table search. It
  // reads sequences_, because the parameter has already been moved from.
  for (const auto& s : sequences_) leads_[static_cast<unsigned char>(s.bytes[0])] = true;
}

// arrivals_ holds one time for each byte of pending_, and the two must keep the same length; take
// erases the same count from both.
void KeyDecoder::push(std::string_view bytes, KeyClock::time_point arrived) {
  pending_.append(bytes);
  arrivals_.insert(arrivals_.end(), bytes.size(), arrived);
}

std::optional<Key> KeyDecoder::take(KeyClock::time_point now) {
  // The time belongs to the latest call only. No key and no time means that nothing is pending; no
  // key with a time means that the caller should ask again then, even if no byte arrives.
  settlesAt_.reset();
  if (pending_.empty()) return std::nullopt;
  Decoded d = decode(now);
  if (!d.complete) {
    settlesAt_ = d.retryAt;
    return std::nullopt;
  }
  // At least one byte goes with each key, so repeated calls always make progress, and never more
  // than are pending.
  const std::size_t used = std::min(std::max<std::size_t>(d.used, 1), pending_.size());
  pending_.erase(0, used);
  arrivals_.erase(arrivals_.begin(), arrivals_.begin() + static_cast<std::ptrdiff_t>(used));
  return d.key;
}

std::optional<KeyClock::time_point> KeyDecoder::settlesAt() const { return settlesAt_; }

// The longest sequence at the front of the pending bytes wins. If all pending bytes are only the
// beginning of some other sequence, the answer waits: ESC [ [ could still become ESC [ [ A. Once
// waitEnds() has passed, the best full match is taken, or none.
std::optional<KeyDecoder::Decoded> KeyDecoder::tableMatch(KeyClock::time_point now) const {
  const std::string_view bytes = pending_;
  std::size_t best = 0;
  Key bestKey;
  bool longer = false;
  for (const auto& s : sequences_) {
    if (bytes.starts_with(s.bytes)) {
      if (s.bytes.size() > best) {
        best = s.bytes.size();
        bestKey = s.key;
      }
    } else if (std::string_view(s.bytes).starts_with(bytes)) {
      longer = true;
    }
  }
  if (longer && now < waitEnds()) return Decoded{false, {}, 0, waitEnds()};
  if (best > 0) return Decoded{true, bestKey, best};
  return std::nullopt;
}

KeyDecoder::Decoded KeyDecoder::decode(KeyClock::time_point now) const {
  const auto first = static_cast<unsigned char>(pending_[0]);
  if (first == control::escape) return decodeEscape(now);
  // The table comes before the fixed rule for DEL, so an entry that assigns 0x7F to another key
  // takes effect; without one, DEL acts as Backspace.
  if (leads_[first])
    if (auto d = tableMatch(now)) return *d;
  if (first == control::deleteCode) return {true, Key::character(control::backspace), 1};
  // On a terminal without UTF-8 a byte from 0x80 up is taken directly as a code page byte.
  if (first < 0x80 || !utf8_) return {true, Key::character(first), 1};
  return decodeUtf8(pending_, now);
}

KeyDecoder::Decoded KeyDecoder::decodeEscape(KeyClock::time_point now) const {
  const std::string_view bytes = pending_;
  const Decoded esc{true, escKey(), 1};
  const bool expired = now >= waitEnds();
  // A lone ESC may be the Esc key or the start of a sequence; only the passing of time decides.
  if (bytes.size() == 1) return expired ? esc : Decoded{false, {}, 0, waitEnds()};
  const auto next = static_cast<unsigned char>(bytes[1]);
  const bool introducer = next == '[' || next == 'O';
  if (!inBurst(1)) {
    // A person's key after Esc; only a sequence whose rest came in one
    // burst after a slow link's pause is taken as a sequence.
    if (!introducer) return esc;
    // Only the introducer has followed so far. The rest of a sequence must come within burstGap of
    // it; otherwise Esc is returned alone and the introducer is decoded next as a typed character.
    if (bytes.size() == 2) {
      const auto burstEnds = arrivals_[1] + burstGap;
      if (now < burstEnds && !expired) return {false, {}, 0, std::min(burstEnds, waitEnds())};
      return esc;
    }
    if (!inBurst(2)) return esc;
    // The false makes a failed sequence fall back to Esc, since here the introducer did not come
    // together with ESC.
    return decodeSequence(now, false);
  }
  if (introducer) return decodeSequence(now, true);
  if (leads_[control::escape])
    if (auto d = tableMatch(now)) return *d;
  if (isAsciiAlnum(next)) return {true, named(NamedKey::alt), 2};
  // Uses up only the first ESC; the second stays pending and may itself start a sequence.
  if (next == control::escape) return esc;  // ESC ESC: two Esc keys
  // Alt with punctuation, DEL, a control key or a character outside ASCII:
  // keys of other kinds, none of the dialogue.
  std::size_t size = utf8_ ? std::max(utf8Length(next), 1) + 1 : 2;
  // Waits for the whole character after ESC: Alt with U+00E9 is ESC C3 A9, size 3. Taking two
  // bytes would leave A9 behind as a key of its own.
  if (bytes.size() < size && !expired) return {false, {}, 0, waitEnds()};
  return {true, ignoredKey(), std::min(size, bytes.size())};
}

// ESC followed by `[` or `O`: a table sequence, or a CSI or SS3 sequence
// read to its end.
KeyDecoder::Decoded KeyDecoder::decodeSequence(KeyClock::time_point now, bool introducerInBurst) const {
  const std::string_view bytes = pending_;
  const bool expired = now >= waitEnds();
  // Must come first, because the general reading would end ESC [ [ A at the second "[" and leave
  // the A as a typed letter.
  if (auto d = tableMatch(now)) return *d;
  const auto next = static_cast<unsigned char>(bytes[1]);
  // Nothing that makes a key: Alt-[ or Alt-O where the two came together,
  // otherwise Esc and the bytes after it as keys typed.
  const Decoded esc{true, escKey(), 1};
  // read is the index where reading stopped; 2 means that nothing usable followed the introducer.
  // ESC [ CR in one burst thus gives an ignored key for two bytes, and the CR remains as the next
  // key. In the other cases only ESC is used up.
  auto noSequence = [&](std::size_t read) {
    if (read == 2 && introducerInBurst) return Decoded{true, next == 'O' ? named(NamedKey::alt) : ignoredKey(), 2};
    return esc;
  };
  // Parameter bytes come first, then intermediates, then one final byte. For ESC [ 1 ; 5 D the
  // parameters end at index 5, the final D stands there too, and six bytes are used.
  std::size_t i = 2;
  while (i < bytes.size() && bytes[i] >= 0x30 && bytes[i] <= 0x3F) ++i;
  const std::size_t paramsEnd = i;
  while (i < bytes.size() && bytes[i] >= 0x20 && bytes[i] <= 0x2F) ++i;
  if (i == bytes.size()) return expired ? noSequence(i) : Decoded{false, {}, 0, waitEnds()};
  const char final = bytes[i];
  // Bytes from 0x80 up fail this test whether char is signed or not.
  if (final < 0x40 || final > 0x7E) return noSequence(i);
  Key key =
      interpretSequence(bytes.substr(2, paramsEnd - 2), bytes.substr(paramsEnd, i - paramsEnd), final, next == 'O');
  return {true, key, i + 1};
}

KeyDecoder::Decoded KeyDecoder::decodeUtf8(std::string_view bytes, KeyClock::time_point now) const {
  const auto first = static_cast<unsigned char>(bytes[0]);
  const int length = utf8Length(first);
  const Key unmapped = named(NamedKey::unmapped);
  if (length == 0) return {true, unmapped, 1};
  // The shift leaves just the payload bits of the first byte: 0x1F for two bytes, 0x0F for three
  // and 0x07 for four.
  char32_t cp = first & (0x7F >> length);
  for (int k = 1; k < length; ++k) {
    if (static_cast<std::size_t>(k) >= bytes.size()) {
      if (now < waitEnds()) return {false, {}, 0, waitEnds()};
      // The rest did not come in time, so the fragment is used up as one unmapped key.
      return {true, unmapped, bytes.size()};
    }
    const auto b = static_cast<unsigned char>(bytes[k]);
    // The byte that breaks the character is not consumed: C3 41 gives an unmapped key for C3 and
    // then the letter A.
    if ((b & 0xC0) != 0x80) return {true, unmapped, static_cast<std::size_t>(k)};
    cp = (cp << 6) | (b & 0x3F);
  }
  const auto used = static_cast<std::size_t>(length);
  // Two-byte forms need no test, as utf8Length already refuses C0 and C1. What remains is at least
  // 0x80, so a control byte found below can only have come from its symbol.
  const bool overlong = (length == 3 && cp < 0x800) || (length == 4 && cp < 0x10000);
  if (overlong) return {true, unmapped, used};
  // Surrogates and code points past U+10FFFF have no place in the code page either.
  auto byte = unicodeToCp437(cp);
  if (!byte) return {true, unmapped, used};
  // The symbol of a control code is not that control key: pasted text must
  // not break or edit the line.
  if (control::isControl(*byte)) return {true, Key::glyph(*byte), used};
  return {true, Key::character(*byte), used};
}

// Finds the first ESC [ number ; number R at any place, since typed keys may stand before it. For
// "x" and then ESC [12;40R it gives start 1, length 8 and the values 12 and 40. An incomplete or
// different sequence is passed over and the search goes on at the next ESC.
std::optional<CursorReport> findCursorReport(std::string_view bytes) {
  for (std::size_t start = bytes.find(esc); start != std::string_view::npos; start = bytes.find(esc, start + 1)) {
    std::size_t i = start + 1;
    if (i >= bytes.size() || bytes[i] != '[') continue;
    ++i;
    int values[2] = {0, 0};
    bool ok = true;
    for (int v = 0; v < 2 && ok; ++v) {
      const std::size_t digits = i;
      // At most five digits are read, so the value cannot overflow; a sixth is not the expected
      // separator and makes the candidate fail.
      while (i < bytes.size() && bytes[i] >= '0' && bytes[i] <= '9' && i - digits < 5) {
        values[v] = values[v] * 10 + (bytes[i] - '0');
        ++i;
      }
      ok = i > digits && i < bytes.size() && bytes[i] == (v == 0 ? ';' : 'R');
      ++i;
    }
    if (ok) return CursorReport{start, i - start, values[0], values[1]};
  }
  return std::nullopt;
}

}  // namespace npc

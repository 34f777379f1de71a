// Random typing into the built editor's text questions on a pty, the libvterm
// screen compared after every step with the output area model, cell by cell
// with the cursor's place and shape and the bells. The keys lean toward the
// edges: answers that cross rows, starts on the last rows and in the last
// columns, insertions that push the tail onto a new row, Tabs near the limit,
// Esc, word jumps over blanks. A failure prints its seed and a shrunk list
// of steps that shows it. NPC_ORACLE_SEED and NPC_ORACLE_COUNT choose the
// sequences (scripts/screen_oracle.sh runs many); NPC_ORACLE_TRACE prints
// each step's bytes and screen.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/binary_run.hpp"
#include "support/output_area_model.hpp"
#include "support/temp_dir.hpp"
#include "terminal/pty_harness.hpp"

namespace npc::testing {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

struct KeyDef {
  const char* label;
  const char* bytes;
  ModelKey key;
  unsigned char code = 0;
};

// As an xterm sends them; Esc alone needs a pause after it.
const KeyDef keyTable[] = {
    {"Left", "\x1b[D", ModelKey::left},
    {"Right", "\x1b[C", ModelKey::right},
    {"Home", "\x1b[H", ModelKey::home},
    {"End", "\x1b[F", ModelKey::end},
    {"C-Left", "\x1b[1;5D", ModelKey::wordLeft},
    {"C-Right", "\x1b[1;5C", ModelKey::wordRight},
    {"Ins", "\x1b[2~", ModelKey::insert},
    {"Del", "\x1b[3~", ModelKey::del},
    {"BS", "\x7f", ModelKey::backspace},
    {"C-H", "\x08", ModelKey::backspace},
    {"C-End", "\x1b[1;5F", ModelKey::eraseToEnd},
    {"Esc", "\x1b", ModelKey::eraseLine},
    {"C-U", "\x15", ModelKey::eraseLine},
    {"C-E", "\x05", ModelKey::eraseToEnd},
    {"C-K", "\x0b", ModelKey::home},
    {"C-N", "\x0e", ModelKey::end},
    {"C-B", "\x02", ModelKey::wordLeft},
    {"C-F", "\x06", ModelKey::wordRight},
    {"C-R", "\x12", ModelKey::insert},
    {"Tab", "\t", ModelKey::tab},
    {"C-J", "\n", ModelKey::nothingInsertOff},
    {"C-T", "\x14", ModelKey::nothing},
    {"Up", "\x1b[A", ModelKey::bell},
    {"C-L", "\x0c", ModelKey::bell},
    {"Alt-x", "\x1bx", ModelKey::bell},
    {"F1", "\x1bOP", ModelKey::nothing},
    {"C-]", "\x1d", ModelKey::left},
    {"C-A", "\x01", ModelKey::character, 1},
    {"C-Z", "\x1a", ModelKey::character, 26},
};
const std::size_t escIndex = 11;

// One step: a key of the table, a run of characters typed in one burst, or Enter.
struct Step {
  int key = -1;       // index into keyTable
  std::string chars;  // when key < 0 and !enter
  bool enter = false;
};

struct Sequence {
  int rows = 25, columns = 80;
  std::string term = "xterm-256color";
  int startRow = 1, startColumn = 1;  // where the first prompt begins
  int below = 0;                      // characters on the row below it before the run
};

std::string describe(const Sequence& s, const std::vector<Step>& steps) {
  std::ostringstream out;
  out << s.columns << "x" << s.rows << " TERM=" << s.term << ", start at row " << s.startRow << " column "
      << s.startColumn << (s.below ? ", " + std::to_string(s.below) + " characters on the row below" : "")
      << ", steps:";
  for (const Step& st : steps) {
    if (st.enter) {
      out << " Enter";
    } else if (st.key >= 0) {
      out << " " << keyTable[st.key].label;
    } else {
      std::string c = st.chars;
      bool same = c.find_first_not_of(c[0]) == std::string::npos && c.size() > 3;
      out << " \"" << (same ? std::string(1, c[0]) : c) << "\"" << (same ? "x" + std::to_string(c.size()) : "");
    }
  }
  return out.str();
}

// The questions typed into: the first-time question, then (after the menu's
// 1, typed by the driver) the texts of a new character.
const char* const textPrompts[] = {"Is this your first time using this editor y/n",
                                   "Name",
                                   "Hello",
                                   "Speech 1",
                                   "Speech 2",
                                   "Speech 3",
                                   "Speech 4",
                                   "Speech 5"};
constexpr std::size_t questionCount = std::size(textPrompts);

char32_t glyph(unsigned char byte) {
  if (byte == 1) return U'\u263A';
  if (byte == 26) return U'\u2192';
  return byte;
}

// Where the screen differs from the model; empty where it agrees.
std::string difference(VirtualScreen& screen, const OutputAreaModel& m, bool shapes) {
  for (int r = 1; r <= m.height(); ++r)
    for (int c = 1; c <= m.width(); ++c) {
      char32_t seen = screen.cell(r, c), want = glyph(m.cell(r, c));
      if (seen == 0) seen = ' ';
      if (seen != want) return "row " + std::to_string(r) + " column " + std::to_string(c) + " differs";
    }
  if (m.answering()) {
    if (!screen.cursorVisible()) return "cursor hidden";
    if (screen.cursorRow() != m.cursorRow() || screen.cursorColumn() != m.cursorColumn())
      return "cursor at " + std::to_string(screen.cursorRow()) + "," + std::to_string(screen.cursorColumn()) +
             ", model at " + std::to_string(m.cursorRow()) + "," + std::to_string(m.cursorColumn());
    const auto shape = m.insertMode() ? VirtualScreen::Shape::block : VirtualScreen::Shape::underline;
    if (shapes && screen.cursorShape() != shape) return "cursor shape";
  }
  if (screen.bells() != m.bells()) return std::to_string(screen.bells()) + " bells, model " + std::to_string(m.bells());
  return "";
}

std::string visible(std::string_view bytes) {
  std::string out;
  for (char ch : bytes)
    out += ch == '\x1b'                          ? std::string("\\E")
           : static_cast<unsigned char>(ch) < 32 ? "^" + std::string(1, static_cast<char>(ch + 64))
                                                 : std::string(1, ch);
  return out;
}

// The characters of output, without its escape sequences and controls.
std::string printable(std::string_view bytes) {
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '\x1b') {
      if (i + 1 < bytes.size() && bytes[i + 1] == '[') {
        i += 2;
        while (i < bytes.size() && !(bytes[i] >= 0x40 && bytes[i] <= 0x7E)) ++i;
      } else {
        ++i;
      }
    } else if (static_cast<unsigned char>(bytes[i]) >= 32) {
      out += bytes[i];
    }
  }
  return out;
}

std::string modelText(const OutputAreaModel& m) {
  std::string out;
  for (int r = 1; r <= m.height(); ++r) {
    std::string row;
    for (int c = 1; c <= m.width(); ++c) row += static_cast<char>(m.cell(r, c) < 32 ? '?' : m.cell(r, c));
    row.erase(row.find_last_not_of(' ') + 1);
    out += row + "\n";
  }
  return out;
}

// Entries that lack ways of moving cells within a row: none at all, or
// only smir ... rmir for an insertion.
const char* const reducedEntries[] = {"npc-noshift", "npc-smir"};

const TempDir& entries() {
  static const TempDir dir;
  static const bool made = [] {
    dir.write("entries.src",
              "npc-noshift|xterm-256color without moving cells,\n\tich@, ich1@, smir@, rmir@, dch@, dch1@, "
              "use=xterm-256color,\n"
              "npc-smir|xterm-256color inserting by its insert mode,\n\tich@, ich1@, use=xterm-256color,\n");
    const std::string tic = "tic -o '" + dir.path() + "' '" + dir.path() + "/entries.src' 2>/dev/null";
    return std::system(tic.c_str()) == 0;
  }();
  EXPECT_TRUE(made) << "tic";
  return dir;
}

// Types the steps into one run; a generator, when given, adds steps as it
// goes (from the model's state) until it gives none. Returns the failure,
// empty when every step agreed.
class Runner {
 public:
  Runner(const Sequence& setup) : setup_(setup), model_(setup.rows, setup.columns) {}

  template <class Next>
  std::string run(std::vector<Step>& steps, Next next) {
    TempDir dir;
    dir.write("npcs.txt", "0\r\n");
    std::string before;
    if (setup_.below > 0)
      before = "\033[" + std::to_string(setup_.startRow + 1) + ";1H" +
               std::string(static_cast<std::size_t>(setup_.below), 'y');
    before += "\033[" + std::to_string(setup_.startRow) + ";1H" +
              std::string(static_cast<std::size_t>(setup_.startColumn - 1), 'x');
    for (int c = 1; c <= setup_.below; ++c) model_.preset(setup_.startRow + 1, c, 'y');
    for (int c = 1; c < setup_.startColumn; ++c) model_.preset(setup_.startRow, c, 'x');
    model_.start(setup_.startRow, setup_.startColumn);
    PtyOptions o;
    o.workDir = dir.path();
    o.rows = setup_.rows;
    o.columns = setup_.columns;
    o.environment = {"TERM=" + setup_.term, "ESCDELAY=50", "TERMINFO=" + entries().path()};
    PtySession s({"/bin/sh", "-c", "printf '" + before + "'; exec \"$0\"", editorBinary()}, o);
    session_ = &s;
    model_.ask(textPrompts[0]);
    std::string failure = agree("the first question", std::string_view(textPrompts[0], 3));
    for (std::size_t i = 0; failure.empty() && question_ < questionCount; ++i) {
      if (i == steps.size()) {
        std::optional<Step> more = next(model_);
        if (!more) break;
        steps.push_back(*more);
      }
      failure = apply(steps[i]);
      if (!failure.empty()) steps.resize(i + 1);
    }
    s.signal(SIGTERM);
    s.waitForExit(5s);
    session_ = nullptr;
    return failure;
  }

 private:
  std::string apply(const Step& step) {
    if (step.enter) {
      s().send("\r");
      std::optional<std::string> value = model_.enterText(question_ > 0);
      if (value) {
        if (question_ == 0) {
          model_.showLine("1)New Character");
          model_.showLine("2)Edit Character");
          model_.ask("What do you wish to do");
          if (std::string f = agree("the menu", "What"); !f.empty()) return f;
          s().send("1\r");
          model_.key(ModelKey::character, '1');
          model_.enterTaken();
        }
        if (++question_ < questionCount) model_.ask(textPrompts[question_]);
      }
      return question_ < questionCount ? agree("Enter", value ? std::string_view(textPrompts[question_], 3) : "Redo")
                                       : "";
    }
    if (step.key >= 0) {
      const KeyDef& k = keyTable[step.key];
      s().send(k.bytes);
      model_.key(k.key, k.code);
      std::string f = agree(k.label);
      // A person's next key comes well after a lone Esc.
      if (step.key == static_cast<int>(escIndex)) std::this_thread::sleep_for(80ms);
      return f;
    }
    s().send(step.chars);
    for (char ch : step.chars) model_.key(ModelKey::character, static_cast<unsigned char>(ch));
    return agree("characters");
  }

  // Waits until the screen shows the model; a difference that stays once
  // the program has read everything and has been quiet for a while fails.
  // expect: bytes the step's output must hold, so that the screen before a
  // prompt does not pass for the prompt.
  std::string agree(const char* after, std::string_view expect = {}) {
    const bool shapes = setup_.term == "xterm-256color";
    const std::size_t mark = s().output().size();
    auto last = Clock::now();
    const auto end = Clock::now() + 20s;
    for (;;) {
      const std::size_t had = s().output().size();
      s().pump(2ms);
      if (s().output().size() != had) last = Clock::now();
      std::string diff = difference(s().screen(), model_, shapes);
      const bool expected =
          expect.empty() || printable(std::string_view(s().output()).substr(mark)).find(expect) != std::string::npos;
      if (diff.empty() && s().unreadInput() == 0 && expected) {
        if (std::getenv("NPC_ORACLE_TRACE"))
          std::cerr << after << " [" << visible(s().output().substr(mark)) << "]\n" << s().screen().text();
        return "";
      }
      // A loaded machine can hold the program up, its start most of all:
      // until the step's own text has come, quiet is no sign of a fault (the
      // text written before the run is output too).
      const auto quiet = s().output().empty() || !expected ? 10s : 1500ms;
      if ((s().unreadInput() == 0 && Clock::now() - last > quiet) || Clock::now() > end || !s().running())
        return "after " + std::string(after) + ": " + diff + "\nseen:\n" + s().screen().text() + "model:\n" +
               modelText(model_) + "bytes of the step: " + visible(s().output().substr(mark)) + "\n";
    }
  }

  PtySession& s() { return *session_; }

  Sequence setup_;
  OutputAreaModel model_;
  PtySession* session_ = nullptr;
  std::size_t question_ = 0;
};

// ---- the random sequences ---------------------------------------------------

class Generator {
 public:
  explicit Generator(std::uint64_t seed) : rng_(seed) {}

  Sequence setup() {
    Sequence s;
    if (chance(35)) {
      s.rows = pick(2, 10);
      s.columns = pick(20, 50);
    }
    const int t = pick(0, 9);
    s.term = t < 5 ? "xterm-256color" : t < 6 ? "tmux-256color" : t < 7 ? "linux" : reducedEntries[t % 2];
    const int where = pick(0, 4);
    s.startRow = where == 0 ? 1 : where == 1 ? s.rows : where == 2 ? std::max(1, s.rows - 1) : pick(1, s.rows);
    const int column = pick(0, 3);
    s.startColumn = column <= 1 ? 1 : column == 2 ? pick(std::max(1, s.columns - 3), s.columns) : pick(1, s.columns);
    if (s.startRow < s.rows && chance(30)) s.below = pick(1, s.columns - 1);
    steps_ = 0;
    limit_ = pick(3, 40);
    return s;
  }

  std::optional<Step> next(const OutputAreaModel& m) {
    if (++steps_ > limit_) return std::nullopt;
    const int r = pick(0, 99);
    Step st;
    const int toRowEnd = m.width() - m.cursorColumn() + 1;
    if (r < 14) {
      // to the row's end, one short of it or one past it
      st.chars = std::string(static_cast<std::size_t>(std::max(1, toRowEnd + pick(-1, 1))), letter());
    } else if (r < 24) {
      for (int n = pick(1, 6); n > 0; --n) st.chars += chance(25) ? ' ' : letter();
    } else if (r < 29) {
      st.chars = std::string(static_cast<std::size_t>(pick(40, 200)), letter());
    } else if (r < 33) {
      st.chars = std::string(1, "\",  0"[pick(0, 4)]);
    } else if (r < 40) {
      st.enter = m.line().size() < 60 || chance(50);
      if (!st.enter) st.key = keyIndex("Home");
    } else if (r < 50) {
      st.key = keyIndex(chance(50) ? "Home" : "Ins");
    } else if (r < 56) {
      st.key = keyIndex("Tab");
    } else if (r < 62) {
      st.key = keyIndex(chance(50) ? "C-Left" : "C-Right");
    } else if (r < 66) {
      st.key = static_cast<int>(escIndex);
    } else {
      st.key = pick(0, static_cast<int>(std::size(keyTable)) - 1);
    }
    return st;
  }

 private:
  int pick(int from, int to) { return std::uniform_int_distribution<int>(from, to)(rng_); }
  bool chance(int percent) { return pick(0, 99) < percent; }
  char letter() { return static_cast<char>(chance(80) ? 'a' + pick(0, 25) : '0' + pick(0, 9)); }
  static int keyIndex(std::string_view label) {
    for (std::size_t i = 0; i < std::size(keyTable); ++i)
      if (label == keyTable[i].label) return static_cast<int>(i);
    return 0;
  }

  std::mt19937_64 rng_;
  int steps_ = 0, limit_ = 0;
};

// Fewer steps that still fail: chunks taken out, halving their size.
std::vector<Step> shrink(const Sequence& setup, std::vector<Step> steps, std::string& failure) {
  auto none = [](const OutputAreaModel&) { return std::optional<Step>{}; };
  int runs = 0;
  for (std::size_t chunk = std::max<std::size_t>(1, steps.size() / 2); chunk >= 1 && runs < 120; chunk /= 2) {
    for (std::size_t at = 0; at < steps.size() && runs < 120;) {
      std::vector<Step> fewer = steps;
      fewer.erase(fewer.begin() + static_cast<std::ptrdiff_t>(at),
                  fewer.begin() + static_cast<std::ptrdiff_t>(std::min(steps.size(), at + chunk)));
      ++runs;
      Runner again(setup);
      if (std::string f = again.run(fewer, none); !f.empty()) {
        steps = fewer;
        failure = f;
      } else {
        at += chunk;
      }
    }
    if (chunk == 1) break;
  }
  return steps;
}

std::uint64_t fromEnvironment(const char* name, std::uint64_t otherwise) {
  const char* v = std::getenv(name);
  return v && *v ? std::strtoull(v, nullptr, 10) : otherwise;
}

TEST(ScreenOracle, RandomTypingAgreesWithTheModel) {
  const std::uint64_t seed = fromEnvironment("NPC_ORACLE_SEED", 2025);
  const std::uint64_t count = fromEnvironment("NPC_ORACLE_COUNT", 12);
  std::uint64_t failures = 0, steps = 0, n = 0;
  for (; n < count && failures < 3; ++n) {
    Generator g(seed + n);
    const Sequence setup = g.setup();
    std::vector<Step> taken;
    Runner runner(setup);
    std::string failure = runner.run(taken, [&](const OutputAreaModel& m) { return g.next(m); });
    steps += taken.size();
    if (failure.empty()) continue;
    ++failures;
    std::vector<Step> shrunk = shrink(setup, taken, failure);
    ADD_FAILURE() << "seed " << seed + n << " (NPC_ORACLE_SEED=" << seed + n << " NPC_ORACLE_COUNT=1)\n"
                  << describe(setup, shrunk) << "\n"
                  << failure;
  }
  std::cout << "sequences " << n << ", steps " << steps << ", failures " << failures << "\n";
}

}  // namespace
}  // namespace npc::testing

// A resized window: the dialogue drawn again at the new size, small windows
// that follow the cursor, and the edges of the window.
#include "terminal/program_dialogue.hpp"

namespace npc::testing {
namespace {

// ---- a resized window ------------------------------------------------------

// What a terminal of a size shows when these lines were written one after
// another from its first row, the cursor at index cursor of the last one:
// each line wrapped at the width, the output area (every row but the last)
// scrolled as far as the end of the last line and the cursor need.
struct ScreenModel {
  std::vector<std::string> rows;  // 1..height, trailing blanks cut
  int cursorRow = 0;
  int cursorColumn = 0;
};

ScreenModel modelOf(const std::vector<std::string>& lines, std::size_t cursor, int rows, int columns) {
  const auto width = static_cast<std::size_t>(columns);
  std::vector<std::string> laid;
  std::size_t lastTop = 0;
  for (const std::string& line : lines) {
    lastTop = laid.size();
    for (std::size_t i = 0; i == 0 || i < line.size(); i += width) {
      std::string part = line.substr(i, width);
      part.erase(part.find_last_not_of(' ') + 1);
      laid.push_back(part);
    }
  }
  const std::size_t end = lines.back().empty() ? 0 : lines.back().size() - 1;
  const std::size_t cursorAt = lastTop + cursor / width;
  const std::size_t inView = std::max(cursorAt, lastTop + end / width);
  const std::size_t area = static_cast<std::size_t>(rows - 1);
  const std::size_t shift = inView >= area ? inView - area + 1 : 0;
  ScreenModel m;
  for (std::size_t r = 0; r < static_cast<std::size_t>(rows); ++r)
    m.rows.push_back(r < area && r + shift < laid.size() ? laid[r + shift] : "");
  m.cursorRow = static_cast<int>(cursorAt - shift) + 1;
  m.cursorColumn = static_cast<int>(cursor % width) + 1;
  return m;
}

// The editing dialogue up to the new name's prompt, with the example character.
const std::vector<std::string> editingLines = {"Is this your first time using this editor y/n? n",
                                               "1)New Character",
                                               "2)Edit Character",
                                               "What do you wish to do? 2",
                                               "NPC's Number? 1",
                                               "1)Name: Ann",
                                               "2)Hello Speech: Hi",
                                               "3)Text 1: a",
                                               "4)Text 2: b",
                                               "5)Text 3: c",
                                               "6)Text 4: d",
                                               "7)Text 5: e",
                                               "8)Main Menu",
                                               "Which do you want to edit? 1"};

std::vector<std::string> linesWith(std::vector<std::string> lines, const std::vector<std::string>& more) {
  lines.insert(lines.end(), more.begin(), more.end());
  return lines;
}

// Waits until the screen shows the model, and says where it does not.
void expectScreen(Dialogue& d, const ScreenModel& m, bool cursor = true) {
  auto shows = [&] {
    return d.rows(1, d.screen().rows()) == m.rows &&
           (!cursor || (d.screen().cursorRow() == m.cursorRow && d.screen().cursorColumn() == m.cursorColumn));
  };
  d.until(shows);
  EXPECT_EQ(d.rows(1, d.screen().rows()), m.rows);
  if (!cursor) return;
  EXPECT_EQ(d.screen().cursorRow(), m.cursorRow);
  EXPECT_EQ(d.screen().cursorColumn(), m.cursorColumn);
}

struct Size {
  int rows, columns;
};

// A new name of 97 characters, three rows at some widths, typed at one
// size; then the window is resized with the cursor somewhere in it. The
// whole dialogue is drawn again at the new size, the answer with it, and
// what is typed after follows the new size; the value is as typed.
TEST(ProgramResize, AnswerDrawnAgainAtTheNewSize) {
  std::string text;
  for (int i = 0; i < 97; ++i) text += static_cast<char>('a' + i % 26);
  struct Case {
    const char* when;
    Size start;
    std::vector<Size> sizes;  // resized to each in turn
    std::string keys;         // after the text, before the resize
    std::size_t cursor;       // where the keys leave the cursor
    std::string after;        // typed at the new size
    std::string value;
  };
  std::string middle;
  for (int i = 0; i < 40; ++i) middle += leftKey;
  const std::string more(30, 'z');
  const Case cases[] = {
      {"at its start, from a width that wrapped the first line",
       {25, 45},
       {{20, 60}},
       homeKey,
       0,
       "X",
       "X" + text.substr(1)},
      {"in its middle", {25, 80}, {{25, 45}}, middle, 57, "Y", text.substr(0, 57) + "Y" + text.substr(58)},
      {"at its end", {25, 80}, {{30, 100}}, "", 97, "Z", text + "Z"},
      {"in insert mode", {25, 80}, {{20, 60}}, std::string(homeKey) + insertKey, 0, "AB", "AB" + text},
      {"on the bottom row, then scrolling", {16, 80}, {{12, 60}}, homeKey, 0, endKey + more, text + more},
      {"too small for a while", {25, 80}, {{25, 15}, {20, 60}}, "", 97, "", text},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.when);
    TempDir dir;
    storeExample(dir);
    Dialogue d(dir, {editorBinary()}, {}, c.start.rows, c.start.columns);
    d.editCharacter("1");
    d.answer("Which do you want to edit? ", "1");
    ASSERT_TRUE(d.reach("New Name? "));
    d.session().send(text + c.keys);
    d.settle();
    for (const Size& size : c.sizes) {
      d.session().resize(size.rows, size.columns);
      d.settle();
    }
    const Size now = c.sizes.back();
    expectScreen(d, modelOf(linesWith(editingLines, {"New Name? " + text}), 10 + c.cursor, now.rows, now.columns));
    const bool insert = c.keys.find(insertKey) != std::string::npos;
    EXPECT_EQ(d.screen().cursorShape(), insert ? VirtualScreen::Shape::block : VirtualScreen::Shape::underline);

    d.session().send(c.after + endKey + "\r");
    ASSERT_TRUE(d.reach("Edit More y/n? "));
    expectScreen(d, modelOf(linesWith(editingLines, {"New Name? " + c.value, "Edit More y/n? "}), 15, now.rows,
                            now.columns));
    d.session().send("n\r");
    EXPECT_EQ(d.finish(), 0);
    EXPECT_EQ(dir.read("npc1.txt"), exampleFile + "\"" + c.value + "\"\r\n");
  }
}

// A prompt wider than the window, resized while its answer is typed: the
// prompt is laid again as one line with the answer, once; at a width it
// fills exactly, the answer starts on the next row.
TEST(ProgramResize, PromptWiderThanTheWindow) {
  TempDir dir;
  storeExample(dir);
  Dialogue d(dir, {editorBinary()}, {}, 25, 20);
  d.editCharacter("1");
  ASSERT_TRUE(d.reach("Which do you want to edit? "));
  d.session().send("1");
  expectScreen(d, modelOf(editingLines, 28, 25, 20));
  for (const Size& size : {Size{25, 30}, Size{25, 20}, Size{20, 24}, Size{25, 27}}) {
    SCOPED_TRACE(std::to_string(size.columns) + "x" + std::to_string(size.rows));
    d.session().resize(size.rows, size.columns);
    expectScreen(d, modelOf(editingLines, 28, size.rows, size.columns));
  }
  d.session().send("\r");
  ASSERT_TRUE(d.reach("New Name? "));
  d.session().send("Bo\r");
  d.answer("Edit More y/n? ", "n");
  EXPECT_EQ(d.finish(), 0);
  EXPECT_EQ(dir.read("npc1.txt"), exampleFile + "\"Bo\"\r\n");
}

// With the answers read from a pipe no key is awaited: the new size is
// taken at the next output.
TEST(ProgramResize, WithoutAKeyWaitAtTheNextOutput) {
  TempDir dir;
  storeExample(dir);
  const std::string pipe = dir.path() + "/answers";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  PtyOptions o;
  o.workDir = dir.path();
  o.stdinFile = pipe;
  PtySession s({editorBinary()}, o);
  const int answers = ::open(pipe.c_str(), O_WRONLY);
  ASSERT_GE(answers, 0);
  auto type = [&](std::string_view bytes) {
    ASSERT_EQ(::write(answers, bytes.data(), bytes.size()), ssize_t(bytes.size()));
  };
  type("n\n2\n1\n1\n");
  ASSERT_TRUE(s.waitForText("New Name?"));
  s.pump(100ms);
  s.resize(20, 45);
  s.pump(100ms);
  type("Bob\n");
  ASSERT_TRUE(s.waitForText("Edit More"));
  const ScreenModel m = modelOf(linesWith(editingLines, {"New Name? Bob", "Edit More y/n? "}), 15, 20, 45);
  const auto end = std::chrono::steady_clock::now() + 5s;
  auto rows = [&] {
    std::vector<std::string> r;
    for (int i = 1; i <= 20; ++i) r.push_back(s.screen().row(i));
    return r;
  };
  while (rows() != m.rows && std::chrono::steady_clock::now() < end) s.pump(20ms);
  EXPECT_EQ(rows(), m.rows);
  type("n\n");
  ::close(answers);
  ASSERT_TRUE(s.waitForExit());
  EXPECT_EQ(s.exitCode(), 0);
  EXPECT_EQ(dir.read("npc1.txt"), exampleFile + "\"Bob\"\r\n");
}

// A resize is not the key that "Hit any key" waits for.
TEST(ProgramResize, KeyWaitGoesOn) {
  TempDir dir;
  storeExample(dir);
  Dialogue d(dir);
  d.editCharacter("5");
  ASSERT_TRUE(d.reach("Hit any key to return to system", false));
  d.settle();
  std::vector<std::string> lines = d.rows(1, 9);
  d.session().resize(25, 45);
  expectScreen(d, modelOf(lines, lines.back().size(), 25, 45), false);
  d.session().pump(200ms);
  EXPECT_TRUE(d.session().running());
  EXPECT_EQ(d.pressKeyToEnd(" "), 1);
}

// ---- windows smaller than the answer ------------------------------------------

// Where the answer line "Name? " + text stands with the cursor at an index:
// the cursor on that character, and every row of the line that is shown
// holding what it should; when start is true, the line's first row too.
std::string answerShownWrong(VirtualScreen& screen, const std::string& text, std::size_t cursor, bool start) {
  const std::string line = "Name? " + text;
  const int width = screen.columns();
  const int at = 6 + static_cast<int>(cursor);
  const int top = screen.cursorRow() - at / width;
  if (screen.cursorColumn() != at % width + 1) return "cursor in column " + std::to_string(screen.cursorColumn());
  if (start && top < 1) return "the prompt is not shown";
  for (int row = std::max(top, 1); row < screen.rows() && (row - top) * width <= static_cast<int>(line.size()); ++row) {
    std::string expected = line.substr(static_cast<std::size_t>((row - top) * width), static_cast<std::size_t>(width));
    expected.erase(expected.find_last_not_of(' ') + 1);
    if (screen.row(row) != expected) return "row " + std::to_string(row) + " is \"" + screen.row(row) + "\"";
  }
  return "";
}

// Words of five letters and a blank, as long as asked.
std::string longAnswer(std::size_t length) {
  std::string text;
  for (std::size_t i = 0; i < length; ++i) text += i % 6 == 5 ? ' ' : static_cast<char>('a' + i % 26);
  return text;
}

TEST(ProgramResize, SmallWindowsFollowTheCursor) {
  struct Step {
    const char* keys;
    std::size_t cursor;           // the answer's index afterwards
    const char* typedThere = "";  // what the keys entered at the cursor they started from
  };
  struct Case {
    int rows, columns;
    std::size_t length;
    std::vector<Step> steps;
  };
  const Case cases[] = {
      {6,
       40,
       200,
       {{homeKey, 0},
        {"#", 1, "#"},
        {endKey, 200},
        {"\x1b[1;5D\x1b[1;5D", 192},
        {homeKey, 0},
        {"\x1b[1;5C\x1b[1;5C", 6},
        {"\x1b[2~XY", 8, "XY"},
        {endKey, 202}}},
      {10, 21, 250, {{homeKey, 0}, {"\x1b[C\x1b[C\x1b[C", 3}, {"\x1b[2~!", 4, "!"}, {endKey, 251}, {homeKey, 0}}},
      {6, 40, 100, {{homeKey, 0}, {"\x1b[1;5C", 6}, {endKey, 100}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.columns) + "x" + std::to_string(c.rows) + ", " + std::to_string(c.length));
    TempDir dir;
    Dialogue d(dir, {editorBinary()}, {}, c.rows, c.columns);
    d.newCharacter("y");
    ASSERT_TRUE(d.reach("Name? "));
    std::string text = longAnswer(c.length);
    d.session().send(text);
    std::size_t cursor = text.size();
    auto expectShown = [&](bool start) {
      d.until(
          [&] { return d.session().unreadInput() == 0 && answerShownWrong(d.screen(), text, cursor, start).empty(); });
      d.settle();
      EXPECT_EQ(answerShownWrong(d.screen(), text, cursor, start), "") << d.screen().text();
    };
    expectShown(false);
    for (const Step& step : c.steps) {
      SCOPED_TRACE(step.keys);
      // Overwrite at the cursor, or insert after an Insert.
      const std::string typed = step.typedThere;
      if (!typed.empty()) {
        if (std::string(step.keys).starts_with("\x1b[2~"))
          text.insert(cursor, typed);
        else
          text.replace(cursor, typed.size(), typed);
      }
      d.session().send(step.keys);
      cursor = step.cursor;
      expectShown(false);
    }
    // Grown again: the whole line with its prompt, at the new width.
    d.session().resize(25, 80);
    expectShown(true);
  }
}

// A shrink with the cursor near the start of a long answer keeps the cursor
// on its character; the grow back shows the prompt again.
TEST(ProgramResize, ShrinkWithTheCursorNearTheStart) {
  TempDir dir;
  Dialogue d(dir);
  d.newCharacter("y");
  ASSERT_TRUE(d.reach("Name? "));
  const std::string text = longAnswer(250);
  d.session().send(text + homeKey + "\x1b[C\x1b[C\x1b[C");
  ASSERT_TRUE(d.until([&] { return d.session().unreadInput() == 0 && d.screen().cursorColumn() == 10; }));
  d.settle();
  for (auto [rows, columns] : {std::pair{10, 21}, std::pair{25, 80}}) {
    d.session().resize(rows, columns);
    d.until([&] { return answerShownWrong(d.screen(), text, 3, true).empty(); });
    d.settle();
    EXPECT_EQ(answerShownWrong(d.screen(), text, 3, rows == 25), "") << columns << "\n" << d.screen().text();
  }
  d.session().send("#");
  std::string typed = text;
  typed[3] = '#';
  d.until([&] { return answerShownWrong(d.screen(), typed, 4, true).empty(); });
  EXPECT_EQ(answerShownWrong(d.screen(), typed, 4, true), "");
}

// Resizes at the edges of the window: the answer's line on row 1 (a window
// of two rows has only that row for output), prompt and answer filling a
// row exactly with the cursor inside, and a break after Esc when the
// answer's start has scrolled off a window of the smallest size.
TEST(ProgramResize, AtTheEdgesOfTheWindow) {
  struct Case {
    const char* what;
    Size start;
    std::string text;
    std::string keys;    // after the text
    std::size_t cursor;  // where the keys leave it
    std::vector<Size> sizes;
  };
  const Case cases[] = {
      {"on row 1", {2, 120}, "abc", "", 3, {{3, 60}, {2, 30}, {4, 100}}},
      {"on row 1, wrapped", {2, 120}, longAnswer(150), homeKey, 0, {{2, 50}, {3, 80}}},
      {"a row exactly full",
       {10, 40},
       longAnswer(34),
       std::string(homeKey) + "\x1b[C\x1b[C",
       2,
       {{12, 40}, {6, 40}, {7, 40}, {6, 40}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    Dialogue d(dir, {editorBinary()}, {}, c.start.rows, c.start.columns);
    d.newCharacter("y");
    ASSERT_TRUE(d.reach("Name? "));
    d.session().send(c.text + c.keys);
    ASSERT_TRUE(d.until([&] {
      return d.session().unreadInput() == 0 && answerShownWrong(d.screen(), c.text, c.cursor, false).empty();
    }));
    d.settle();
    struct {
      int top, columns;
    } before{d.screen().cursorRow() - static_cast<int>(6 + c.cursor) / c.start.columns, c.start.columns};
    for (const Size& size : c.sizes) {
      SCOPED_TRACE(std::to_string(size.columns) + "x" + std::to_string(size.rows));
      d.session().resize(size.rows, size.columns);
      d.until([&] { return answerShownWrong(d.screen(), c.text, c.cursor, true).empty(); });
      d.settle();
      EXPECT_EQ(answerShownWrong(d.screen(), c.text, c.cursor, true), "") << d.screen().text();
      // The line stands right below the menu's answer, with nothing after it.
      const int lineRows = static_cast<int>(6 + c.text.size()) / size.columns + 1;
      const int top = d.screen().cursorRow() - static_cast<int>(6 + c.cursor) / size.columns;
      if (top > 1) {
        EXPECT_EQ(d.screen().row(top - 1), "What do you wish to do? 1") << d.screen().text();
      }
      for (int row = top + lineRows; row < size.rows; ++row) EXPECT_EQ(d.screen().row(row), "") << d.screen().text();
      // At the same width the rows scroll no more than it takes to show the
      // answer's end (its last character, with the cursor inside).
      const std::size_t end = c.cursor < c.text.size() ? c.text.size() - 1 : c.cursor;
      const int endRows = static_cast<int>(6 + end) / size.columns;
      if (size.columns == before.columns) {
        EXPECT_EQ(top, std::min(before.top, size.rows - 1 - endRows)) << d.screen().text();
      }
      before = {top, size.columns};
    }
    d.session().send(std::string(endKey) + "\r");
    ASSERT_TRUE(d.reach("Hello? "));
    d.session().signal(SIGTERM);
    d.finish();
  }

  // The smallest window: Esc erases an answer whose start has scrolled
  // off, then Ctrl-C shows the break; no cursor address is outside the window.
  TempDir dir;
  Dialogue d(dir, {editorBinary()}, {}, 2, 120);
  d.newCharacter("y");
  ASSERT_TRUE(d.reach("Name? "));
  d.session().resize(2, 20);
  d.settle();
  const std::size_t from = d.session().output().size();
  const std::string text = longAnswer(45);
  d.session().send(text);
  ASSERT_TRUE(
      d.until([&] { return d.session().unreadInput() == 0 && answerShownWrong(d.screen(), text, 45, false).empty(); }));
  d.session().send("\x1b");
  ASSERT_TRUE(d.until([&] { return !d.screen().contains(text.substr(40)); }));
  d.session().send("\x03");
  ASSERT_TRUE(d.reach("Hit any key to return to system", false));
  const std::string after = d.session().output().substr(from);
  EXPECT_THAT(after, ::testing::Not(::testing::ContainsRegex("\x1b\\[0*;")));
  EXPECT_THAT(after, ::testing::Not(::testing::ContainsRegex("\x1b\\[-")));
  EXPECT_THAT(after, ::testing::Not(::testing::ContainsRegex("\x1b\\[[3-9];")));
  EXPECT_THAT(withoutControls(after), ::testing::HasSubstr("*Break*"));
  EXPECT_EQ(d.pressKeyToEnd(" "), 130);
}

}  // namespace
}  // namespace npc::testing

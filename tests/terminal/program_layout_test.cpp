// The dialogue's layout on a terminal: where answers and prompts stand,
// wrapping, scrolling, refused answers, control codes, and keys over a slow
// link.
#include "terminal/program_dialogue.hpp"

namespace npc::testing {
namespace {

// ---- the dialogue's layout ------------------------------------------------

TEST(ProgramDialogue, AnswerPlaceAndCursorShape) {
  TempDir dir;
  dir.write("npcs.txt", "0\r\n");
  Dialogue d(dir);
  d.answer("y/n? ", "n");
  ASSERT_TRUE(d.reach("What do you wish to do? "));
  EXPECT_EQ(d.screen().cursorRow(), 4);
  EXPECT_EQ(d.screen().cursorColumn(), 25);
  EXPECT_EQ(d.screen().cursorShape(), VirtualScreen::Shape::underline);

  d.session().send(insertKey);
  d.until([&] { return d.screen().cursorShape() == VirtualScreen::Shape::block; });
  EXPECT_EQ(d.screen().cursorShape(), VirtualScreen::Shape::block);
  EXPECT_TRUE(d.screen().cursorVisible());

  // Enter ends insert mode: the next answer starts in overwrite mode.
  d.session().send("1\r");
  ASSERT_TRUE(d.reach("Name? "));
  EXPECT_EQ(d.screen().cursorShape(), VirtualScreen::Shape::underline);
  EXPECT_EQ(d.screen().cursorColumn(), 7);
}

TEST(ProgramDialogue, WrappingAnswersAndPrompts) {
  TempDir dir;
  dir.write("npcs.txt", "0\r\n");
  Dialogue d(dir);
  d.newCharacter("n");
  ASSERT_TRUE(d.reach("Name? "));
  // The last character lands in column 80: the cursor waits on the next row.
  const std::string name(74, 'x');
  d.session().send(name);
  d.until([&] { return d.screen().cursorRow() == 6; });
  EXPECT_EQ(d.screen().cursorRow(), 6);
  EXPECT_EQ(d.screen().cursorColumn(), 1);
  d.session().send("\r");
  ASSERT_TRUE(d.reach("Hello? "));
  EXPECT_EQ(d.rows(5, 7), (std::vector<std::string>{"Name? " + name, "", "Hello?"}));

  d.session().send("Hi\r");
  for (std::size_t i = 2; i < 10; ++i) d.answer(characterPrompts[i], exampleAnswers[i]);
  // The 108-character prompt fills its first row and goes on in the next.
  ASSERT_TRUE(d.reach("Min 0)? "));
  const int row = d.screen().cursorRow();
  EXPECT_EQ(d.screen().row(row - 1) + " ", characterPrompts[10].substr(0, 80));
  EXPECT_EQ(d.screen().row(row), "get his goal Max 1000 Min 0)?");
  EXPECT_EQ(d.screen().cursorColumn(), 31);
}

TEST(ProgramDialogue, RefusedAnswersAreAskedAgain) {
  struct Case {
    const char* answer;
    std::vector<std::string> rows;  // from the answer's row on
  };
  const Case cases[] = {
      {"12abc", {"What do you wish to do? 12abc", "", "Redo from start", "What do you wish to do?"}},
      {"1E39", {"What do you wish to do? 1E39", "", "Overflow", "Redo from start", "What do you wish to do?"}},
  };
  for (const Case& c : cases) {
    TempDir dir;
    dir.write("npcs.txt", "0\r\n");
    Dialogue d(dir);
    d.answer("y/n? ", "n");
    d.answer("What do you wish to do? ", c.answer);
    ASSERT_TRUE(d.reach("What do you wish to do? ")) << c.answer;
    EXPECT_EQ(d.rows(4, 3 + static_cast<int>(c.rows.size())), c.rows) << c.answer;
    EXPECT_EQ(d.screen().cursorRow(), 3 + static_cast<int>(c.rows.size())) << c.answer;
    EXPECT_EQ(d.screen().cursorColumn(), 25) << c.answer;
  }
}

// The first prompt is written where the terminal's cursor stands; from the
// last row the output area scrolls first.
TEST(ProgramDialogue, StartsWhereTheTerminalCursorIs) {
  struct Case {
    const char* before;  // printed ahead of the program
    int row, column;     // where the first prompt begins
  };
  const Case cases[] = {
      {"", 1, 1}, {"one\ntwo\nthree\n", 4, 1}, {"abc", 1, 4}, {"\033[24;1H", 24, 1}, {"top\033[25;1Hlast", 24, 5},
  };
  for (const Case& c : cases) {
    TempDir dir;
    Dialogue d(dir, Dialogue::after(c.before));
    ASSERT_TRUE(d.reach("y/n? ")) << c.before;
    const std::string prompt = "Is this your first time using this editor y/n?";
    EXPECT_EQ(d.screen().row(c.row).substr(static_cast<std::size_t>(c.column - 1)), prompt) << c.before;
    EXPECT_EQ(d.screen().cursorRow(), c.row) << c.before;
    EXPECT_EQ(d.screen().cursorColumn(), c.column + static_cast<int>(prompt.size()) + 1) << c.before;
  }
}

TEST(ProgramDialogue, ScrollingLeavesTheLastRowAlone) {
  TempDir dir;
  dir.write("npcs.txt", "0\r\n");
  Dialogue d(dir, Dialogue::after("\033[25;1HMARK\033[24;1H"));
  d.newCharacter("n");
  for (std::size_t i = 0; i < 3; ++i) d.answer(characterPrompts[i], exampleAnswers[i]);
  ASSERT_TRUE(d.reach(characterPrompts[3]));
  EXPECT_EQ(d.rows(16, 25),
            (std::vector<std::string>{"", "Is this your first time using this editor y/n? n", "1)New Character",
                                      "2)Edit Character", "What do you wish to do? 1", "Name? Ann", "Hello? Hi",
                                      "Speech 1? a", "Speech 2?", "MARK"}));
}

// An insertion or a Tab that pushes the answer's tail onto the row below
// the output area scrolls it, as writing does, though the cursor stays put;
// a tail that ends exactly in the last column of the area's last row does
// not. The first question is on row 24, so "Name?" is too.
TEST(ProgramDialogue, InsertionNearTheBottomScrolls) {
  struct Case {
    std::size_t as;                 // typed first
    std::string keys;               // after Home and Insert
    std::vector<std::string> rows;  // 21 to 24
    int cursorRow, cursorColumn;
  };
  const std::string a72(72, 'a');
  const Case cases[] = {
      {73, "bc", {"2)Edit Character", "What do you wish to do? 1", "Name? bc" + a72, "a"}, 23, 9},
      {70,
       "\t",
       {"2)Edit Character", "What do you wish to do? 1", "Name?         " + std::string(66, 'a'), "aaaa"},
       23,
       15},
      {153, "bc", {"What do you wish to do? 1", "Name? bc" + a72, std::string(80, 'a'), "a"}, 22, 9},
      {72, "bc", {"1)New Character", "2)Edit Character", "What do you wish to do? 1", "Name? bc" + a72}, 24, 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.as) + " a, then " + c.keys);
    TempDir dir;
    Dialogue d(dir, Dialogue::after(std::string(23, '\n')));
    d.newCharacter("y");
    ASSERT_TRUE(d.reach("Name? "));
    ASSERT_EQ(d.screen().cursorRow(), 24);
    d.session().send(std::string(c.as, 'a') + homeKey + insertKey + c.keys);
    ASSERT_TRUE(d.drained());
    d.until([&] { return d.rows(21, 24) == c.rows && d.screen().cursorColumn() == c.cursorColumn; });
    EXPECT_EQ(d.rows(21, 24), c.rows);
    EXPECT_EQ(d.screen().row(25), "");
    EXPECT_EQ(d.screen().cursorRow(), c.cursorRow);
    EXPECT_EQ(d.screen().cursorColumn(), c.cursorColumn);
    d.session().signal(SIGTERM);
    d.finish();
  }
}

// After Enter the cursor is hidden at once, also while the run then waits
// for another run's hold of the folder.
TEST(ProgramDialogue, EnterHidesTheCursorBeforeTheWaitForTheFolder) {
  TempDir dir;
  dir.write("npcs.txt", "0\r\n");
  const int folder = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(folder, 0);
  ASSERT_EQ(::flock(folder, LOCK_EX), 0);
  Dialogue d(dir);
  d.newCharacter("n");
  ASSERT_TRUE(d.drained());
  ASSERT_TRUE(d.until([&] { return !d.screen().cursorVisible(); }));
  // Still waiting: the wait has not run out.
  EXPECT_FALSE(d.screen().contains("Permission denied")) << d.screen().text();
  ::flock(folder, LOCK_UN);
  ::close(folder);
  EXPECT_TRUE(d.reach("Name? "));
  d.session().signal(SIGTERM);
  d.finish();
  EXPECT_EQ(dir.read("npcs.txt"), "1\r\n");
}

// Control codes read from a file are shown as their symbols; none of them
// reaches the terminal as a control.
TEST(ProgramDialogue, ControlCodesShowAsSymbols) {
  struct Case {
    std::string name;
    std::string shown;
  };
  const Case cases[] = {
      {"A\x01"
       "B\x03",
       "1)Name: A\u263AB\u2665"},
      {"\x1b[2J", "1)Name: \u2190[2J"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    dir.write("npcs.txt", "1\r\n");
    dir.write("npc1.txt", "\"" + c.name + "\",\"Hi\",\"a\",\"b\",\"c\",\"d\",\"e\",1,2,3\r\n4,5,6,7,8,9,10,11\r\n");
    Dialogue d(dir);
    d.editCharacter("1");
    ASSERT_TRUE(d.reach("Which do you want to edit? "));
    EXPECT_EQ(d.screen().row(1), "Is this your first time using this editor y/n? n");
    EXPECT_EQ(d.screen().row(6), c.shown);
    d.session().send("8\r");
    EXPECT_EQ(d.finish(), 0);
  }
}

// ---- keys over a slow link ----------------------------------------------------

// "Abc", then keys with pauses between them: a person's key after Esc is
// that key, a sequence split by a slow link is still the sequence within
// the escape wait (a resize in it changes nothing), and after it Esc and
// the keys typed.
TEST(ProgramKeys, EscapeAtAPersonsPace) {
  struct Piece {
    int afterMs;  // from when the program has read what came before
    const char* bytes;
    bool resizedFirst = false;  // the window is resized before the pause
  };
  struct Case {
    const char* what;
    const char* escdelay;  // empty: the default wait
    std::vector<Piece> pieces;
    const char* value;
  };
  // Each pause is far from the 20 ms of a burst and from the escape wait,
  // so that a loaded machine cannot turn one into the other.
  const Case cases[] = {
      {"Left split, within the wait", "", {{120, "[DX\r"}}, "AbX"},
      {"Left split, after the wait", "", {{700, "[DX\r"}}, "[DX"},
      {"Left split, within a longer ESCDELAY", "1000", {{400, "[DX\r"}}, "AbX"},
      {"Left split, after a shorter ESCDELAY", "50", {{250, "[DX\r"}}, "[DX"},
      {"Left split, within the longest ESCDELAY", "2147483647", {{400, "[DX\r"}}, "AbX"},
      {"Left split by a resize, within the wait", "", {{120, "[DX\r", true}}, "AbX"},
      {"Left split by a resize, after the wait", "", {{700, "[DX\r", true}}, "[DX"},
      {"a letter after Esc", "", {{200, "xyz\r"}}, "xyz"},
      {"Esc and a letter in one write: Alt-x", "", {{0, "x"}, {200, "yz\r"}}, "Abcyz"},
      {"Esc, O, l typed", "", {{200, "O"}, {80, "l\r"}}, "Ol"},
      {"Esc, [, A typed", "", {{200, "["}, {80, "A\r"}}, "[A"},
      {"Esc, then [ and nothing", "", {{200, "["}, {500, "\r"}}, "["},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    storeExample(dir);
    Dialogue d(dir, {editorBinary()}, {std::string("ESCDELAY=") + c.escdelay});
    d.editCharacter("1");
    d.answer("Which do you want to edit? ", "1");
    ASSERT_TRUE(d.reach("New Name? "));
    std::string first = "Abc\x1b";
    std::size_t from = 0;
    if (c.pieces[0].afterMs == 0) first += c.pieces[from++].bytes;
    d.session().send(first);
    ASSERT_TRUE(d.drained());
    ASSERT_TRUE(d.until([&] { return d.screen().contains("New Name? Abc"); }));
    for (; from < c.pieces.size(); ++from) {
      // The pause counts from when the program has the bytes before it.
      ASSERT_TRUE(d.drained());
      if (c.pieces[from].resizedFirst) d.session().resize(24, 70);
      std::this_thread::sleep_for(std::chrono::milliseconds(c.pieces[from].afterMs));
      d.session().send(c.pieces[from].bytes);
    }
    d.answer("Edit More y/n? ", "n");
    EXPECT_EQ(d.finish(), 0);
    EXPECT_EQ(dir.read("npc1.txt"), exampleFile + "\"" + c.value + "\"\r\n");
  }
}

}  // namespace
}  // namespace npc::testing

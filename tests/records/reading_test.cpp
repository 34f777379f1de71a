/*
 * Checks how fields are read back from a file opened for input: where a text or number field
 * starts and ends, which bytes are dropped, and which error number stops the reading. Most tests
 * are tables of cases run through one helper, which writes the bytes to a file, reads it field by
 * field and compares values and error. The others drive the slot calls directly, in the order
 * open, begin, reads, end, close, to look at positions, buffer refills and storage limits. A last
 * test feeds random bytes to the same calls.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "records_fixture.hpp"

namespace npc::testing {
namespace {

using namespace std::string_literals;

// With "3\r\n" and reads "NN", the first read gives 3 and the second raises 62, so values holds
// one entry. An error of 0 means that each read succeeded.
struct ReadCase {
  std::string bytes;
  std::string reads;          // 'T' a text, 'N' a number, in one read
  std::vector<Field> values;  // what the reads give, in order
  int error = 0;              // raised by the read after the last value
};

class Reading : public RecordsTest {
 protected:
  // A read that raises adds nothing to got, so got keeps just the values before the error. errorOf
  // catches the error, so the slot is still ended and closed for the next case, which reuses slot
  // 1.
  void check(const ReadCase& c) {
    SCOPED_TRACE(::testing::PrintToString(c.bytes));
    dir.write("r.txt", c.bytes);
    openSlot(slots, 1, "r.txt", FileMode::Input);
    beginRead(slots, 1);
    std::vector<Field> got;
    // One target per read, indexed by got.size(), which grows by one with each finished read.
    std::vector<std::string> targets(c.reads.size());
    int error = errorOf([&] {
      for (char kind : c.reads) {
        if (kind == 'T') {
          std::string& text = targets[got.size()];
          readText(slots, text);
          got.emplace_back(text);
        } else {
          // Starts at a value that no case expects, so a read that left it untouched would not
          // pass for the 0 of an empty field.
          float number = -1;
          readNumber(slots, number);
          got.emplace_back(number);
        }
      }
    });
    endRead(slots);
    closeSlot(slots, 1);
    // The cases of a test share the fixture's text storage, so the targets are emptied through it
    // before they go out of scope.
    for (std::string& text : targets) texts.store(text, {});
    EXPECT_EQ(got, c.values);
    EXPECT_EQ(error, c.error);
  }
};

// A line end makes an empty field, so three spaces and CR LF give 0, while spaces up to the end of
// the file raise 62. A lone LF is dropped, and so is a CR right after it: "12\n34" reads as 1234.
TEST_F(Reading, CounterFiles) {
  // Literals are split after \x1A because a hex escape would swallow the digit that follows. An
  // octal escape stops at three digits, so "\0002" is a NUL and a 2; the s suffix keeps bytes
  // after a NUL.
  const ReadCase cases[] = {
      {"3\r\n", "NN", {3.0f}, 62},
      {"\r\n", "N", {0.0f}},
      {"   \r\n", "N", {0.0f}},
      {"abc", "N", {0.0f}},
      {" 7 ", "N", {7.0f}},
      {"12abc", "N", {12.0f}},
      {"1\n\0\r2"s, "N", {1.0f}},  // LF NUL CR: the CR ends the field
      {"3", "N", {3.0f}},
      {"-3", "N", {-3.0f}},
      {"\"5\"", "N", {0.0f}},
      {"", "N", {}, 62},
      {"    ", "N", {}, 62},
      {"\x1A"
       "3",
       "N",
       {},
       62},
      {"3\x1A"
       "4",
       "NN",
       {3.0f},
       62},
      {"1 2", "NN", {1.0f, 2.0f}},
      {"1 2", "NT", {1.0f, "2"s}},
      {"12\n34", "N", {1234.0f}},
      {"1\n\r2", "N", {12.0f}},
      {"1\0002"s, "N", {12.0f}},
      {"5\",6", "NN", {5.0f, 6.0f}},
      {"\t5", "N", {5.0f}},
      {"1  ,2", "NN", {1.0f, 2.0f}},
      {"1\r3", "NN", {1.0f, 3.0f}},
      {"1E39", "N", {}, 6},
      {"1.5%", "N", {}, 13},
  };
  for (const auto& c : cases) check(c);
}

// A closing quote ends its field, so "a"x gives a and then x. Inside quotes, commas and line ends
// are data, but NULs are dropped and 1Ah still ends the file. Unquoted fields lose trailing spaces
// but keep a trailing tab. After a leading tab the opening quote is dropped and does not protect
// the comma: \t"a,b" gives a and b".
TEST_F(Reading, TextFields) {
  const ReadCase cases[] = {
      {"\"Ann\",\"Hi\",\"a\",\"b\",\"c\",\"d\",\"e\",500,10,0\r\n1,2\r\n",
       "TTTTTTTN",
       {"Ann"s, "Hi"s, "a"s, "b"s, "c"s, "d"s, "e"s, 500.0f}},
      {"\"Smith, John\",\"Hi\"", "TT", {"Smith, John"s, "Hi"s}},
      {"  Ann  ,Hi", "TT", {"Ann"s, "Hi"s}},
      {"\"a\"  ,\"b\"", "TT", {"a"s, "b"s}},
      {"\"a\"x,\"b\"", "TTT", {"a"s, "x"s, "b"s}},
      {"\"say \"hi\"\",\"b\"", "TT", {"say "s, "hi\"\""s}},
      {"\"a\",\"b\",\"c\"\r\n1,2,3,4,5\r\n", "TTTTTTT", {"a"s, "b"s, "c"s, "1"s, "2"s, "3"s, "4"s}},
      {"a,\r\nb", "TTT", {"a"s, ""s, "b"s}},
      {",,x", "TTT", {""s, ""s, "x"s}},
      {"\"ab\r\ncd\"", "T", {"ab\r\ncd"s}},
      {"\"abc", "TT", {"abc"s}, 62},
      {"a\nb\n", "T", {"ab"s}},
      {"\"a\"\n\"b\"\n\"c\"\n", "TTT", {"a"s, "b"s}, 62},
      {"\t\"a,b\"", "TT", {"a"s, "b\""s}},
      {"\t\"abc", "T", {"abc"s}},
      {"a\0b,\"c\0d\""s, "TT", {"ab"s, "cd"s}},
      {"a\n\rb\r\nc", "TT", {"ab"s, "c"s}},
      {"a\n\0\rb"s, "T", {"a"s}},  // the NUL stands between: the CR does not follow the LF
      {"\"ab\x1A"
       "cd\"",
       "TT",
       {"ab"s},
       62},
      {"a\t ,b", "TT", {"a\t"s, "b"s}},
      {"a\rb", "TT", {"a"s, "b"s}},
      {"a\r\n\nb", "TT", {"a"s, "b"s}},
      {"\"a\"\r\r\nb", "TTT", {"a"s, ""s, "b"s}},
      {"\xE9\xFF\x7F", "T", {"\xE9\xFF\x7F"s}},
      {"\r\n", "TT", {""s}, 62},
  };
  for (const auto& c : cases) check(c);
}

TEST_F(Reading, EachReadGoesOnWhereTheLastStopped) {
  dir.write("r.txt", "\"a\",\"b\"\r\n7\r\n");
  openSlot(slots, 1, "r.txt", FileMode::Input);
  openSlot(slots, 2, "r.txt", FileMode::Input);
  std::string text;
  float number = 0;
  beginRead(slots, 1);
  readText(slots, text);
  endRead(slots);
  // The reads name no slot; they take from the one given to the latest beginRead.
  beginRead(slots, 2);
  readText(slots, text);  // a slot of its own, from the start
  EXPECT_EQ(text, "a");
  endRead(slots);
  beginRead(slots, 1);
  readText(slots, text);
  EXPECT_EQ(text, "b");
  readNumber(slots, number);
  EXPECT_EQ(number, 7.0f);
  // The failed read leaves the target as it was.
  EXPECT_EQ(errorOf([&] { readText(slots, text); }), 62);
  EXPECT_EQ(text, "b");
  closeSlot(slots, 1);  // ends the read as well
  EXPECT_EQ(errorOf([&] { readNumber(slots, number); }), 52);
  EXPECT_EQ(errorOf([&] { beginRead(slots, 1); }), 52);
  closeAllSlots(slots);
}

TEST_F(Reading, RefillsReadWholeBuffers) {
  std::string body(1300, 'x');
  dir.write("r.txt", "\"" + body + "\"\r\n");
  openSlot(slots, 1, "r.txt", FileMode::Input);
  // Reset after the opening, so that just the field reads are counted.
  files.resetCounts();
  beginRead(slots, 1);
  std::string text;
  readText(slots, text);
  EXPECT_EQ(text, body);
  // The file has 1304 bytes: 1300, two quotes and CR LF. The third request asks for a full 512
  // although 280 are left.
  EXPECT_EQ(files.readSizes(), (std::vector<std::size_t>{512, 512, 512}));
  EXPECT_EQ(errorOf([&] { readText(slots, text); }), 62);
  EXPECT_EQ(files.readSizes().size(), 4u);  // the one that found the end
  EXPECT_EQ(errorOf([&] { readText(slots, text); }), 62);
  EXPECT_EQ(files.readSizes().size(), 4u);  // the end mark holds
  endRead(slots);
  closeSlot(slots, 1);
}

// The quotes do not count towards the longest text. An overlong number field fails with 14 as
// well, before its value could overflow with 6.
TEST_F(Reading, FieldsStayWithinTheTextStorage) {
  const std::string longest(TextStorage::longestText, 'x');
  const ReadCase cases[] = {
      {"\"" + longest + "\"", "T", {longest}}, {longest + "\r\n", "T", {longest}},
      {"\"" + longest + "x\"", "T", {}, 14},   {longest + "x", "T", {}, 14},
      {std::string(100000, '1'), "N", {}, 14},
  };
  for (const auto& c : cases) check(c);

  // Texts that together do not fit.
  std::string big(30000, 'y');
  dir.write("r.txt", big + "," + big + "," + big);
  openSlot(slots, 1, "r.txt", FileMode::Input);
  beginRead(slots, 1);
  std::string a, b, c;
  readText(slots, a);
  readText(slots, b);
  // Two texts of 30000 bytes fit together; the third raises 14 and leaves its target empty.
  EXPECT_EQ(errorOf([&] { readText(slots, c); }), 14);
  EXPECT_EQ(c, "");
  endRead(slots);
  closeSlot(slots, 1);
}

// Any bytes at all: every field read takes at least one byte, so reading
// ends with 62 (or an error of the number rules) and never runs away.
TEST_F(Reading, AnyBytesEndWithAnError) {
  // The fixed seed makes each run read the same bytes.
  std::mt19937 random(12345);
  // The suffix covers both joined literals, so the NUL before the digits stays in the alphabet.
  const std::string alphabet =
      " \t\n\r,\"\x1A\0"
      "0123456789.eE-+%&Hh"s +
      "ab\xFF";
  for (int round = 0; round < 200; ++round) {
    std::string bytes(random() % 3000, ' ');
    // Three bytes in four come from the alphabet, so separators, quotes and number characters turn
    // up often; the rest can be any byte.
    for (char& b : bytes) b = random() % 4 ? alphabet[random() % alphabet.size()] : static_cast<char>(random());
    dir.write("r.txt", bytes);
    openSlot(slots, 1, "r.txt", FileMode::Input);
    beginRead(slots, 1);
    std::size_t reads = 0;
    std::string text;
    int error = errorOf([&] {
      float number;
      for (;; ++reads) {
        // FAIL returns from the lambda, which ends the loop; errorOf then gives 0 and the check
        // below fails too.
        if (reads > bytes.size()) FAIL() << "more fields than bytes";
        if (random() % 2)
          readText(slots, text);
        else
          readNumber(slots, number);
      }
    });
    endRead(slots);
    closeSlot(slots, 1);
    texts.store(text, {});
    // At most 2999 bytes are read per round, too few to fill the text storage, so 14 is not
    // accepted.
    EXPECT_TRUE(error == 62 || error == 6 || error == 13) << error;
  }
}

}  // namespace
}  // namespace npc::testing

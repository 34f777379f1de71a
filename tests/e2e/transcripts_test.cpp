// Fixed dialogues, each a transcript in tests/e2e/transcripts/ as a user
// would read it: the files before, the answers typed, what the editor
// writes, its exit status and the files after.
//
// A transcript is sections, each opened by a line "== what":
//   == before NAME     a file in the folder before the run
//   == input           the answers, one a line
//   == output          standard output
//   == status N        the exit status
//   == after NAME      a file after the run; the folder holds these files only
// Lines of the other sections end with CR LF in the real bytes, as every
// line of the output and of a record file does. A fatal report's address
// is written ????:????, since it changes from build to build. Blanks at the
// end of a line count (an answer echoed with its blanks). Lines before
// the first section are comments.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support/binary_run.hpp"

namespace npc::testing {
namespace {

struct Transcript {
  std::map<std::string, std::string> before;
  std::string input;
  std::string output;
  int status = 0;
  std::map<std::string, std::string> after;
};

Transcript parseTranscript(const std::string& text) {
  Transcript t;
  std::string* section = nullptr;
  const char* ending = "\r\n";
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with("== ")) {
      std::istringstream head(line.substr(3));
      std::string what, name;
      head >> what >> name;
      ending = what == "input" ? "\n" : "\r\n";
      section = nullptr;
      if (what == "before") {
        section = &t.before[name];
      } else if (what == "after") {
        section = &t.after[name];
      } else if (what == "output") {
        section = &t.output;
      } else if (what == "input") {
        section = &t.input;
      } else if (what == "status") {
        t.status = std::stoi(name);
      } else {
        ADD_FAILURE() << "unknown section: " << line;
      }
      continue;
    }
    if (section) *section += line + ending;
  }
  return t;
}

std::string withoutAddress(const std::string& out) {
  return std::regex_replace(out, std::regex(" at address [0-9A-F]{4}:[0-9A-F]{4}\r\n"), " at address ????:????\r\n");
}

std::vector<std::filesystem::path> transcriptFiles() {
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(NPC_TRANSCRIPTS_DIR))
    if (entry.path().extension() == ".txt") files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  return files;
}

TEST(Transcripts, EachRunAsWritten) {
  const auto files = transcriptFiles();
  ASSERT_FALSE(files.empty());
  for (const auto& file : files) {
    SCOPED_TRACE(file.filename().string());
    std::ifstream in(file, std::ios::binary);
    const Transcript t = parseTranscript(std::string(std::istreambuf_iterator<char>(in), {}));
    TempDir dir;
    for (const auto& [name, bytes] : t.before) dir.write(name, bytes);
    const RunResult r = runEditor(dir, t.input);
    EXPECT_EQ(withoutAddress(r.out), t.output);
    EXPECT_EQ(r.status, t.status);
    std::vector<std::string> expectedNames;
    for (const auto& [name, bytes] : t.after) {
      expectedNames.push_back(name);
      if (dir.exists(name)) {
        EXPECT_EQ(dir.read(name), bytes) << name;
      }
    }
    EXPECT_EQ(dir.names(), expectedNames);
  }
}

}  // namespace
}  // namespace npc::testing

// The command line of the built editor: --help, --version and refusals.
// None of them starts the dialogue: the typed answers stay unread and the
// folder stays empty.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/binary_run.hpp"

namespace npc::testing {
namespace {

const std::string refusedTail = "'; see 'npcedit --help'\n";
const std::string oneTooMany = "npcedit: only one argument is taken ('";
const std::string oneTooManyTail = "' is one too many); see 'npcedit --help'\n";
const std::string fullDisk = "npcedit: write error: No space left on device\n";

TEST(CommandLine, AnswersWithoutStartingTheDialogue) {
  struct Case {
    std::vector<std::string> arguments;
    int status;
    std::string err;            // exact
    std::string outputTo = "";  // standard output caught when empty
  };
  const Case cases[] = {
      {{"--help"}, 0, ""},
      {{"--version"}, 0, ""},
      {{"x"}, 2, "npcedit: unknown argument 'x" + refusedTail},
      {{"-h"}, 2, "npcedit: unknown argument '-h" + refusedTail},
      {{"--HELP"}, 2, "npcedit: unknown argument '--HELP" + refusedTail},
      {{"--version=2"}, 2, "npcedit: unknown argument '--version=2" + refusedTail},
      {{""}, 2, "npcedit: unknown argument '" + refusedTail},
      {{"--"}, 2, "npcedit: unknown argument '--" + refusedTail},
      {{"npcs.txt"}, 2, "npcedit: unknown argument 'npcs.txt" + refusedTail},
      // Only one argument is taken: a second is one too many, even a known
      // one; an unknown first is named as unknown.
      {{"--help", "--version"}, 2, oneTooMany + "--version" + oneTooManyTail},
      {{"--help", "--help"}, 2, oneTooMany + "--help" + oneTooManyTail},
      {{"--version", "x", "y"}, 2, oneTooMany + "x" + oneTooManyTail},
      {{"a", "--help"}, 2, "npcedit: unknown argument 'a" + refusedTail},
      // An answer that cannot be written is said, not lost in silence.
      {{"--help"}, 1, fullDisk, "/dev/full"},
      {{"--version"}, 1, fullDisk, "/dev/full"},
      // A refusal's output is only on standard error, which is still open.
      {{"x"}, 2, "npcedit: unknown argument 'x" + refusedTail, "/dev/full"},
      // The report stays one line whatever the argument holds.
      {{"a\nb\\c\x1b"}, 2, "npcedit: unknown argument 'a\\x0Ab\\x5Cc\\x1B" + refusedTail},
      // Only control bytes and the backslash are escaped: the edges of that set.
      {{"a b"}, 2, "npcedit: unknown argument 'a b" + refusedTail},
      {{"\x1f!~\x7f\x80"}, 2, "npcedit: unknown argument '\\x1F!~\\x7F\x80" + refusedTail},
  };
  for (const Case& c : cases) {
    std::string label;
    for (const std::string& a : c.arguments) label += "'" + a + "' ";
    label += c.outputTo;
    TempDir dir;
    RunResult r = runBinaryWithArguments(editorBinary(), dir.path(), c.arguments, "y\n1\n", c.outputTo);
    EXPECT_EQ(r.status, c.status) << label;
    EXPECT_EQ(r.err, c.err) << label;
    if (c.outputTo.empty()) {
      EXPECT_EQ(r.out.empty(), c.status != 0) << label << r.out;
    }
    EXPECT_TRUE(dir.names().empty()) << label;
  }
}

TEST(CommandLine, VersionIsTheProjectVersion) {
  TempDir dir;
  RunResult r = runBinaryWithArguments(editorBinary(), dir.path(), {"--version"}, "");
  EXPECT_EQ(r.out, std::string("npcedit ") + NPC_PROJECT_VERSION + "\n");
}

TEST(CommandLine, HelpIsAUsageText) {
  TempDir dir;
  RunResult r = runBinaryWithArguments(editorBinary(), dir.path(), {"--help"}, "");
  EXPECT_EQ(r.out.rfind("Usage: npcedit [--help | --version]\n", 0), 0u) << r.out;
  EXPECT_NE(r.out.find("  --version"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find('\r'), std::string::npos) << "a shell text ends its lines with LF only";
}

}  // namespace
}  // namespace npc::testing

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

TEST(CommandLine, AnswersWithoutStartingTheDialogue) {
  struct Case {
    std::vector<std::string> arguments;
    int status;
    std::string err;  // exact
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
      // Only one argument is taken, and the report names the first refused.
      {{"--help", "--version"}, 2, "npcedit: unknown argument '--version" + refusedTail},
      {{"a", "--help"}, 2, "npcedit: unknown argument 'a" + refusedTail},
      // The report stays one line whatever the argument holds.
      {{"a\nb\\c\x1b"}, 2, "npcedit: unknown argument 'a\\x0Ab\\x5Cc\\x1B" + refusedTail},
      // Only control bytes and the backslash are escaped: the edges of that set.
      {{"a b"}, 2, "npcedit: unknown argument 'a b" + refusedTail},
      {{"\x1f!~\x7f\x80"}, 2, "npcedit: unknown argument '\\x1F!~\\x7F\x80" + refusedTail},
  };
  for (const Case& c : cases) {
    const std::string label = c.arguments.front();
    TempDir dir;
    RunResult r = runBinaryWithArguments(editorBinary(), dir.path(), c.arguments, "y\n1\n");
    EXPECT_EQ(r.status, c.status) << label;
    EXPECT_EQ(r.err, c.err) << label;
    if (c.status != 0) {
      EXPECT_EQ(r.out, "") << label;
    } else {
      EXPECT_NE(r.out, "") << label;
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

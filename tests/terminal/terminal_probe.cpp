// A program that drives the terminal and shows each key it reads, for tests
// of the paths that need a process of their own (signals, crashes, stops).
//   q: restore and exit 0     a: abort()
// A resize, or a continue after a stop, shows "again" and the size.
// An ending signal ends it with status 10, after restoring.
// With --job it runs as a job of its own process group in the foreground,
// as a shell with job control would start it, so that Ctrl-Z can stop it.
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/signals.hpp"
#include "platform/terminal.hpp"
#include "base/errors.hpp"

namespace {

void show(npc::Terminal& t, int row, const std::string& text) {
  t.hideCursor();
  t.blankRows(row, row);
  for (std::size_t i = 0; i < text.size(); ++i)
    t.put(row, static_cast<int>(i) + 1, static_cast<unsigned char>(text[i]));
  t.showCursor(row, static_cast<int>(text.size()) + 1, npc::CursorShape::underline);
}

int probe() {
  npc::installSignalHandlers();
  const char* term = std::getenv("TERM");
  std::unique_ptr<npc::Terminal> t;
  try {
    t = npc::openTerminal({::isatty(0) == 1, ::isatty(1) == 1}, term ? term : "");
  } catch (const npc::RunTimeError& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 2;
  }
  try {
    show(*t, 1, "ready " + std::to_string(t->width()) + "x" + std::to_string(t->height()));
    if (::isatty(0) != 1) {  // no keys to read here
      t->restore();
      return 0;
    }
    for (int n = 1;; ++n) {
      const npc::Key k = t->next();
      if (k.kind == npc::KeyKind::resized) {  // a new size, or continued after a stop: drawn anew
        t->takeNewSize();
        show(*t, 1, "again " + std::to_string(t->width()) + "x" + std::to_string(t->height()));
        --n;
        continue;
      }
      if (k == npc::Key::character('q')) break;
      if (k == npc::Key::character('a')) std::abort();
      show(*t, 2,
           "key " + std::to_string(n) + ": " + std::to_string(int(k.kind)) + " " + std::to_string(k.code) + " " +
               std::to_string(int(k.named)));
    }
  } catch (const npc::RunEnd&) {
    t->restore();
    return 10;
  }
  t->restore();
  return 0;
}

int asJob() {
  const pid_t child = ::fork();
  if (child < 0) return 3;
  if (child == 0) {
    ::setpgid(0, 0);
    while (::tcgetpgrp(0) != ::getpgrp()) ::usleep(1000);
    // The child ends here, never in the parent's code after the fork.
    const int status = probe();
    std::fflush(nullptr);
    ::_exit(status);
  }
  ::setpgid(child, child);
  ::signal(SIGTTOU, SIG_IGN);
  ::tcsetpgrp(0, child);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0) {
  }
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return WEXITSTATUS(status);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::string(argv[1]) == "--job") return asJob();
  return probe();
}

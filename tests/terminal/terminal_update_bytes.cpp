// Prints what the screen updates of answer entry cost on a terminal: bytes
// and write() calls per typed character, at the end of an answer and
// inserted in its middle. Run by hand; the tests hold the limits.
#include <cstdio>
#include <future>
#include <string>

#include "platform/terminal.hpp"
#include "support/counted_output.hpp"
#include "terminal/pty_harness.hpp"

using namespace std::chrono_literals;

namespace {

struct Measured {
  std::size_t bytes = 0;
  std::size_t calls = 0;
};

template <class F>
Measured measure(npc::Terminal& t, const npc::testing::CountedOutput& output, npc::testing::PtyPair& pty, int times,
                 F update) {
  const npc::testing::CountedOutput before = output;
  for (int i = 0; i < times; ++i) {
    update(i);
    t.flush();
    pty.drain(200ms);
  }
  return {output.bytes - before.bytes, output.writes - before.writes};
}

void print(const char* what, Measured m, int times) {
  std::printf("%-44s %6.2f bytes  %4.2f writes per key\n", what, double(m.bytes) / times, double(m.calls) / times);
}

}  // namespace

int main() {
  npc::testing::PtyPair pty(25, 80);
  npc::TerminalSetup setup;
  setup.keyFd = pty.slave();
  setup.screenFd = pty.slave();
  setup.term = "xterm-256color";
  auto output = std::make_shared<npc::testing::CountedOutput>(pty.slave());
  setup.output = output;
  auto made = std::async(std::launch::async, [setup] { return std::make_unique<npc::Terminal>(setup); });
  while (made.wait_for(1ms) != std::future_status::ready) pty.pumpOnce(5ms);
  auto t = made.get();
  t->showCursor(10, 1, npc::CursorShape::underline);
  t->flush();
  pty.drain(200ms);

  const int n = 60;
  print("ASCII character at the end of an answer",
        measure(*t, *output, pty, n,
                [&](int i) {
                  t->hideCursor();
                  t->put(10, 1 + i, 'a');
                  t->showCursor(10, 2 + i, npc::CursorShape::underline);
                }),
        n);
  print("e acute (UTF-8 glyph) at the end",
        measure(*t, *output, pty, n,
                [&](int i) {
                  t->hideCursor();
                  t->put(11, 1 + i, 0x82);
                  t->showCursor(11, 2 + i, npc::CursorShape::underline);
                }),
        n);
  // Insert mode, 40 characters after the cursor: the rest of the line is
  // written again and the cursor goes back.
  print("insertion with 40 characters after it",
        measure(*t, *output, pty, 20,
                [&](int i) {
                  t->hideCursor();
                  for (int c = 0; c <= 40; ++c) t->put(12, 5 + i + c, static_cast<unsigned char>('a' + c % 26));
                  t->showCursor(12, 6 + i, npc::CursorShape::block);
                }),
        20);
  print("insertion with 3 characters after it",
        measure(*t, *output, pty, 20,
                [&](int i) {
                  t->hideCursor();
                  for (int c = 0; c <= 3; ++c) t->put(13, 5 + i + c, static_cast<unsigned char>('a' + c));
                  t->showCursor(13, 6 + i, npc::CursorShape::block);
                }),
        20);
  t->restore();
  pty.drain(200ms);
  return 0;
}

#include "platform/line_terminal.hpp"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "base/control_codes.hpp"
#include "base/errors.hpp"
#include "platform/cp437.hpp"
#include "platform/signals.hpp"
#include "platform/std_streams.hpp"

namespace npc {

LineTerminal::LineTerminal(int keyFd, int screenFd, bool utf8)
    : keyFd_(keyFd),
      screenFd_(screenFd),
      utf8_(utf8),
      decoder_(xtermKeySequences(), utf8),
      oneKey_(keyFd, TerminalModes::Keys::oneKey),
      resume_(keyFd) {
  installTerminalSignalHandlers();
}

LineTerminal::~LineTerminal() { restore(); }

void LineTerminal::show(std::string_view characters) {
  for (char c : characters) {
    const auto ch = static_cast<unsigned char>(c);
    const std::string_view glyph = terminalGlyph(ch, utf8_);
    out_ += glyph;
    lastLine_ += glyph;
  }
}

void LineTerminal::lineEnd() {
  out_ += "\r\n";
  lastLine_.clear();
}

void LineTerminal::raw(std::string_view bytes) {
  out_ += bytes;
  for (char c : bytes) {
    if (c == '\r' || c == '\n')
      lastLine_.clear();
    else
      lastLine_ += c;
  }
}

// Nothing pending writes nothing; without a screen side nothing is ever pending.
void LineTerminal::flush() {
  std::string pending;
  pending.swap(out_);
  if (!writeAll(screenFd_, pending)) lostOutput();
}

void LineTerminal::restore() noexcept {
  try {
    flush();
  } catch (...) {
    // The terminal is gone: nothing more can be shown.
  }
  out_.clear();
}

// A line's bytes came together: each key is settled as it stands, and its
// line end is Enter.
void LineTerminal::readLine() {
  switch (waitFor(keyFd_, POLLIN, -1, watchUserBreak | watchContinue)) {
    case Wake::timeout:
    case Wake::signal: return;
    case Wake::ready: break;
  }
  char buffer[1024];
  const ssize_t n = ::read(keyFd_, buffer, sizeof buffer);
  // Not robust(): the key loop looks at the break and continue flags.
  if (n < 0 && (errno == EINTR || errno == EAGAIN)) return;
  if (n == 0) {
    // Ctrl-D on an empty line: no key. A terminal that hung up says so.
    pollfd p{keyFd_, POLLIN, 0};
    if (::poll(&p, 1, 0) <= 0 || !(p.revents & POLLHUP)) return;
  }
  if (n <= 0) lostOutput();
  std::string_view bytes(buffer, static_cast<std::size_t>(n));
  const auto now = std::chrono::steady_clock::now();
  while (!bytes.empty()) {
    const std::size_t end = bytes.find('\n');
    decoder_.push(bytes.substr(0, end), now);
    for (auto at = now;;) {
      if (auto key = decoder_.take(at))
        keys_.push_back(*key);
      else if (auto later = decoder_.settlesAt())
        at = *later;
      else
        break;
    }
    if (end == std::string_view::npos) break;
    keys_.push_back(Key::character(control::lineFeed));
    lastLine_.clear();  // the terminal's echo ended the line
    bytes.remove_prefix(end + 1);
  }
}

// What the console shows it has flushed before it asks for a key.
Key LineTerminal::next() {
  for (;;) {
    if (const int sig = pendingEndSignal()) throw RunEnd{EndCause::endingSignal, sig};
    // A stop gave the terminal its own modes back, and the line typed so far
    // went with it: back in the foreground, the key wait takes its one-key
    // mode again and the question is asked again on a line of its own.
    resume_.look();
    if (resume_.returned()) {
      resume_.taken();
      if (waiting_) {
        oneKey_.takeAgain();
        terminalTaken();
      }
      if (screenFd_ >= 0) {
        out_ += "\r\n" + lastLine_;
        flush();
      }
    }
    if (takeUserBreak()) return Key::userBreak();
    if (resume_.away()) {
      waitFor(-1, 0, ForegroundReturn::lookEveryMs, watchUserBreak | watchContinue);
      continue;
    }
    if (keys_.empty()) {
      readLine();
      continue;
    }
    Key key = keys_.front();
    keys_.erase(keys_.begin());
    if (lineEnds_.passOver(key.kind == KeyKind::character ? key.code : -1)) continue;
    if (key == Key::character(control::lineFeed)) key = Key::character(control::carriageReturn);
    return key;
  }
}

Key LineTerminal::keyPress(std::chrono::milliseconds pause) {
  if (keyFd_ < 0 || !oneKey_.trySave()) return Keyboard::keyPress(pause);
  // Armed first, so that a stop between the two gives the found modes back;
  // from the background the mode is taken once the run is in the foreground.
  oneKey_.arm(screenFd_, {});
  if (oneKey_.takeInForeground())
    terminalTaken();
  else
    resume_.foundAway();
  waiting_ = true;
  struct Back {
    LineTerminal& t;
    ~Back() {
      t.waiting_ = false;
      t.oneKey_.end();
    }
  } back{*this};
  return Keyboard::keyPress(pause);
}

void LineTerminal::discardTypeAhead() {
  keys_.clear();
  decoder_.clear();
  // From the background tcflush stops the run (SIGTTOU); what is typed there is the shell's.
  if (keyFd_ >= 0 && inForeground(keyFd_)) ::tcflush(keyFd_, TCIFLUSH);
  takeUserBreak();
}

void LineTerminal::pauseFor(std::chrono::milliseconds length) { waitFor(-1, 0, static_cast<int>(length.count())); }

}  // namespace npc

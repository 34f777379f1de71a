#include "platform/terminal.hpp"

#include <fcntl.h>
#include <langinfo.h>
#include <locale.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "platform/cp437.hpp"
#include "platform/signals.hpp"
#include "platform/std_streams.hpp"
#include "base/errors.hpp"

namespace npc {
namespace {

constexpr int minimumWidth = 20;
constexpr int minimumHeight = 2;
// Up to this many bytes, an update goes out with the cursor left visible:
// one write is applied before the terminal draws its cursor again.
constexpr std::size_t smallUpdate = 64;

// DECSCUSR: the cursor's shape, and the terminal's own shape again.
constexpr const char* cursorBlock = "\x1b[2 q";
constexpr const char* cursorUnderline = "\x1b[4 q";
constexpr const char* cursorOwnShape = "\x1b[0 q";

// What the screen needs that an entry may lack; empty when it has it all.
std::string missingForScreen(const TerminalStrings& entry) {
  if (entry.cup.empty()) return "cannot place the cursor";
  if (entry.csr.empty() && (entry.dl1.empty() || entry.il1.empty())) return "cannot scroll part of its screen";
  return {};
}

TerminalStrings loadStrings(const std::string& term) {
  auto entry = readTerminfo(term);
  if (!entry) return xtermStrings();
  if (std::string missing = missingForScreen(*entry); !missing.empty())
    raiseStartFailure("The terminal type " + term + " " + missing);
  return *entry;
}

int millis(std::chrono::steady_clock::duration d) {
  return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(d).count());
}

}  // namespace

bool FdTerminalOutput::write(std::string_view bytes) noexcept { return writeAll(fd_, bytes); }

Terminal::Terminal(TerminalSetup setup)
    : setup_(std::move(setup)),
      output_(setup_.output ? setup_.output : std::make_shared<FdTerminalOutput>(setup_.screenFd)),
      decoder_({}, true),
      modes_(setup_.keyFd, TerminalModes::Keys::raw),
      resume_(setup_.keyFd) {
  try {
    caps_ = loadStrings(setup_.term);
    decoder_ = KeyDecoder(mergeKeySequences(caps_.keys, xtermKeySequences()), setup_.utf8, setup_.escapeTimeout);

    winsize ws{};
    if (::ioctl(setup_.screenFd, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0) {
      width_ = ws.ws_col;
      height_ = ws.ws_row;
    } else if (caps_.columns > 0 && caps_.lines > 0) {
      width_ = caps_.columns;
      height_ = caps_.lines;
    }
    startRow_ = height_;  // unless the terminal tells otherwise
    if (width_ < minimumWidth || height_ < minimumHeight)
      raiseStartFailure("The terminal is too small: it needs at least " + std::to_string(minimumWidth) +
                        " columns and " + std::to_string(minimumHeight) + " rows");

    modes_.save();
    installTerminalSignalHandlers();
    modes_.take();
    armRestore();
    terminalTaken();

    if (setup_.readKeys && !caps_.smkx.empty()) {
      emit(caps_.smkx);
      changed_.keypad = true;
    }
    askPosition();
    if (!setup_.readKeys) {
      // Keys are not read from here: the terminal keeps its own line
      // discipline, so Ctrl-C and Ctrl-Z still reach whatever feeds stdin.
      modes_.giveBack();
      armRestore();
    }
  } catch (...) {
    restore();
    throw;
  }
}

Terminal::~Terminal() { restore(); }

// What a signal handler gives back; the scroll region's reset depends on the height.
void Terminal::armRestore() { modes_.arm(setup_.screenFd, restoreBytes(true)); }

void Terminal::askPosition() {
  if (caps_.u7.empty()) {
    flush();
    return;
  }
  emit(caps_.u7);
  flush();
  std::string got;
  std::optional<CursorReport> report;
  const auto deadline = std::chrono::steady_clock::now() + setup_.positionTimeout;
  while (!report) {
    const int left = millis(deadline - std::chrono::steady_clock::now());
    if (left <= 0) break;
    // An ending signal ends the wait; the run then ends at its first key read.
    if (waitFor(setup_.keyFd, POLLIN, left) != Wake::ready) break;
    char buffer[256];
    // Not robust(): after EINTR the loop looks at the deadline again.
    const ssize_t n = ::read(setup_.keyFd, buffer, sizeof buffer);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) break;
    got.append(buffer, static_cast<std::size_t>(n));
    report = findCursorReport(got);
  }
  if (report) {
    startRow_ = std::clamp(report->row, 1, height_);
    startColumn_ = std::clamp(report->column, 1, width_);
    sent_.placeKnown = true;
    sent_.row = startRow_;
    sent_.column = startColumn_;
    got.erase(report->start, report->size);
  }
  // Keys typed before the answer (or without one) are keys all the same.
  decoder_.push(got, std::chrono::steady_clock::now());
}

// ---- output ---------------------------------------------------------------

void Terminal::moveTo(int row, int column) {
  if (sent_.placeKnown && sent_.row == row && sent_.column == column) return;
  std::string best = formatCapability(caps_.cup, row - 1, column - 1);
  if (sent_.placeKnown && sent_.row == row) {
    const int d = column - sent_.column;
    std::string relative;
    if (d < 0) {
      if (!caps_.cub1.empty() && -d <= 4)
        for (int i = 0; i < -d; ++i) relative += caps_.cub1;
      std::string counted = formatCapability(caps_.cub, -d);
      if (!counted.empty() && (relative.empty() || counted.size() < relative.size())) relative = counted;
    } else {
      relative = formatCapability(caps_.cuf, d);
    }
    if (!relative.empty() && relative.size() < best.size()) best = relative;
  }
  out_ += best;
  sent_.placeKnown = true;
  sent_.row = row;
  sent_.column = column;
}

void Terminal::put(int row, int column, unsigned char ch) {
  moveTo(row, column);
  out_ += terminalGlyph(ch, setup_.utf8);
  // After the last column terminals differ (pending wrap or not): place
  // the next character explicitly.
  if (++sent_.column > width_) sent_.placeKnown = false;
}

void Terminal::scrollUp(int top, int bottom) {
  if (top >= bottom) {
    blankRows(top, top);
    return;
  }
  if (!caps_.csr.empty()) {
    if (sent_.regionTop != top || sent_.regionBottom != bottom) {
      out_ += formatCapability(caps_.csr, top - 1, bottom - 1);
      sent_.regionTop = top;
      sent_.regionBottom = bottom;
      sent_.placeKnown = false;  // setting the region homes the cursor
    }
    moveTo(bottom, 1);
    out_ += '\n';  // at the region's bottom: scrolls the region only
    sent_.row = bottom;
    sent_.column = 1;
  } else {
    // Deleting the top line pulls the rows below up, the last row too;
    // inserting one at the bottom pushes that row back down.
    moveTo(top, 1);
    out_ += caps_.dl1;
    moveTo(bottom, 1);
    out_ += caps_.il1;
    sent_.placeKnown = false;
  }
}

void Terminal::blankRows(int top, int bottom) {
  for (int row = top; row <= bottom; ++row) {
    moveTo(row, 1);
    if (!caps_.el.empty()) {
      out_ += caps_.el;
    } else {
      out_.append(static_cast<std::size_t>(width_), ' ');
      sent_.placeKnown = false;
    }
  }
}

bool Terminal::canShiftCells(int count) const {
  if (count > 0) return !caps_.ich.empty() || !caps_.ich1.empty() || (!caps_.smir.empty() && !caps_.rmir.empty());
  return count == 0 || !caps_.dch.empty() || !caps_.dch1.empty();
}

bool Terminal::shiftCells(int row, int column, int count) {
  if (count == 0) return true;
  const int n = count > 0 ? count : -count;
  auto repeated = [n](const std::string& one) {
    std::string r;
    if (!one.empty())
      for (int i = 0; i < n; ++i) r += one;
    return r;
  };
  auto shorter = [](const std::string& a, const std::string& b) {
    return a.empty() || (!b.empty() && b.size() < a.size()) ? b : a;
  };
  std::string bytes;
  bool insertMode = false;
  if (count > 0) {
    bytes = shorter(formatCapability(caps_.ich, n), repeated(caps_.ich1));
    if (bytes.empty() && !caps_.smir.empty() && !caps_.rmir.empty()) {
      bytes = caps_.smir + std::string(static_cast<std::size_t>(n), ' ') + caps_.rmir;
      insertMode = true;
    }
  } else {
    bytes = shorter(formatCapability(caps_.dch, n), repeated(caps_.dch1));
  }
  if (bytes.empty()) return false;
  moveTo(row, column);
  out_ += bytes;
  // Blanks typed in insert mode moved the cursor over them.
  if (insertMode && (sent_.column += n) > width_) sent_.placeKnown = false;
  return true;
}

void Terminal::bell() { out_ += caps_.bel.empty() ? std::string("\a") : caps_.bel; }

void Terminal::showCursor(int row, int column, CursorShape shape) {
  wantVisible_ = true;
  wantRow_ = row;
  wantColumn_ = column;
  wantShape_ = shape == CursorShape::block ? Shape::block : Shape::underline;
}

void Terminal::hideCursor() {
  wantVisible_ = false;
  hideAsked_ = true;
}

void Terminal::placeCursor(int row, int column) {
  if (row < 1 || row > height_) return;
  moveTo(row, std::clamp(column, 1, width_));
}

std::string Terminal::shapeBytes(Shape shape) const {
  if (caps_.cursorShapes) return shape == Shape::block ? cursorBlock : cursorUnderline;
  // Without DECSCUSR: cvvis is the more visible (block) cursor, cnorm the usual one.
  if (shape == Shape::block && !caps_.cvvis.empty()) return caps_.cvvis;
  return caps_.cnorm;
}

void Terminal::flush() {
  if (life_ == Life::screenClosed) {
    out_.clear();  // the terminal's fd is closed: nothing can go out any more
    return;
  }
  // Continued and not in the foreground: the terminal is the shell's. The
  // whole screen is drawn anew when the run is back: the key wait takes it
  // back where the keys are the terminal's, and where they are not, no key
  // wait comes, so here.
  if (setup_.readKeys) {
    if (!restored()) resume_.look();
  } else {
    takeBackOnReturn();
  }
  if (!resume_.here()) {
    out_.clear();
    return;
  }
  const std::string hiding = cursorHiding();
  settleCursor();
  out_.insert(0, hiding);
  if (out_.empty()) return;
  std::string pending;
  pending.swap(out_);
  writeOut(pending);
}

// Hidden before the update where one was asked for, unless the update is
// small and the cursor is shown again at its end anyway.
std::string Terminal::cursorHiding() {
  std::string hiding;
  if (hideAsked_ && sent_.visible && !caps_.civis.empty() && (!wantVisible_ || out_.size() > smallUpdate)) {
    hiding = caps_.civis;
    sent_.visible = false;
    changed_.cursor = true;
  }
  hideAsked_ = false;
  return hiding;
}

// After the update: the cursor where, and as, it is wanted.
void Terminal::settleCursor() {
  if (!wantVisible_) {
    if (sent_.visible && !caps_.civis.empty()) {
      out_ += caps_.civis;
      sent_.visible = false;
      changed_.cursor = true;
    }
    return;
  }
  moveTo(wantRow_, wantColumn_);
  if (sent_.shape != wantShape_) {
    out_ += shapeBytes(wantShape_);
    sent_.shape = wantShape_;
    changed_.shape = caps_.cursorShapes;
    if (!caps_.cursorShapes) sent_.visible = true;  // cnorm and cvvis show it too
    changed_.cursor = true;
  }
  if (!sent_.visible) {
    out_ += caps_.cnorm;
    sent_.visible = true;
  }
}

void Terminal::writeOut(std::string_view bytes) {
  if (!output_->write(bytes)) lostTerminal();
}

// After a stop the handler gave the terminal its own settings, keypad
// mode and cursor; a stop from outside (SIGSTOP) may have been followed by
// anything. Nothing of what was sent is known any more.
void Terminal::takeBackAfterStop() {
  modes_.takeAgain();
  terminalTaken();
  if (changed_.keypad) emit(caps_.smkx);
  sent_ = Sent{};
  sent_.regionTop = -1;
  sent_.regionBottom = -1;
  resizeSeen_ = true;
}

bool Terminal::takeBackOnReturn() {
  if (!restored()) resume_.look();
  if (!resume_.returned()) return false;
  resume_.taken();
  takeBackAfterStop();
  return true;
}

std::string Terminal::restoreBytes(bool everything) const {
  std::string b;
  if ((everything || sent_.regionTop != 0) && !caps_.csr.empty()) {
    const std::string full = formatCapability(caps_.csr, 0, height_ - 1);
    if (!caps_.sc.empty() && !caps_.rc.empty())
      b += caps_.sc + full + caps_.rc;
    else if (!everything && sent_.placeKnown)
      b += full + formatCapability(caps_.cup, sent_.row - 1, sent_.column - 1);
    else
      b += full;
  }
  if (everything || changed_.keypad) b += caps_.rmkx;
  if (caps_.cursorShapes && (everything || changed_.shape)) b += cursorOwnShape;
  if (everything || changed_.cursor) b += caps_.cnorm;
  return b;
}

void Terminal::restore() noexcept {
  if (restored()) return;
  // From the background nothing is sent: the stop gave the terminal back,
  // and the shell has set its own modes since.
  resume_.look();
  const bool here = !resume_.away() && modes_.inForeground();
  life_ = Life::restored;
  try {
    if (here) flush();
  } catch (...) {
    // The terminal is gone: nothing more can be shown.
  }
  out_.clear();
  const std::string bytes = restoreBytes(false);
  if (here && !bytes.empty()) output_->write(bytes);
  modes_.end();
  if (std::find(setup_.ownedFds.begin(), setup_.ownedFds.end(), setup_.screenFd) != setup_.ownedFds.end())
    life_ = Life::screenClosed;
  for (int fd : setup_.ownedFds) ::close(fd);
  setup_.ownedFds.clear();
}

void Terminal::lostTerminal() {
  out_.clear();
  lostOutput();
}

// ---- keys -----------------------------------------------------------------

void Terminal::readInput(int timeoutMs) {
  // From the background a read would stop the run (SIGTTIN): only the
  // signals are awaited then.
  const int fd = resume_.away() ? -1 : setup_.keyFd;
  switch (waitFor(fd, POLLIN, timeoutMs, watchUserBreak | watchResize | watchContinue)) {
    case Wake::timeout:
    case Wake::signal: return;  // the key loop looks at the time and the flags
    case Wake::ready: break;
  }
  char buffer[1024];
  const ssize_t n = ::read(setup_.keyFd, buffer, sizeof buffer);
  if (n > 0) {
    decoder_.push({buffer, static_cast<std::size_t>(n)}, std::chrono::steady_clock::now());
    return;
  }
  // Not robust(): the key loop looks at the break, resize and continue flags.
  if (n < 0 && (errno == EINTR || errno == EAGAIN)) return;
  lostTerminal();  // end of input, a read error or a hang-up: the terminal went away
}

Key Terminal::next() {
  for (;;) {
    if (const int sig = pendingEndSignal()) throw RunEnd{EndCause::endingSignal, sig};
    // Continued, the run leaves the terminal alone until it is in the
    // foreground again; then the whole screen is drawn anew, at the size
    // the window has now.
    if (takeBackOnReturn()) return Key::resized();
    if (resume_.away()) {
      readInput(ForegroundReturn::lookEveryMs);
      continue;
    }
    flush();
    if (takeUserBreak()) return Key::userBreak();
    // Before the keys: what is typed next is drawn at the new size.
    if (takeResized()) {
      resizeSeen_ = true;
      return Key::resized();
    }
    const auto now = std::chrono::steady_clock::now();
    if (auto key = decoder_.take(now)) return *key;
    const auto settles = decoder_.settlesAt();
    readInput(settles ? std::max(0, millis(*settles - now)) : -1);
  }
}

void Terminal::pauseFor(std::chrono::milliseconds length) {
  flush();
  waitFor(-1, 0, static_cast<int>(length.count()));
}

bool Terminal::takeNewSize() {
  if (takeResized()) resizeSeen_ = true;
  if (!resizeSeen_ || restored()) return false;
  resizeSeen_ = false;
  // Whatever the terminal did to its rows, the cursor and the scroll region
  // may have moved with them.
  sent_.placeKnown = false;
  sent_.regionTop = -1;
  sent_.regionBottom = -1;
  winsize ws{};
  if (::ioctl(setup_.screenFd, TIOCGWINSZ, &ws) != 0) return false;
  // Too small for an output area: the old size stays until it is big enough again.
  if (ws.ws_col < minimumWidth || ws.ws_row < minimumHeight) return false;
  width_ = ws.ws_col;
  height_ = ws.ws_row;
  armRestore();
  return true;
}

void Terminal::discardTypeAhead() {
  decoder_.clear();
  // From the background a read stops the run (SIGTTIN); what is typed there is the shell's.
  while (modes_.inForeground()) {
    pollfd p{setup_.keyFd, POLLIN, 0};
    if (::poll(&p, 1, 0) <= 0 || !(p.revents & POLLIN)) break;
    char buffer[1024];
    if (::read(setup_.keyFd, buffer, sizeof buffer) <= 0) break;
  }
  takeUserBreak();
}

bool drawsScreen(const std::string& term) {
  auto entry = readTerminfo(term);
  return !entry || missingForScreen(*entry).empty();
}

// ---- opening --------------------------------------------------------------

std::unique_ptr<Terminal> openTerminal(ConsoleSides sides, std::string term) {
  if (!sides.keys && !sides.screen) return nullptr;
  TerminalSetup setup;
  setup.term = std::move(term);
  setup.utf8 = localeIsUtf8();
  int other = -1;
  if (!sides.keys || !sides.screen) {
    other = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (other < 0) {
      const char* name = ::ttyname(sides.keys ? STDIN_FILENO : STDOUT_FILENO);
      if (name) other = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    }
    if (other < 0) raiseStartFailure("The terminal (/dev/tty) cannot be opened");
    setup.ownedFds.push_back(other);
  }
  setup.keyFd = sides.keys ? STDIN_FILENO : other;
  setup.screenFd = sides.screen ? STDOUT_FILENO : other;
  setup.readKeys = sides.keys;
  setup.escapeTimeout = escapeDelay(std::getenv("ESCDELAY"));
  return std::make_unique<Terminal>(std::move(setup));
}

std::chrono::milliseconds escapeDelay(const char* value) {
  const std::chrono::milliseconds fallback = TerminalSetup{}.escapeTimeout;
  if (!value) return fallback;
  char* end = nullptr;
  errno = 0;
  const long ms = std::strtol(value, &end, 0);
  if (end == value || *end != '\0' || errno == ERANGE || ms < 0 || ms > std::numeric_limits<int>::max())
    return fallback;
  return std::chrono::milliseconds(ms);
}

bool localeIsUtf8() {
  if (locale_t loc = ::newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(nullptr))) {
    const bool utf8 = std::strcmp(::nl_langinfo_l(CODESET, loc), "UTF-8") == 0;
    ::freelocale(loc);
    return utf8;
  }
  // A locale that is named but not installed: go by its name.
  for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* value = std::getenv(name);
    if (!value || !*value) continue;
    std::string v(value);
    std::transform(v.begin(), v.end(), v.begin(), [](unsigned char c) { return std::tolower(c); });
    return v.find("utf-8") != std::string::npos || v.find("utf8") != std::string::npos;
  }
  return false;
}

}  // namespace npc

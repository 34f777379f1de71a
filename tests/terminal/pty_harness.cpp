/*
 * Runs terminal programs against a pseudo-terminal and keeps an in-memory picture of what they
 * draw. Bytes read from the pty master go into a libvterm screen, which tests query as text, cells
 * or cursor position. Answers that libvterm produces to terminal queries can be written back to
 * the master, where the program reads them like typed keys. PtyPair offers both pty ends without a
 * child, while PtySession forks a program onto the slave end. Reading happens only inside the
 * pump, drain and wait calls, so the screen is as current as the last of these.
 */
#include "terminal/pty_harness.hpp"

#include <fstream>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vterm.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <stdexcept>

extern char** environ;

namespace npc::testing {

// libvterm takes plain C function pointers, so these static functions get the screen back through
// the user pointer registered in the VirtualScreen constructor. Returning 1 reports the event as
// handled.
struct VirtualScreenCallbacks {
  static int settermprop(VTermProp prop, VTermValue* value, void* user) {
    auto* s = static_cast<VirtualScreen*>(user);
    if (prop == VTERM_PROP_CURSORVISIBLE) s->cursorVisible_ = value->boolean != 0;
    if (prop == VTERM_PROP_CURSORSHAPE) {
      s->cursorShape_ = value->number == VTERM_PROP_CURSORSHAPE_UNDERLINE  ? VirtualScreen::Shape::underline
                        : value->number == VTERM_PROP_CURSORSHAPE_BAR_LEFT ? VirtualScreen::Shape::bar
                                                                           : VirtualScreen::Shape::block;
    }
    return 1;
  }
  static int bell(void* user) {
    ++static_cast<VirtualScreen*>(user)->bells_;
    return 1;
  }
};

namespace {

// The slots are positional, with settermprop fourth and bell fifth. libvterm skips the null ones.
const VTermScreenCallbacks screenCallbacks = {
    nullptr, nullptr, nullptr, &VirtualScreenCallbacks::settermprop, &VirtualScreenCallbacks::bell,
    nullptr, nullptr, nullptr};

// Appends one code point as UTF-8. U+00E9 takes the two-byte branch: 0xC0 | 3 gives C3 and 0x80 |
// 0x29 gives A9.
void appendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

void writeAllTo(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    // A write may accept only part of the data, so the loop drops what was taken and offers the
    // rest. An interrupted call is retried.
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw std::runtime_error("write to the pty failed");
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

// One read from fd within wait; empty when nothing came.
std::string readSome(int fd, std::chrono::milliseconds wait) {
  pollfd p{fd, POLLIN, 0};
  int r = ::poll(&p, 1, static_cast<int>(wait.count()));
  // A timeout, a poll error and a hang-up without data all end here, so callers can't tell them
  // apart from silence.
  if (r <= 0 || !(p.revents & POLLIN)) return {};
  char buffer[4096];
  ssize_t n = ::read(fd, buffer, sizeof buffer);
  if (n <= 0) return {};
  return std::string(buffer, static_cast<std::size_t>(n));
}

}  // namespace

// ---- VirtualScreen --------------------------------------------------------

VirtualScreen::VirtualScreen(int rows, int columns) : rows_(rows), columns_(columns) {
  vt_ = vterm_new(rows, columns);
  vterm_set_utf8(vt_, 1);
  screen_ = vterm_obtain_screen(vt_);
  vterm_screen_set_callbacks(screen_, &screenCallbacks, this);
  // The reset comes after the callbacks are set, so the initial cursor visibility and shape reach
  // this object through settermprop.
  vterm_screen_reset(screen_, 1);
}

VirtualScreen::~VirtualScreen() { vterm_free(vt_); }

void VirtualScreen::feed(std::string_view bytes) {
  if (!bytes.empty()) vterm_input_write(vt_, bytes.data(), bytes.size());
}

void VirtualScreen::resize(int rows, int columns) {
  vterm_set_size(vt_, rows, columns);
  rows_ = rows;
  columns_ = columns;
}

std::string VirtualScreen::takeReplies() {
  std::string replies;
  char buffer[256];
  while (std::size_t n = vterm_output_read(vt_, buffer, sizeof buffer)) replies.append(buffer, n);
  return replies;
}

char32_t VirtualScreen::cell(int row, int column) const {
  VTermScreenCell c{};
  // Rows and columns count from 1 here and from 0 in libvterm, so cell(1, 1) reads position 0, 0.
  vterm_screen_get_cell(screen_, VTermPos{row - 1, column - 1}, &c);
  // libvterm marks the right half of a double-width character with all bits set. It is returned as
  // 0, like an empty cell, and row() shows it as a space.
  return c.chars[0] == 0xFFFFFFFFu ? 0 : c.chars[0];
}

std::string VirtualScreen::row(int row) const {
  std::string out;
  // Length in bytes up to the last non-blank cell. A row holding "a b" and then blanks ends with
  // kept at 3, so inner spaces stay and trailing ones are cut.
  std::size_t kept = 0;
  for (int column = 1; column <= columns_; ++column) {
    char32_t c = cell(row, column);
    appendUtf8(out, c == 0 ? U' ' : c);
    if (c != 0 && c != U' ') kept = out.size();
  }
  out.resize(kept);
  return out;
}

std::string VirtualScreen::text() const {
  std::string all;
  for (int r = 1; r <= rows_; ++r) all += row(r) + "\n";
  return all;
}

// Rows are joined with newlines, so text that wraps onto the next row isn't found as one piece.
bool VirtualScreen::contains(std::string_view text) const { return this->text().find(text) != std::string::npos; }

int VirtualScreen::cursorRow() const {
  VTermPos pos{};
  vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
  return pos.row + 1;
}

int VirtualScreen::cursorColumn() const {
  VTermPos pos{};
  vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
  return pos.col + 1;
}

// ---- PtyPair --------------------------------------------------------------

PtyPair::PtyPair(int rows, int columns, bool setSize) : screen_(rows, columns) {
  winsize ws{};
  ws.ws_row = static_cast<unsigned short>(rows);
  ws.ws_col = static_cast<unsigned short>(columns);
  // Without setSize the pty keeps the system's default size, though screen_ still uses rows and
  // columns.
  if (::openpty(&master_, &slave_, nullptr, nullptr, setSize ? &ws : nullptr) != 0)
    throw std::runtime_error("openpty failed");
}

PtyPair::~PtyPair() {
  ::close(slave_);
  closeMaster();
}

void PtyPair::closeMaster() {
  if (master_ >= 0) ::close(master_);
  // The -1 makes a second call, such as the destructor's, do nothing.
  master_ = -1;
}

void PtyPair::send(std::string_view bytes) { writeAllTo(master_, bytes); }

std::string PtyPair::pumpOnce(std::chrono::milliseconds wait, bool answer) {
  std::string got = readSome(master_, wait);
  screen_.feed(got);
  // Replies are taken even when answer is false, so old ones are discarded and not sent by a later
  // call.
  std::string replies = screen_.takeReplies();
  if (answer && !replies.empty()) writeAllTo(master_, replies);
  return got;
}

// The caller's wait applies only to the first read. After that, 30 ms of silence ends the drain.
std::string PtyPair::drain(std::chrono::milliseconds wait, bool answer) {
  std::string all = pumpOnce(wait, answer);
  if (all.empty()) return all;
  for (;;) {
    std::string more = pumpOnce(std::chrono::milliseconds(30), answer);
    if (more.empty()) return all;
    all += more;
  }
}

termios PtyPair::settings() const {
  termios t{};
  ::tcgetattr(master_ >= 0 ? master_ : slave_, &t);
  return t;
}

// ---- PtySession -----------------------------------------------------------

PtySession::PtySession(std::vector<std::string> argv, PtyOptions options)
    : answer_(options.answerQueries), screen_(options.rows, options.columns) {
  if (argv.empty()) throw std::invalid_argument("no program");
  winsize ws{};
  ws.ws_row = static_cast<unsigned short>(options.rows);
  ws.ws_col = static_cast<unsigned short>(options.columns);
  if (::openpty(&master_, &slave_, nullptr, nullptr, &ws) != 0) throw std::runtime_error("openpty failed");
  ::tcgetattr(master_, &atStart_);

  // Everything the child needs is built before fork.
  std::vector<std::string> env;
  std::vector<std::string> overrides = {"TERM=xterm-256color", "LC_ALL=C.UTF-8"};
  // "TERM=dumb" yields "TERM". An entry without '=' counts as a name in full.
  auto nameOf = [](const std::string& e) { return e.substr(0, e.find('=')); };
  // The test's own entries win over the defaults.
  for (const auto& e : options.environment)
    std::erase_if(overrides, [&](const std::string& o) { return nameOf(o) == nameOf(e); });
  overrides.insert(overrides.end(), options.environment.begin(), options.environment.end());
  for (char** e = environ; *e; ++e) {
    std::string entry(*e);
    bool replaced = false;
    for (const auto& o : overrides) replaced = replaced || nameOf(o) == nameOf(entry);
    if (!replaced) env.push_back(entry);
  }
  env.insert(env.end(), overrides.begin(), overrides.end());
  // These arrays point into the strings of env and argv, so neither vector may change between here
  // and exec.
  std::vector<char*> envp, args;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);

  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  // In the child, setsid comes before TIOCSCTTY because only a session leader without a
  // controlling terminal can acquire one.
  if (pid_ == 0) {
    ::close(master_);
    ::setsid();
    ::ioctl(slave_, TIOCSCTTY, 0);
    for (int fd = 0; fd < 3; ++fd) ::dup2(slave_, fd);
    // If slave_ is itself 0, 1 or 2, closing it would take away a standard stream.
    if (slave_ > 2) ::close(slave_);
    // Setup failures exit with 126 and a failed exec with 127, which the parent sees through
    // exitCode(). _exit avoids running the parent's exit handlers in the forked copy.
    if (!options.workDir.empty() && ::chdir(options.workDir.c_str()) != 0) ::_exit(126);
    // File redirection follows the dup2 loop, so it replaces just that stream while the pty stays
    // the controlling terminal. Relative paths resolve against workDir.
    if (options.stdinFile) {
      int fd = ::open(options.stdinFile->c_str(), O_RDONLY);
      if (fd < 0) ::_exit(126);
      ::dup2(fd, 0);
      ::close(fd);
    }
    if (options.stdoutFile) {
      int fd = ::open(options.stdoutFile->c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (fd < 0) ::_exit(126);
      ::dup2(fd, 1);
      ::close(fd);
    }
    // Ignored signals and the blocked mask survive exec, so both are reset to keep the test
    // runner's settings out of the program.
    for (int sig = 1; sig < NSIG; ++sig) ::signal(sig, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::execvpe(args[0], args.data(), envp.data());
    ::_exit(127);
  }
}

PtySession::~PtySession() {
  // A child already reaped is skipped, since its pid may belong to another process by now.
  if (!exited_ && pid_ > 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, &status_, 0);
  }
  if (master_ >= 0) ::close(master_);
  ::close(slave_);
}

void PtySession::send(std::string_view keys) { writeAllTo(master_, keys); }

void PtySession::pump(std::chrono::milliseconds wait) {
  if (master_ < 0) return;
  std::string got = readSome(master_, wait);
  output_ += got;
  screen_.feed(got);
  std::string replies = screen_.takeReplies();
  if (answer_ && !replies.empty()) writeAllTo(master_, replies);
}

bool PtySession::running() {
  if (exited_) return false;
  // Reaps the child as soon as it has ended and keeps its status. exited_ then prevents a second
  // waitpid, which would no longer find it. A merely stopped child still counts as running.
  if (::waitpid(pid_, &status_, WNOHANG) == pid_) exited_ = true;
  return !exited_;
}

bool PtySession::waitForText(std::string_view text, std::chrono::milliseconds deadline) {
  const auto end = std::chrono::steady_clock::now() + deadline;
  while (std::chrono::steady_clock::now() < end) {
    if (screen_.contains(text)) return true;
    // Sampled before pumping, so output written just before the exit is still read before the
    // final verdict.
    const bool alive = running();
    pump(std::chrono::milliseconds(alive ? 50 : 20));
    if (!alive) {
      pump(std::chrono::milliseconds(20));
      return screen_.contains(text);
    }
  }
  return screen_.contains(text);
}

bool PtySession::waitForExit(std::chrono::milliseconds deadline) {
  const auto end = std::chrono::steady_clock::now() + deadline;
  while (std::chrono::steady_clock::now() < end) {
    if (!running()) {
      // What the program wrote last may still be in the pty.
      for (int i = 0; i < 3; ++i) pump(std::chrono::milliseconds(20));
      return true;
    }
    // Pumping while waiting keeps the pty buffer from filling up, which would block the program in
    // a write and stop it from exiting.
    pump(std::chrono::milliseconds(50));
  }
  return false;
}

// Has a value only after running(), called directly or by a wait, has noticed the exit, and only
// if no signal ended the program.
std::optional<int> PtySession::exitCode() const {
  if (!exited_ || !WIFEXITED(status_)) return std::nullopt;
  return WEXITSTATUS(status_);
}

std::optional<int> PtySession::termSignal() const {
  if (!exited_ || !WIFSIGNALED(status_)) return std::nullopt;
  return WTERMSIG(status_);
}

void PtySession::signal(int sig) {
  if (!exited_) ::kill(pid_, sig);
}

void PtySession::resize(int rows, int columns) {
  screen_.resize(rows, columns);
  winsize ws{};
  ws.ws_row = static_cast<unsigned short>(rows);
  ws.ws_col = static_cast<unsigned short>(columns);
  // Setting the size on the master also changes it for the slave, and the kernel sends SIGWINCH to
  // the foreground group when it differs.
  if (master_ < 0 || ::ioctl(master_, TIOCSWINSZ, &ws) != 0) throw std::runtime_error("resizing the pty failed");
}

// Bytes waiting on the slave side for the program to read, or -1 if the query fails.
int PtySession::unreadInput() const {
  int n = 0;
  return ::ioctl(slave_, FIONREAD, &n) == 0 ? n : -1;
}

// Once no master descriptor is open, the kernel hangs up the terminal and sends SIGHUP to the
// session leader. The child closes its own copy after fork, as that would hold the terminal open.
void PtySession::hangUp() {
  if (master_ >= 0) ::close(master_);
  master_ = -1;
}

termios PtySession::settings() const {
  termios t{};
  ::tcgetattr(master_ >= 0 ? master_ : slave_, &t);
  return t;
}

pid_t PtySession::foregroundGroup() const { return master_ >= 0 ? ::tcgetpgrp(master_) : -1; }

char processState(pid_t pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(f, line);
  // The program name sits in parentheses and may itself contain some, so the last one counts. In
  // "42 (a) b) S 1" the state is two characters after it: 'S'. A missing process leaves the line
  // empty and gives '?'.
  const auto close = line.rfind(')');
  return close == std::string::npos || close + 2 >= line.size() ? '?' : line[close + 2];
}

// Compares the four flag words plus VMIN and VTIME. Line speeds and the other control characters
// are ignored.
bool sameSettings(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_lflag == b.c_lflag && a.c_cflag == b.c_cflag &&
         a.c_cc[VMIN] == b.c_cc[VMIN] && a.c_cc[VTIME] == b.c_cc[VTIME];
}

}  // namespace npc::testing

// A pseudo-terminal with a libvterm screen on its master side: what a user
// of the program would see, for tests of the terminal layer in-process
// (PtyPair) and of the whole program in a child process (PtySession).
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct VTerm;
struct VTermScreen;

namespace npc::testing {

// The screen as libvterm renders it. Rows and columns count from 1.
class VirtualScreen {
 public:
  VirtualScreen(int rows, int columns);
  ~VirtualScreen();
  VirtualScreen(const VirtualScreen&) = delete;
  VirtualScreen& operator=(const VirtualScreen&) = delete;

  void feed(std::string_view bytes);
  // A new size, as a terminal window that is resized; libvterm cuts what
  // no longer fits.
  void resize(int rows, int columns);
  // What the terminal answers to queries (ESC [ 6 n ...), to be written back.
  std::string takeReplies();

  int rows() const { return rows_; }
  int columns() const { return columns_; }
  char32_t cell(int row, int column) const;  // 0 for an empty cell
  std::string row(int row) const;            // UTF-8, trailing blanks cut
  std::string text() const;                  // every row, each ending in '\n'
  bool contains(std::string_view text) const;
  int cursorRow() const;
  int cursorColumn() const;
  bool cursorVisible() const { return cursorVisible_; }
  enum class Shape { block, underline, bar };
  Shape cursorShape() const { return cursorShape_; }
  int bells() const { return bells_; }

 private:
  friend struct VirtualScreenCallbacks;

  int rows_;
  int columns_;
  VTerm* vt_;
  VTermScreen* screen_;
  bool cursorVisible_ = true;
  Shape cursorShape_ = Shape::block;
  int bells_ = 0;
};

// Both ends of a pty in this process; the slave is for the code under test.
class PtyPair {
 public:
  // setSize false leaves the kernel's 0 by 0.
  PtyPair(int rows, int columns, bool setSize = true);
  ~PtyPair();
  PtyPair(const PtyPair&) = delete;
  PtyPair& operator=(const PtyPair&) = delete;

  int master() const { return master_; }
  int slave() const { return slave_; }
  VirtualScreen& screen() { return screen_; }

  void send(std::string_view bytes);  // as typed
  // Reads what the slave side wrote, waiting up to wait for the first bytes
  // and then until the output has been quiet for a moment; answers queries
  // when asked to. Returns the bytes read.
  std::string drain(std::chrono::milliseconds wait = std::chrono::milliseconds(1000), bool answer = true);
  // One read of whatever is there within wait.
  std::string pumpOnce(std::chrono::milliseconds wait, bool answer = true);
  termios settings() const;  // the slave's termios, read on the master
  void closeMaster();        // the terminal goes away

 private:
  int master_ = -1;
  int slave_ = -1;
  VirtualScreen screen_;
};

struct PtyOptions {
  int rows = 25;
  int columns = 80;
  std::string workDir;                    // empty: the current one
  std::optional<std::string> stdinFile;   // redirect standard input from this file
  std::optional<std::string> stdoutFile;  // redirect standard output to this file
  std::vector<std::string> environment;   // NAME=value entries added or replaced
  bool answerQueries = true;
};

// A program running on the slave side of a pty, as the controlling
// terminal of its own session, with TERM=xterm-256color and LC_ALL=C.UTF-8.
class PtySession {
 public:
  PtySession(std::vector<std::string> argv, PtyOptions options = {});
  ~PtySession();  // kills the program if it still runs
  PtySession(const PtySession&) = delete;
  PtySession& operator=(const PtySession&) = delete;

  void send(std::string_view keys);
  // Reads the program's output for up to wait, answering its queries.
  void pump(std::chrono::milliseconds wait);
  // Waits (pumping) until the screen shows text or the program exits;
  // true if the text is shown.
  bool waitForText(std::string_view text, std::chrono::milliseconds deadline = std::chrono::seconds(20));
  // Waits until the program exits; true if it did.
  bool waitForExit(std::chrono::milliseconds deadline = std::chrono::seconds(20));
  bool running();
  // The wait status (see WIFEXITED); only after the program exited.
  int waitStatus() const { return status_; }
  std::optional<int> exitCode() const;
  std::optional<int> termSignal() const;

  void signal(int sig);
  // Resizes the screen and the pty, which sends SIGWINCH to the program.
  void resize(int rows, int columns);
  // Bytes sent that the program has not read yet.
  int unreadInput() const;
  // Closes the master side: the terminal goes away.
  void hangUp();

  VirtualScreen& screen() { return screen_; }
  const std::string& output() const { return output_; }  // every byte the program wrote
  termios settingsAtStart() const { return atStart_; }
  termios settings() const;  // now (kept after exit)
  pid_t pid() const { return pid_; }
  // The terminal's foreground process group, as the master sees it.
  pid_t foregroundGroup() const;

 private:
  int master_ = -1;
  int slave_ = -1;  // kept open so the settings outlive the program
  pid_t pid_ = -1;
  bool exited_ = false;
  int status_ = 0;
  bool answer_ = true;
  termios atStart_{};
  VirtualScreen screen_;
  std::string output_;
};

// The state letter of a process (R, S, T ...), '?' when it is gone.
char processState(pid_t pid);

// Whether two termios settings match in what a program would change.
bool sameSettings(const termios& a, const termios& b);

}  // namespace npc::testing

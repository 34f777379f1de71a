// Standard input and output when they are not the console.
#pragma once

#include <string_view>

namespace npc {

class ByteSink {
 public:
  virtual ~ByteSink() = default;
  // A failed write (a closed pipe, a vanished terminal) throws RunEnd{endingSignal}.
  virtual void write(std::string_view bytes) = 0;
  virtual void flush() = 0;
  // Sends what flush may hold back until the next wait for input too.
  virtual void flushHeld() { flush(); }
};

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  static constexpr int end = -1;
  static constexpr int userBreak = -2;  // a break (SIGINT) arrived while waiting

  // The next byte, end at the end of the input, or userBreak.
  // An ending signal (SIGHUP, SIGTERM, SIGQUIT) throws RunEnd{endingSignal}.
  virtual int get() = 0;
};

}  // namespace npc

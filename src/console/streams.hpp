// Standard input and output when they are not the console.
#pragma once

#include <string_view>

namespace npc {

class ByteSink {
 public:
  virtual ~ByteSink() = default;
  // A failed write (a closed pipe, a vanished terminal) throws RunEnd{hangup}.
  virtual void write(std::string_view bytes) = 0;
  virtual void flush() = 0;
};

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // The next byte, or -1 at the end of the input.
  virtual int get() = 0;
};

}  // namespace npc

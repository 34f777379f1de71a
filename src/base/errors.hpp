// Run-time errors: the numbered table, the fatal conditions, and the ways a
// run ends. Depends on nothing, so every area can raise through it.
#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <string_view>

namespace npc {

// The segment shared by every location of the fatal report.
inline constexpr std::uint16_t codeSegment = 0x1F6A;

// A call site, taken as a defaulted argument: Where::current() there names
// the caller. (Built on the compilers' own builtins, so that every compiler
// of this host has it.)
struct Where {
  const char* file = "";
  unsigned line = 0;

  static constexpr Where current(const char* file = __builtin_FILE(), unsigned line = __builtin_LINE()) noexcept {
    return Where{file, line};
  }
};

// A place in the program that performs an operation. Its offset is derived
// from the source position of the call, so no table is kept by hand.
struct Place {
  std::uint16_t offset = 0;

  static Place here(Where where = Where::current()) noexcept;
};

enum class Condition {
  numbered,         // an error of the numbered table
  outOfStackSpace,  // reported with location
  startFailure,     // a start-up check failed: reported without location
};

class RunTimeError : public std::exception {
 public:
  RunTimeError(int number, Place place);
  RunTimeError(Condition condition, std::string text, Place place = {});

  int number() const noexcept { return number_; }  // 0 for a fatal condition
  Condition condition() const noexcept { return condition_; }
  std::string_view text() const noexcept { return text_; }
  bool hasLocation() const noexcept { return condition_ != Condition::startFailure; }
  Place place() const noexcept { return place_; }
  void setPlace(Place place) noexcept { place_ = place; }

  const char* what() const noexcept override { return text_.c_str(); }

 private:
  int number_;
  Condition condition_;
  std::string text_;
  Place place_;
};

// The table's text for a number; "Unprintable error" for any other number.
std::string_view errorText(int number) noexcept;

[[noreturn]] void raiseError(int number, Where where = Where::current());
[[noreturn]] void raiseStartFailure(std::string text);

// Runs one operation of the program; a run-time error raised inside it is
// located at the operation's own place (its caller's source position).
template <class F>
decltype(auto) atPlace(Place place, F&& body) {
  try {
    return body();
  } catch (RunTimeError& e) {
    if (e.condition() == Condition::numbered) e.setPlace(place);
    throw;
  }
}

enum class EndCause {
  normal,        // the flows reached their end
  fatal,         // a run-time error or a fatal condition
  interrupted,   // Ctrl-C or Ctrl-Break during answer entry (the break)
  startFailure,  // a start-up check failed
  hangup,        // the terminal or the output went away, or an ending signal
};

// Thrown to unwind a run to its top, which runs the end of the run.
struct RunEnd {
  EndCause cause = EndCause::normal;
  int signal = 0;  // for hangup: the signal that ended the run (SIGHUP for a lost output)
};

[[noreturn]] void endRun();

}  // namespace npc

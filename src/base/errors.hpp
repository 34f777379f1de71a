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

// A call site, taken as a defaulted argument: CallSite::current() there names
// the caller. (Built on the compilers' own builtins, so that every compiler
// of this host has it.)
struct CallSite {
  const char* file = "";
  unsigned line = 0;

  static constexpr CallSite current(const char* file = __builtin_FILE(), unsigned line = __builtin_LINE()) noexcept {
    return CallSite{file, line};
  }
};

// A place in the program that performs an operation. Its offset is derived
// from the source position of the call, so no table is kept by hand.
struct CodeLocation {
  std::uint16_t offset = 0;

  static CodeLocation of(CallSite where = CallSite::current()) noexcept;
};

enum class Condition {
  numbered,         // an error of the numbered table
  outOfStackSpace,  // reported with location
  startFailure,     // a start-up check failed: reported without location
};

class RunTimeError : public std::exception {
 public:
  RunTimeError(int number, CodeLocation place);
  RunTimeError(Condition condition, std::string text, CodeLocation place = {});

  int number() const noexcept { return number_; }  // 0 for a fatal condition
  Condition condition() const noexcept { return condition_; }
  std::string_view text() const noexcept { return text_; }
  bool hasLocation() const noexcept { return condition_ != Condition::startFailure; }
  CodeLocation place() const noexcept { return place_; }
  void setPlace(CodeLocation place) noexcept { place_ = place; }

  const char* what() const noexcept override { return text_.c_str(); }

 private:
  int number_;
  Condition condition_;
  std::string text_;
  CodeLocation place_;
};

// The table's text for a number; "Unprintable error" for any other number.
std::string_view errorText(int number) noexcept;

[[noreturn]] void raiseError(int number, CallSite where = CallSite::current());
[[noreturn]] void raiseStartFailure(std::string text);

// Runs one operation of the program; a run-time error raised inside it is
// located at the operation's own place (its caller's source position).
template <class F>
decltype(auto) atLocation(CodeLocation place, F&& body) {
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
  userBreak,     // Ctrl-C or Ctrl-Break during answer entry (the break)
  startFailure,  // a start-up check failed
  endingSignal,  // SIGHUP, SIGTERM or SIGQUIT; a terminal or an output that went away counts as SIGHUP
};

// Thrown to unwind a run to its top, which runs the end of the run.
struct RunEnd {
  EndCause cause = EndCause::normal;
  int signal = 0;  // for endingSignal: the signal that ended the run (SIGHUP for a lost output)
};

[[noreturn]] void endRun();

}  // namespace npc

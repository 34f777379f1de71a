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

// A run-time error's number: a type of its own, so that it is never taken
// for a host's errno value or a count. The empty one stands for no error.
class ErrorNumber {
 public:
  constexpr ErrorNumber() = default;
  constexpr explicit ErrorNumber(int number) : number_(number) {}

  constexpr int value() const noexcept { return number_; }
  constexpr explicit operator bool() const noexcept { return number_ != 0; }
  constexpr bool operator==(const ErrorNumber&) const = default;

 private:
  int number_ = 0;
};

// The numbered table's errors by name.
namespace errors {
inline constexpr ErrorNumber illegalFunctionCall{5};
inline constexpr ErrorNumber overflow{6};
inline constexpr ErrorNumber outOfMemory{7};
inline constexpr ErrorNumber divisionByZero{11};
inline constexpr ErrorNumber typeMismatch{13};
inline constexpr ErrorNumber outOfStringSpace{14};
inline constexpr ErrorNumber deviceTimeout{24};
inline constexpr ErrorNumber deviceFault{25};
inline constexpr ErrorNumber outOfPaper{27};
inline constexpr ErrorNumber badFileNameOrNumber{52};
inline constexpr ErrorNumber fileNotFound{53};
inline constexpr ErrorNumber badFileMode{54};
inline constexpr ErrorNumber fileAlreadyOpen{55};
inline constexpr ErrorNumber deviceIoError{57};
inline constexpr ErrorNumber diskFull{61};
inline constexpr ErrorNumber inputPastEndOfFile{62};
inline constexpr ErrorNumber badFileName{64};
inline constexpr ErrorNumber tooManyFiles{67};
inline constexpr ErrorNumber deviceUnavailable{68};
inline constexpr ErrorNumber permissionDenied{70};
inline constexpr ErrorNumber diskNotReady{71};
inline constexpr ErrorNumber diskMediaError{72};
inline constexpr ErrorNumber pathFileAccessError{75};
inline constexpr ErrorNumber pathNotFound{76};
}  // namespace errors

enum class Condition {
  numbered,         // an error of the numbered table
  outOfStackSpace,  // reported with location
  startFailure,     // a start-up check failed: reported without location
};

class RunTimeError : public std::exception {
 public:
  RunTimeError(ErrorNumber number, CodeLocation place);
  RunTimeError(Condition condition, std::string text, CodeLocation place = {});

  ErrorNumber number() const noexcept { return number_; }  // none for a fatal condition
  Condition condition() const noexcept { return condition_; }
  std::string_view text() const noexcept { return text_; }
  bool hasLocation() const noexcept { return condition_ != Condition::startFailure; }
  CodeLocation place() const noexcept { return place_; }
  void setPlace(CodeLocation place) noexcept { place_ = place; }

  const char* what() const noexcept override { return text_.c_str(); }

 private:
  ErrorNumber number_;
  Condition condition_;
  std::string text_;
  CodeLocation place_;
};

// The table's text for a number; "Unprintable error" for any other number.
std::string_view errorText(ErrorNumber number) noexcept;

[[noreturn]] void raiseError(ErrorNumber number, CallSite where = CallSite::current());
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

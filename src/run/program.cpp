#include "run/program.hpp"

#include <new>
#include <optional>

#include "console/console.hpp"
#include "editor/editor.hpp"
#include "ports/file_system.hpp"
#include "records/slots.hpp"
#include "base/errors.hpp"
#include "base/text_storage.hpp"
#include "run/fatal_report.hpp"

namespace npc {

namespace {

// How the run ends. The ending decides which end wins: an ending signal (a
// lost output counts as one) outranks whatever was under way; any other end
// replaces the one before it.
struct Ending {
  EndCause cause = EndCause::normal;
  int signal = 0;

  void take(EndCause next, int nextSignal = 0) {
    if (bySignal()) return;
    cause = next;
    signal = nextSignal;
  }
  void take(const RunEnd& end) { take(end.cause, end.signal); }
  // A signal that has come (0 when none), whether or not a call has met it.
  void takeSignal(int sig) {
    if (sig != 0) take(EndCause::endingSignal, sig);
  }
  bool bySignal() const { return cause == EndCause::endingSignal; }

  int exitStatus() const {
    switch (cause) {
      case EndCause::normal: return exitNormal;
      case EndCause::userBreak: return exitUserBreak;
      case EndCause::endingSignal: return 128 + signal;
      case EndCause::fatal:
      case EndCause::startFailure: break;
    }
    return exitFatal;
  }
};

// Everything the run allocates is made inside a guarded step, so that a
// memory shortage anywhere is reported as error 7.
struct Run {
  explicit Run(Host& h) : host(h) {}

  Host& host;
  Ending ending;
  std::optional<TextStorage> texts;
  std::optional<Slots> slots;
  std::optional<Console> console;
};

// What a step does with a failure: the run's work reports it; the report
// itself and the last steps pass it over, as nothing is left that could
// tell it (the exit status still tells).
enum class Failures { reported, passedOver };

void fail(Run& run, const RunTimeError& error);

// Runs one step of the run; an end it meets goes to the ending. True when
// the step ran to its end.
template <class Step>
bool guarded(Run& run, Failures failures, Step&& step) {
  try {
    step();
    return true;
  } catch (const RunEnd& end) {
    run.ending.take(end);
  } catch (const RunTimeError& error) {
    if (failures == Failures::reported) fail(run, error);
  } catch (const std::bad_alloc&) {
    if (failures == Failures::reported) fail(run, RunTimeError(errors::outOfMemory, CodeLocation::of()));
  }
  return false;
}

// The report goes where standard output goes; before the console exists
// that is the host's output.
void report(Run& run, const RunTimeError& error) {
  guarded(run, Failures::passedOver, [&] {
    std::string bytes;
    putFatalReport(error, [&](std::string_view piece) { bytes += piece; });
    if (run.console)
      writeDirect(*run.console, bytes);
    else
      run.host.writeOutput(bytes);
  });
}

// A failure that an ending signal brought about (an interrupted call) is
// not reported: the signal is the cause.
void fail(Run& run, const RunTimeError& error) {
  run.ending.takeSignal(run.host.endingSignal());
  run.ending.take(error.condition() == Condition::startFailure ? EndCause::startFailure : EndCause::fatal);
  if (!run.ending.bySignal()) report(run, error);
}

}  // namespace

std::string prepareRun(const std::vector<std::string>& environment) {
  for (const std::string& entry : environment) {
    if (entry.rfind("NO87=", 0) != 0) continue;
    std::string_view value(entry);
    value.remove_prefix(5);
    while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
    if (value.empty()) return {};
    return std::string(value) + "\r\n";
  }
  return {};
}

int runProgram(Host& host) {
  Run run(host);
  guarded(run, Failures::reported, [&] {
    run.texts.emplace();
    run.slots.emplace(host.files(), *run.texts, host.folderWaitMs());
    if (std::string early = prepareRun(host.environment()); !early.empty()) host.writeOutput(early);
    run.console.emplace(host.openConsole(), *run.texts);
    runEditor(*run.console, *run.slots);
  });

  // The end of the run: every slot closed, so buffered lines reach their
  // files; a failure there is reported and the closing goes on.
  // Each failure gives up its file, so this ends; the bound is a guard only.
  for (int attempt = 0; run.slots && attempt <= 256; ++attempt)
    if (guarded(run, Failures::reported, [&] { closeAllSlots(*run.slots); })) break;

  if (run.console && (run.ending.cause == EndCause::fatal || run.ending.cause == EndCause::userBreak))
    guarded(run, Failures::passedOver, [&] { keyWait(*run.console); });
  guarded(run, Failures::passedOver, [&] {
    host.flush();
    if (run.console && !run.ending.bySignal()) parkCursor(*run.console);
  });
  host.restore();
  // A signal that came while the run was finishing its last work still
  // tells the caller how the run ended.
  run.ending.takeSignal(host.endingSignal());
  return run.ending.exitStatus();
}

}  // namespace npc

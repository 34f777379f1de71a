#include "run/program.hpp"

#include <new>
#include <optional>

#include "console/console.hpp"
#include "editor/editor.hpp"
#include "ports/file_system.hpp"
#include "records/slots.hpp"
#include "base/errors.hpp"
#include "base/text_storage.hpp"

namespace npc {

namespace {

void appendHex4(std::string& out, std::uint16_t value) {
  constexpr char digits[] = "0123456789ABCDEF";
  for (int shift = 12; shift >= 0; shift -= 4) out += digits[(value >> shift) & 0xF];
}

int exitStatus(EndCause cause, int signal) {
  switch (cause) {
    case EndCause::normal: return exitNormal;
    case EndCause::userBreak: return exitUserBreak;
    case EndCause::endingSignal: return 128 + signal;
    case EndCause::fatal:
    case EndCause::startFailure: break;
  }
  return exitFatal;
}

// CallSite a run stands once it has begun to end.
struct Ending {
  EndCause cause = EndCause::normal;
  int signal = 0;

  void take(const RunEnd& end) {
    // An ending signal or a lost output outranks whatever was under way.
    if (cause != EndCause::endingSignal) {
      cause = end.cause;
      signal = end.signal;
    }
  }
};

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

std::string fatalReport(const RunTimeError& error) {
  std::string out = "\r\n";
  out += error.text();
  if (error.hasLocation()) {
    out += " in module TOVRA    at address ";
    appendHex4(out, codeSegment);
    out += ':';
    appendHex4(out, error.place().offset);
  }
  out += "\r\n";
  return out;
}

int runProgram(Host& host) {
  Ending ending;
  // Everything the run allocates is made inside the try below, so that a
  // memory shortage anywhere is reported as error 7.
  std::optional<TextStorage> texts;
  std::optional<Slots> slots;
  std::optional<Console> console;

  // The report goes where standard output goes; before the console exists
  // that is the host's output.
  auto report = [&](const RunTimeError& error) {
    try {
      if (console)
        writeDirect(*console, fatalReport(error));
      else
        host.writeOutput(fatalReport(error));
    } catch (const RunEnd& end) {
      ending.take(end);
    } catch (const std::bad_alloc&) {
      // Not even the report fits: the exit status still tells.
    }
  };
  // A failure that an ending signal brought about (an interrupted call) is
  // not reported: the signal is the cause.
  auto fail = [&](const RunTimeError& error) {
    if (int sig = host.endingSignal(); sig != 0 && ending.cause != EndCause::endingSignal) {
      ending.cause = EndCause::endingSignal;
      ending.signal = sig;
    }
    if (ending.cause != EndCause::endingSignal)
      ending.cause = error.condition() == Condition::startFailure ? EndCause::startFailure : EndCause::fatal;
    if (ending.cause != EndCause::endingSignal) report(error);
  };
  auto outOfMemory = [&] { fail(RunTimeError(7, CodeLocation::of())); };

  try {
    texts.emplace();
    slots.emplace(host.files(), *texts, host.folderWaitMs());
    if (std::string early = prepareRun(host.environment()); !early.empty()) host.writeOutput(early);
    console.emplace(host.openConsole(), *texts);
    runEditor(*console, *slots);
  } catch (const RunEnd& end) {
    ending.take(end);
  } catch (const RunTimeError& error) {
    fail(error);
  } catch (const std::bad_alloc&) {
    outOfMemory();
  }

  // The end of the run: every slot closed, so buffered lines reach their
  // files; a failure there is reported and the closing goes on.
  // Each failure gives up its file, so this ends; the bound is a guard only.
  for (int attempt = 0; slots && attempt <= 256; ++attempt) {
    try {
      closeAllSlots(*slots);
      break;
    } catch (const RunTimeError& error) {
      fail(error);
    } catch (const RunEnd& end) {
      ending.take(end);
    } catch (const std::bad_alloc&) {
      outOfMemory();
    }
  }

  if (console && (ending.cause == EndCause::fatal || ending.cause == EndCause::userBreak)) {
    try {
      keyWait(*console);
    } catch (const RunEnd& end) {
      ending.take(end);
    } catch (const std::bad_alloc&) {
    }
  }
  try {
    host.flush();
    if (console && ending.cause != EndCause::endingSignal) parkCursor(*console);
  } catch (const RunEnd& end) {
    ending.take(end);
  } catch (const std::bad_alloc&) {
  }
  host.restore();
  if (int sig = host.endingSignal(); sig != 0 && ending.cause != EndCause::endingSignal) {
    // It came while the run was finishing its last work: it still tells
    // the caller how the run ended.
    ending.cause = EndCause::endingSignal;
    ending.signal = sig;
  }
  return exitStatus(ending.cause, ending.signal);
}

}  // namespace npc

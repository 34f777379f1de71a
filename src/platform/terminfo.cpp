#include "platform/terminfo.hpp"

#include <term.h>
#include <unistd.h>

// <term.h> names capabilities by macros; these two clash with fields here.
#undef columns
#undef lines

namespace npc {
namespace {

// Padding ($<5>) is a delay for slow serial lines; a pseudo-terminal or a
// console needs none, so it is left out rather than sent through tputs.
std::string withoutPadding(const char* s) {
  std::string out;
  for (const char* p = s; *p; ++p) {
    if (p[0] == '$' && p[1] == '<') {
      const char* close = p + 2;
      while (*close && *close != '>') ++close;
      if (*close == '>') {
        p = close;
        continue;
      }
    }
    out.push_back(*p);
  }
  return out;
}

std::string stringCapability(const char* name) {
  const char* s = tigetstr(name);
  // (char*)-1 is curses's own mark for a capability that is not a string.
  if (s == nullptr || s == reinterpret_cast<const char*>(-1)) return {};  // NOLINT(performance-no-int-to-ptr)
  return withoutPadding(s);
}

}  // namespace

std::optional<TerminalStrings> readTerminfo(const std::string& term) {
  if (term.empty()) return std::nullopt;
  int error = 0;
  // Not the display's fd: setupterm must not look at the window size here.
  if (setupterm(term.c_str(), -1, &error) != 0 || error != 1) return std::nullopt;
  TerminalStrings t;
  t.cup = stringCapability("cup");
  t.csr = stringCapability("csr");
  t.el = stringCapability("el");
  t.civis = stringCapability("civis");
  t.cnorm = stringCapability("cnorm");
  t.cvvis = stringCapability("cvvis");
  t.bel = stringCapability("bel");
  t.smkx = stringCapability("smkx");
  t.rmkx = stringCapability("rmkx");
  t.u7 = stringCapability("u7");
  t.sc = stringCapability("sc");
  t.rc = stringCapability("rc");
  t.dl1 = stringCapability("dl1");
  t.il1 = stringCapability("il1");
  t.cub1 = stringCapability("cub1");
  t.cub = stringCapability("cub");
  t.cuf = stringCapability("cuf");
  t.ich = stringCapability("ich");
  t.ich1 = stringCapability("ich1");
  t.dch = stringCapability("dch");
  t.dch1 = stringCapability("dch1");
  t.smir = stringCapability("smir");
  t.rmir = stringCapability("rmir");
  // Only where the entry says so: rxvt-unicode takes ESC [ 0 SP q for a
  // blinking block, though its user's cursor was steady.
  t.cursorShapes = !stringCapability("Ss").empty();
  const int cols = tigetnum("cols");
  const int lines = tigetnum("lines");
  t.columns = cols > 0 ? cols : 0;
  t.lines = lines > 0 ? lines : 0;
  for (const auto& name : keyCapabilityNames()) {
    std::string bytes = stringCapability(name.c_str());
    if (!bytes.empty()) t.keys.push_back({bytes, *keyOfCapability(name)});
  }
  del_curterm(cur_term);
  cur_term = nullptr;
  return t;
}

TerminalStrings xtermStrings() {
  // Built, not assigned: g++ -O3 warns (-Wrestrict) inside std::string where
  // a short literal is assigned to a member.
  return TerminalStrings{
      .cup = "\x1b[%i%p1%d;%p2%dH",
      .csr = "\x1b[%i%p1%d;%p2%dr",
      .el = "\x1b[K",
      .civis = "\x1b[?25l",
      .cnorm = "\x1b[?12l\x1b[?25h",
      .cvvis = {},
      .bel = "\a",
      .smkx = "\x1b[?1h\x1b=",
      .rmkx = "\x1b[?1l\x1b>",
      .u7 = "\x1b[6n",
      .sc =
          "\x1b"
          "7",
      .rc =
          "\x1b"
          "8",
      .dl1 = "\x1b[M",
      .il1 = "\x1b[L",
      .cub1 = "\b",
      .cub = "\x1b[%p1%dD",
      .cuf = "\x1b[%p1%dC",
      .ich = "\x1b[%p1%d@",
      .ich1 = {},
      .dch = "\x1b[%p1%dP",
      .dch1 = "\x1b[P",
      .smir = "\x1b[4h",
      .rmir = "\x1b[4l",
      .cursorShapes = true,
      .keys = {},
  };
}

std::string formatCapability(const std::string& capability, int first, int second) {
  if (capability.empty()) return {};
  const char* s = tiparm(capability.c_str(), first, second);
  return s ? withoutPadding(s) : std::string{};
}

}  // namespace npc

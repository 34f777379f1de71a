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
  if (s == nullptr || s == reinterpret_cast<const char*>(-1)) return {};
  return withoutPadding(s);
}

bool xtermLike(const std::string& term) {
  for (const char* prefix : {"xterm", "tmux", "screen", "rxvt", "vte", "gnome", "konsole", "alacritty", "kitty",
                             "foot", "wezterm", "st-", "iterm"})
    if (term.rfind(prefix, 0) == 0) return true;
  return term == "st";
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
  // Entries rarely carry Ss, but terminals that call themselves xterm (or
  // tmux, screen, ...) understand DECSCUSR or ignore it.
  t.cursorShapes = !stringCapability("Ss").empty() || xtermLike(term);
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
  TerminalStrings t;
  t.cup = "\x1b[%i%p1%d;%p2%dH";
  t.csr = "\x1b[%i%p1%d;%p2%dr";
  t.el = "\x1b[K";
  t.civis = "\x1b[?25l";
  t.cnorm = "\x1b[?12l\x1b[?25h";
  t.bel = "\a";
  t.smkx = "\x1b[?1h\x1b=";
  t.rmkx = "\x1b[?1l\x1b>";
  t.u7 = "\x1b[6n";
  t.sc = "\x1b" "7";
  t.rc = "\x1b" "8";
  t.dl1 = "\x1b[M";
  t.il1 = "\x1b[L";
  t.cub1 = "\b";
  t.cub = "\x1b[%p1%dD";
  t.cuf = "\x1b[%p1%dC";
  t.ich = "\x1b[%p1%d@";
  t.dch = "\x1b[%p1%dP";
  t.dch1 = "\x1b[P";
  t.smir = "\x1b[4h";
  t.rmir = "\x1b[4l";
  t.cursorShapes = true;
  return t;
}

std::string formatCapability(const std::string& capability, int first, int second) {
  if (capability.empty()) return {};
  const char* s = tiparm(capability.c_str(), first, second);
  return s ? withoutPadding(s) : std::string{};
}

}  // namespace npc

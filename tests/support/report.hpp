// The fatal report at the end of a run's output.
#pragma once

#include <string>
#include <string_view>

namespace npc::testing {

// True when out ends with the fatal report of that error text: CR LF, the
// text, " in module TOVRA    at address ", XXXX:XXXX, CR LF.
bool endsWithReport(const std::string& out, std::string_view text);

}  // namespace npc::testing

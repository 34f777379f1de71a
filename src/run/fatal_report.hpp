// The fatal report, byte for byte: CR LF, the error's text, its place when
// it has one, CR LF. Made without allocating, so that the report of memory
// run out is made here too.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "base/errors.hpp"

namespace npc {

// Hands the report to put (a callable taking a std::string_view) in pieces,
// in order.
template <class Put>
void putFatalReport(std::string_view text, std::optional<CodeLocation> place, Put&& put) {
  put(std::string_view("\r\n"));
  put(text);
  if (place) {
    constexpr char digits[] = "0123456789ABCDEF";
    char address[9];
    auto hex4 = [&](char* out, std::uint16_t value) {
      for (int i = 0; i < 4; ++i) out[i] = digits[(value >> (12 - 4 * i)) & 0xF];
    };
    hex4(address, codeSegment);
    address[4] = ':';
    hex4(address + 5, place->offset);
    put(std::string_view(" in module TOVRA    at address "));
    put(std::string_view(address, sizeof address));
  }
  put(std::string_view("\r\n"));
}

template <class Put>
void putFatalReport(const RunTimeError& error, Put&& put) {
  putFatalReport(error.text(), error.hasLocation() ? std::optional(error.place()) : std::nullopt, put);
}

}  // namespace npc

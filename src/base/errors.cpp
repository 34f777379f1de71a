/*
 * Raises run-time errors with their texts and derives a code offset for each from the source
 * position of the raising call. raiseError hashes its call site into a CodeLocation, and the
 * RunTimeError constructor then looks up the text. A start failure brings its own text and keeps
 * the default place. endRun throws a RunEnd, which is no RunTimeError, so handlers for errors let
 * it pass.
 */
#include "base/errors.hpp"

#include <array>
#include <utility>

namespace npc {

namespace {

// The row for 0 must stay last, because errorText falls back to the final entry. Adding a row
// means raising the size too.
constexpr std::array<std::pair<int, std::string_view>, 25> table{{
    {5, "Illegal function call"},
    {6, "Overflow"},
    {7, "Out of memory"},
    {11, "Division by zero"},
    {13, "Type mismatch"},
    {14, "Out of string space"},
    {24, "Device timeout"},
    {25, "Device fault"},
    {27, "Out of paper"},
    {52, "Bad file name or number"},
    {53, "File not found"},
    {54, "Bad file mode"},
    {55, "File already open"},
    {57, "Device I/O error"},
    {61, "Disk full"},
    {62, "Input past end of file"},
    {64, "Bad file name"},
    {67, "Too many files"},
    {68, "Device unavailable"},
    {70, "Permission denied"},
    {71, "Disk not ready"},
    {72, "Disk-media error"},
    {75, "Path/File access error"},
    {76, "Path not found"},
    {0, "Unprintable error"},
}};

// FNV-1a over the file's base name and the line: stable across builds and
// checkouts, different for every call site in practice.
std::uint16_t offsetOf(const CallSite& where) noexcept {
  std::string_view file = where.file;
  // Only the base name is hashed, so the checkout's directory has no influence.
  if (auto slash = file.find_last_of('/'); slash != std::string_view::npos) file.remove_prefix(slash + 1);
  std::uint32_t h = 2166136261u;
  auto mix = [&h](unsigned char c) { h = (h ^ c) * 16777619u; };
  for (char c : file) mix(static_cast<unsigned char>(c));
  for (std::uint32_t line = where.line; line != 0; line /= 10) mix(static_cast<unsigned char>('0' + line % 10));
  // Folds the high half into the low one, then clears bit 0: 0x1235 becomes 0x1234.
  return static_cast<std::uint16_t>((h ^ (h >> 16)) & 0xFFFE);  // code offsets are even here
}

}  // namespace

CodeLocation CodeLocation::of(CallSite where) noexcept { return CodeLocation{offsetOf(where)}; }

RunTimeError::RunTimeError(int number, CodeLocation place)
    : number_(number), condition_(Condition::numbered), text_(errorText(number)), place_(place) {}

RunTimeError::RunTimeError(Condition condition, std::string text, CodeLocation place)
    : number_(0), condition_(condition), text_(std::move(text)), place_(place) {}

std::string_view errorText(int number) noexcept {
  for (const auto& [n, text] : table)
    if (n == number && n != 0) return text;
  return table.back().second;
}

void raiseError(int number, CallSite where) { throw RunTimeError(number, CodeLocation::of(where)); }

void raiseStartFailure(std::string text) { throw RunTimeError(Condition::startFailure, std::move(text)); }

void endRun() { throw RunEnd{EndCause::normal}; }

}  // namespace npc

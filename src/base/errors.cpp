/*
 * Turns error numbers into texts and raises the exceptions that stop a run. A call site is hashed
 * into a 16-bit offset, which travels in the RunTimeError together with a copy of the table's
 * text. atLocation may later replace that offset with the one of the enclosing operation. An
 * ordinary end travels as a RunEnd instead, a separate type that handlers for RunTimeError let
 * through.
 */
#include "base/errors.hpp"

#include <array>
#include <utility>

namespace npc {

namespace {

// The size must match the rows: a spare element would hold number 0 with an empty text, and
// errorText would then find it for the empty ErrorNumber.
constexpr std::array<std::pair<ErrorNumber, std::string_view>, 24> table{{
    {errors::illegalFunctionCall, "Illegal function call"},
    {errors::overflow, "Overflow"},
    {errors::outOfMemory, "Out of memory"},
    {errors::divisionByZero, "Division by zero"},
    {errors::typeMismatch, "Type mismatch"},
    {errors::outOfStringSpace, "Out of string space"},
    {errors::deviceTimeout, "Device timeout"},
    {errors::deviceFault, "Device fault"},
    {errors::outOfPaper, "Out of paper"},
    {errors::badFileNameOrNumber, "Bad file name or number"},
    {errors::fileNotFound, "File not found"},
    {errors::badFileMode, "Bad file mode"},
    {errors::fileAlreadyOpen, "File already open"},
    {errors::deviceIoError, "Device I/O error"},
    {errors::diskFull, "Disk full"},
    {errors::inputPastEndOfFile, "Input past end of file"},
    {errors::badFileName, "Bad file name"},
    {errors::tooManyFiles, "Too many files"},
    {errors::deviceUnavailable, "Device unavailable"},
    {errors::permissionDenied, "Permission denied"},
    {errors::diskNotReady, "Disk not ready"},
    {errors::diskMediaError, "Disk-media error"},
    {errors::pathFileAccessError, "Path/File access error"},
    {errors::pathNotFound, "Path not found"},
}};
constexpr std::string_view unprintable = "Unprintable error";

// FNV-1a over the file's base name and the line: stable across builds and
// checkouts, different for every call site in practice.
std::uint16_t offsetOf(const CallSite& where) noexcept {
  std::string_view file = where.file;
  if (auto slash = file.find_last_of('/'); slash != std::string_view::npos) file.remove_prefix(slash + 1);
  std::uint32_t h = 2166136261u;
  auto mix = [&h](unsigned char c) { h = (h ^ c) * 16777619u; };
  for (char c : file) mix(static_cast<unsigned char>(c));
  for (std::uint32_t line = where.line; line != 0; line /= 10) mix(static_cast<unsigned char>('0' + line % 10));
  // Folds the upper half into the lower before cutting to 16 bits, so that all of the hash counts;
  // the mask clears bit 0.
  return static_cast<std::uint16_t>((h ^ (h >> 16)) & 0xFFFE);  // code offsets are even here
}

}  // namespace

CodeLocation CodeLocation::of(CallSite where) noexcept { return CodeLocation{offsetOf(where)}; }

RunTimeError::RunTimeError(ErrorNumber number, CodeLocation place)
    : number_(number), condition_(Condition::numbered), text_(errorText(number)), place_(place) {}

// The number stays empty here, so callers must tell these errors apart by condition().
RunTimeError::RunTimeError(Condition condition, std::string text, CodeLocation place)
    : number_(), condition_(condition), text_(std::move(text)), place_(place) {}

std::string_view errorText(ErrorNumber number) noexcept {
  for (const auto& [n, text] : table)
    if (n == number) return text;
  return unprintable;
}

void raiseError(ErrorNumber number, CallSite where) { throw RunTimeError(number, CodeLocation::of(where)); }

// Takes no call site: the place stays at offset 0, and hasLocation() is false for this condition.
void raiseStartFailure(std::string text) { throw RunTimeError(Condition::startFailure, std::move(text)); }

void endRun() { throw RunEnd{EndCause::normal}; }

}  // namespace npc

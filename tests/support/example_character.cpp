/*
 * Builds the scripted answers and the matching file for the example character under a chosen name,
 * and the input of one edit.
 */
#include "support/example_character.hpp"

namespace npc::testing {

std::string characterAnswers(std::string_view name) {
  std::string in = std::string(name) + "\n";
  // Starts at 1, as the name took the place of answer 0.
  for (std::size_t i = 1; i < exampleAnswers.size(); ++i) in += exampleAnswers[i] + "\n";
  return in;
}

std::string characterFile(std::string_view name) {
  // The kept part begins at the closing quote of the example's name, position 4 after "Ann.
  return "\"" + std::string(name) + exampleFile.substr(exampleFile.find("\",\"Hi\""));
}

std::string editInput(std::string_view number, std::string_view choice, std::string_view text) {
  return "n\n2\n" + std::string(number) + "\n" + std::string(choice) + "\n" + std::string(text) + "\nn\n";
}

}  // namespace npc::testing

// The example character of the first run, and the questions of a new
// character, shared by the redirected and the terminal runs.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace npc::testing {

// Ann, greeting Hi, speeches a to e, and eleven traits in the order asked.
inline const std::vector<std::string> exampleAnswers = {"Ann", "Hi",   "a", "b", "c", "d", "e", "500",  "10",
                                                        "0",   "1000", "3", "7", "2", "4", "1", "-100", "5"};
inline const std::string exampleFile =
    "\"Ann\",\"Hi\",\"a\",\"b\",\"c\",\"d\",\"e\",500,10,0\r\n1000,3,7,2,4,1,-100,5\r\n";

// The eighteen prompts of a new character, each with its "? ".
inline const std::vector<std::string> characterPrompts = {
    "Name? ",
    "Hello? ",
    "Speech 1? ",
    "Speech 2? ",
    "Speech 3? ",
    "Speech 4? ",
    "Speech 5? ",
    "Temper (More = Gets anoyed quicker Max  1000, min  0)? ",
    "Fun (More = Funner Max  1000, Min  0)? ",
    "Honesty (More = More Honest Max  1000, Min  0)? ",
    "Ruthlessness (Higher = More Dangerous situations an NPC will put themself in to get his goal Max 1000 Min 0)? ",
    "Romance (More = A more Loving NPC Max 1000,Min 0)? ",
    "Sensitivity (More = More Sensitive Max 1000, Min 0)? ",
    "Emotion (More = The NPC will show more emotion Max 1000, Min 0)? ",
    "Inpulsity (More = Less an NPC stops and thinks about there actions Max 1000, Min 0)? ",
    "Generosity (More = More Generous NPC Max 1000, Min 0)? ",
    "Alignment (Positive = Holy, Negative = Evil Max 100 Min -100)? ",
    "Chaos (More = The NPC likes dealing more damage to things Max 1000 Min 0)? ",
};

// The example's answers and file with another name; the answers end with
// LF each, as a script types them.
std::string characterAnswers(std::string_view name = "Ann");
std::string characterFile(std::string_view name = "Ann");

// An editing run: number, choice, new text, then no more rounds.
std::string editInput(std::string_view number, std::string_view choice, std::string_view text);

}  // namespace npc::testing

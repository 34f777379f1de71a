#include "editor/editor.hpp"

#include <array>
#include <string_view>
#include <vector>

#include "console/console.hpp"
#include "numbers/integer.hpp"
#include "records/name_check.hpp"
#include "records/slots.hpp"
#include "base/errors.hpp"

namespace npc {

namespace {

constexpr std::string_view counterFile = "npcs.txt";

// The seven texts of a character, in the order of the file and the prompts.
struct CharacterTexts {
  std::string name, hello, speech1, speech2, speech3, speech4, speech5;

  std::array<std::string*, 7> all() { return {&name, &hello, &speech1, &speech2, &speech3, &speech4, &speech5}; }
};

struct CharacterRecord {
  CharacterTexts texts;
  float temper = 0, fun = 0, honesty = 0, ruthlessness = 0, romance = 0, sensitivity = 0, emotion = 0, inpulsity = 0,
        generosity = 0, alignment = 0, chaos = 0;
};

// A text with a double quote or a Ctrl-Z would not read back as written, and
// would shift every later field of the record: such answers are refused.
bool storable(std::string_view value) { return readsBack(value); }

constexpr std::array<std::string_view, 7> textPrompts{"Name",     "Hello",    "Speech 1", "Speech 2",
                                                      "Speech 3", "Speech 4", "Speech 5"};

struct EditChoice {
  std::string_view label;
  std::string_view prompt;
};

constexpr std::array<EditChoice, 7> editChoices{{
    {"1)Name: ", "New Name"},
    {"2)Hello Speech: ", "New Hello Speech"},
    {"3)Text 1: ", "New Text 1"},
    {"4)Text 2: ", "New Text 2"},
    {"5)Text 3: ", "New Text 3"},
    {"6)Text 4: ", "New Text 4"},
    {"7)Text 5: ", "New Text 5"},
}};

// A record write starts only while the output is still there: held output
// goes out first, so that output gone ends the run before the write and the
// exit status agrees with the files.
void beforeRecordWrite(Console& console) { sendHeldOutput(console); }

// The file name of a new character's count, settled before the questions,
// so that a count that gives no usable name fails before any answer is
// typed. The count is used up all the same.
std::string newCharacterFileName(Slots& slots, float count) {
  std::string fileName = characterFileName(count);
  // Counts 35 and 67 spell the counter file itself (npcS.txt, npcs.txt):
  // writing the character there would lose the count and, on the next run,
  // character 1.
  atLocation(CodeLocation::of(), [&] {
    if (checkName(fileName).canonical == checkName(counterFile).canonical) raiseError(errors::badFileName);
  });
  // Nor is an older character replaced (npca.txt, the name of count 49,
  // finds npcA.txt, the file of count 17).
  refuseExistingFile(slots, fileName);
  return fileName;
}

CharacterRecord askCharacter(Console& console) {
  CharacterRecord c;
  auto texts = c.texts.all();
  for (std::size_t i = 0; i < texts.size(); ++i) askText(console, textPrompts[i], *texts[i], storable);

  askNumber(console, "Temper (More = Gets anoyed quicker Max  1000, min  0)", c.temper);
  askNumber(console, "Fun (More = Funner Max  1000, Min  0)", c.fun);
  askNumber(console, "Honesty (More = More Honest Max  1000, Min  0)", c.honesty);
  askNumber(console,
            "Ruthlessness (Higher = More Dangerous situations an NPC will put themself in to get his goal Max 1000 "
            "Min 0)",
            c.ruthlessness);
  askNumber(console, "Romance (More = A more Loving NPC Max 1000,Min 0)", c.romance);
  askNumber(console, "Sensitivity (More = More Sensitive Max 1000, Min 0)", c.sensitivity);
  askNumber(console, "Emotion (More = The NPC will show more emotion Max 1000, Min 0)", c.emotion);
  askNumber(console, "Inpulsity (More = Less an NPC stops and thinks about there actions Max 1000, Min 0)",
            c.inpulsity);
  askNumber(console, "Generosity (More = More Generous NPC Max 1000, Min 0)", c.generosity);
  askNumber(console, "Alignment (Positive = Holy, Negative = Evil Max 100 Min -100)", c.alignment);
  askNumber(console, "Chaos (More = The NPC likes dealing more damage to things Max 1000 Min 0)", c.chaos);
  return c;
}

void writeCharacter(Slots& slots, const std::string& fileName, const CharacterRecord& c) {
  openSlot(slots, 1, fileName, FileMode::Output, Existing::refuse);
  const CharacterTexts& t = c.texts;
  writeRecordLine(slots, 1,
                  std::vector<Field>{t.name, t.hello, t.speech1, t.speech2, t.speech3, t.speech4, t.speech5, c.temper,
                                     c.fun, c.honesty});
  writeRecordLine(slots, 1,
                  std::vector<Field>{c.ruthlessness, c.romance, c.sensitivity, c.emotion, c.inpulsity, c.generosity,
                                     c.alignment, c.chaos});
  closeSlot(slots, 1);
}

// The counter, open for reading since before the menu, is advanced first;
// then the questions, then the character's file.
[[noreturn]] void newCharacter(Console& console, Slots& slots) {
  beforeRecordWrite(console);
  const float count = advanceCounter(slots, 1, counterFile);
  const std::string fileName = newCharacterFileName(slots, count);
  const CharacterRecord c = askCharacter(console);
  beforeRecordWrite(console);
  writeCharacter(slots, fileName, c);
  endRun();
}

// Rounds of editing, one after the other, for as long as the answer is "y".
[[noreturn]] void editCharacters(Console& console, Slots& slots) {
  float number = 0;
  CharacterTexts texts;
  float choice = 0;
  std::string more;
  for (;;) {
    askNumber(console, "NPC's Number", number);
    std::string fileName = characterFileName(number);
    openSlot(slots, 1, fileName, FileMode::Input);
    beginRead(slots, 1);
    for (std::string* text : texts.all()) readText(slots, *text);
    endRead(slots);
    closeSlot(slots, 1);

    auto fields = texts.all();
    for (std::size_t i = 0; i < editChoices.size(); ++i) {
      showText(console, editChoices[i].label);
      showLine(console, *fields[i]);
    }
    showLine(console, "8)Main Menu");
    askNumber(console, "Which do you want to edit", choice);

    // The same number gives the same name again.
    beforeRecordWrite(console);
    openSlot(slots, 1, fileName, FileMode::Append);
    for (std::size_t i = 0; i < editChoices.size(); ++i) {
      if (choice != static_cast<float>(i + 1)) continue;
      askText(console, editChoices[i].prompt, *fields[i], storable);
      beforeRecordWrite(console);
      writeRecordLine(slots, 1, std::vector<Field>{*fields[i]});
    }
    if (choice == 8.0f) endRun();
    closeSlot(slots, 1);

    askText(console, "Edit More y/n", more);
    if (more != "y") endRun();
  }
}

}  // namespace

std::string characterFileName(float number, CallSite where) {
  return atLocation(CodeLocation::of(where), [&] {
    // The sum is formed in double precision, as the wide arithmetic unit forms it.
    int code = toInt16(static_cast<double>(number) + 48.0);
    if (code < 0 || code > 255) raiseError(errors::illegalFunctionCall);
    std::string name = "npc";
    name += static_cast<char>(code);
    name += ".txt";
    return name;
  });
}

void runEditor(Console& console, Slots& slots) {
  std::string first;
  askText(console, "Is this your first time using this editor y/n", first);
  if (first == "y") {
    beforeRecordWrite(console);
    openSlot(slots, 1, counterFile, FileMode::Append);
    writeRecordLine(slots, 1, std::vector<Field>{0.0f});
    closeSlot(slots, 1);
  }
  openSlot(slots, 1, counterFile, FileMode::Input);
  showLine(console, "1)New Character");
  showLine(console, "2)Edit Character");
  float choice = 0;
  askNumber(console, "What do you wish to do", choice);
  if (choice == 2.0f) {
    closeSlot(slots, 1);
    editCharacters(console, slots);
  }
  newCharacter(console, slots);
}

}  // namespace npc

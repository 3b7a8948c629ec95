/*
 * Builds the two questions the data layer asks while opening a table, each with its id, a text
 * naming the table, two buttons mapped to the values given back, and the second answer taken when
 * nobody is there to answer.
 */
#include "data/questions.h"

#include <string>

#include "console/text.h"

namespace data {

shell::Question CreateMissingTableQuestion(std::string_view full_name) {
  return {.id = "utworzyc",
          .text = console::Text("Stworzyć brakujący zbiór ") + std::string(full_name),
          .buttons = {"Tak", "Nie"},
          .values = {"tak", "nie"},
          .unattended = 2};
}

shell::Question UpgradeStructureQuestion(std::string_view full_name) {
  return {.id = "aktualizacja",
          .text = console::Text("Nieaktualna struktura zbioru ") + std::string(full_name),
          .buttons = {"Aktualizacja", "Rezygnacja"},
          .values = {"tak", "nie"},
          .unattended = 2};
}

const std::vector<shell::Question>& AnswerableQuestions() {
  // Made on the first call and kept for the life of the process.
  static const std::vector<shell::Question> all = {CreateMissingTableQuestion("..."),
                                                   UpgradeStructureQuestion("...")};
  return all;
}

}  // namespace data

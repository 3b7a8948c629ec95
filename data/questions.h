// The questions the data layer puts to the operator while a check or repair
// opens its tables, by the ids a batch run answers them by.  The retries of
// a wait are not among the answerable ones: a batch run bounds its waits by
// its own option, and an answer "try again" without a wait would spin.
#pragma once

#include <string_view>
#include <vector>

#include "session/operator_io.h"

namespace data {

// "Stworzyć brakujący zbiór ..."; unattended: no.
shell::Question CreateMissingTableQuestion(std::string_view full_name);
// "Nieaktualna struktura zbioru ..."; unattended: no (the table is rebuilt
// only when asked to).
shell::Question UpgradeStructureQuestion(std::string_view full_name);

// Both, with a general text, for the batch runner's options and help.
const std::vector<shell::Question>& AnswerableQuestions();

}  // namespace data

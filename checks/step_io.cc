#include "checks/step_io.h"

namespace checks {

std::vector<shell::Question> StepIo::Prefixed(const std::vector<shell::Question>& questions,
                                              const std::string& prefix) {
  std::vector<shell::Question> out = questions;
  for (shell::Question& q : out) q.id = prefix + q.id;
  return out;
}

shell::Question StepIo::Renamed(const shell::Question& question) const {
  shell::Question q = question;
  q.id = prefix_ + q.id;
  return q;
}

int StepIo::Ask(const shell::Question& question) { return io_.Ask(Renamed(question)); }

bool StepIo::Options(const std::vector<const shell::Question*>& questions,
                     const std::function<void(size_t, int)>& take, const std::function<bool()>& menu) {
  std::vector<shell::Question> renamed;
  renamed.reserve(questions.size());
  for (const shell::Question* q : questions) renamed.push_back(Renamed(*q));
  std::vector<const shell::Question*> pointers;
  for (const shell::Question& q : renamed) pointers.push_back(&q);
  return io_.Options(pointers, take, menu);
}

}  // namespace checks

// The registry of document numbers and the document headers on a scratch
// data set, for the tests of numbering.
#pragma once

#include <string>
#include <vector>

#include "data/data_testing.h"
#include "data/open.h"
#include "session/session.h"

namespace maintenance::testing {

using data::testing::C;
using data::testing::Record;

inline const data::testing::Fields& RegistryKeys() {
  static const data::testing::Fields keys = {{"WYR", 'C', 1, 0},     {"MAGAZYN", 'C', 3, 0}, {"RODZDOK", 'C', 2, 0},
                                             {"PRZYROZ", 'C', 1, 0}, {"WSK", 'C', 1, 0},     {"NUMER", 'C', 10, 0}};
  return keys;
}

inline const data::testing::Fields& HeaderKeys() {
  static const data::testing::Fields keys = {{"WYR", 'C', 1, 0},     {"MAGAZYN", 'C', 3, 0}, {"RODZDOK", 'C', 2, 0},
                                             {"PRZYROZ", 'C', 1, 0}, {"NRDOK", 'C', 10, 0},  {"WYR1", 'C', 1, 0},
                                             {"MAG1", 'C', 3, 0},    {"OPIS", 'C', 30, 0}};
  return keys;
}

inline Record Series(std::string type, std::string direction, std::string number, std::string flag = "N") {
  return {{"WYR", C("M")},
          {"MAGAZYN", C("  1")},
          {"RODZDOK", C(std::move(type))},
          {"PRZYROZ", C(std::move(direction))},
          {"WSK", C(std::move(flag))},
          {"NUMER", C(std::move(number))}};
}

inline Record Header(std::string type, std::string direction, std::string number) {
  return {{"WYR", C("M")},
          {"MAGAZYN", C("  1")},
          {"RODZDOK", C(std::move(type))},
          {"PRZYROZ", C(std::move(direction))},
          {"NRDOK", C(std::move(number))}};
}

// The registry, the pending and the posted headers of the data set.
inline void MakeNumbering(data::testing::DataFixture& f, const std::vector<Record>& registry,
                          const std::vector<Record>& pending = {}, const std::vector<Record>& posted = {}) {
  data::testing::MakeCurrent(f, 80, RegistryKeys(), registry);
  data::testing::MakeCurrent(f, 78, HeaderKeys(), pending);
  data::testing::MakeCurrent(f, 76, HeaderKeys(), posted);
  // With their indexes, as document entry finds them.
  for (int id : {80, 78, 76}) {
    EXPECT_TRUE(data::VELTOPEN(f.session(), id, {}, "E")) << id;
    data::VELTCLOSE(f.session(), id);
  }
}

// The caller's document: warehouse 1 of kind "M", its type and direction.
inline void Document(shell::Session& s, std::string type, std::string direction) {
  s.vars().Public("R_WYR", C("M"));
  s.vars().Public("R_MAGAZYN", C("  1"));
  s.vars().Public("TYP_DOK", C(std::move(type)));
  s.vars().Public("R_PRZYROZ", C(std::move(direction)));
}

inline std::string Trimmed(std::string s) {
  s.erase(s.find_last_not_of(' ') + 1);
  return s;
}

// The registry's records as "key|number", in natural order.
inline std::vector<std::string> RegistryRows(data::testing::DataFixture& f) {
  auto t = data::testing::Inspect(f.File("05_DO1", "DOKNR.DBF"));
  std::vector<std::string> rows;
  for (uint32_t r = 1; t && r <= t->RecCount(); ++r) {
    EXPECT_TRUE(t->GoTo(r).ok());
    rows.push_back(t->Get("WYR").str() + t->Get("MAGAZYN").str() + t->Get("RODZDOK").str() + t->Get("PRZYROZ").str() +
                   t->Get("WSK").str() + "|" + Trimmed(t->Get("NUMER").str()));
  }
  return rows;
}

}  // namespace maintenance::testing

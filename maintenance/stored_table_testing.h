// A table of a data directory read whole, record images and all, for
// tests that compute what a function should leave from the files
// themselves.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "xbase/table.h"

namespace maintenance::testing {

struct Stored {
  explicit Stored(const std::string& path) {
    auto t = xb::Table::Open(path, {.mode = xb::ShareMode::kShared, .read_only = true});
    EXPECT_TRUE(t.ok()) << path;
    if (!t.ok()) return;
    fields = (*t)->fields();
    for (uint32_t r = 1; r <= (*t)->RecCount(); ++r) {
      EXPECT_TRUE((*t)->GoTo(r).ok());
      records.emplace_back((*t)->RawRecord());
    }
  }
  const xb::FieldDef& Def(const std::string& name) const {
    for (const xb::FieldDef& f : fields) {
      if (f.name == name) return f;
    }
    ADD_FAILURE() << "no field " << name;
    return fields.front();
  }
  std::string Raw(size_t r, const std::string& name) const {
    const xb::FieldDef& f = Def(name);
    return records[r].substr(f.offset, f.len);
  }
  std::string Text(size_t r, const std::string& name) const {
    std::string s = Raw(r, name);
    while (!s.empty() && s.back() == ' ') s.pop_back();
    while (!s.empty() && s.front() == ' ') s.erase(0, 1);
    return s;
  }
  double Number(size_t r, const std::string& name) const {
    const std::string s = Text(r, name);
    return s.empty() ? 0 : std::stod(s);
  }
  // A date as DTOS, "" for an empty one.
  std::string Date(size_t r, const std::string& name) const { return Text(r, name); }
  void Set(size_t r, const std::string& name, std::string bytes) {
    const xb::FieldDef& f = Def(name);
    bytes.resize(f.len, ' ');
    records[r].replace(f.offset, f.len, bytes);
  }
  void SetNumber(size_t r, const std::string& name, double v) {
    const xb::FieldDef& f = Def(name);
    char b[400];  // any double in %f
    std::snprintf(b, sizeof b, "%*.*f", static_cast<int>(f.len), static_cast<int>(f.dec), v);
    Set(r, name, b);
  }
  bool Deleted(size_t r) const { return records[r][0] == '*'; }

  std::vector<xb::FieldDef> fields;
  std::vector<std::string> records;
};

}  // namespace maintenance::testing

// Building blocks of the dictionary's value rules.
//
// A rule that derives a field from the other fields of the record, or sets
// a constant, fills a field the file did not have; a field that is only
// widened keeps the content it had, which the rebuild has already carried
// over.  A rule that rewrites the field's own old content (a wider item
// number, a longer price code) applies when the field is widened; an added
// field has no old content and stays blank.
#pragma once

#include <string>
#include <string_view>

#include "data/dictionary.h"
#include "xbase/value.h"

namespace data::rules {

// The text of a character field of the record; "" for anything else.
inline std::string Text(const RuleRecord& r, std::string_view field) {
  const xb::Value v = r.Get(field);
  return v.is_char() ? v.str() : std::string();
}

inline bool Added(const RuleRecord& r, std::string_view field) { return !r.Had(field); }

template <int N>
xb::Value Number(const RuleRecord& r, std::string_view field) {
  return Added(r, field) ? xb::Value::Num(N) : xb::Value();
}

inline xb::Value True(const RuleRecord& r, std::string_view field) {
  return Added(r, field) ? xb::Value::Logical(true) : xb::Value();
}

// An added field gets `text`.
inline xb::Value TextFor(const RuleRecord& r, std::string_view field, std::string text) {
  return Added(r, field) ? xb::Value::Char(std::move(text)) : xb::Value();
}

}  // namespace data::rules

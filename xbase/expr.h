// The dBASE expression language of key expressions, FOR conditions and the
// module's own expressions, compiled once and evaluated per record.
//
// Names are bound at compile time through a Binder: `FIELD->X` and bare `X`
// ask the binder with an empty alias ("FIELD" is folded to empty), `KM->X`
// with alias "KM".  Functions are found in one process-wide registry, which
// the host extends by name (RegisterFunction).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "xbase/status.h"
#include "xbase/value.h"

namespace xb {

// Engine settings that change what expressions and navigation do.
struct Settings {
  bool deleted_hidden = true;  // SET DELETED ON: deleted records are invisible
  bool exact = false;          // SET EXACT OFF: "abc" = "ab" is true
  bool century = false;        // four-digit years in DTOC/CTOD
  int epoch = 1930;            // two-digit years 30..99 are 1930..1999
  bool collate_pl852 = true;   // character keys and comparisons in PL852 order
};
Settings& GetSettings();

// A name the binder resolved.  Get() reads the current value (for a field:
// from the table's current record).
class NameRef {
 public:
  virtual ~NameRef() = default;
  virtual Value Get() const = 0;
  // For a character field: the table's record buffer (a pointer that stays
  // valid while the table is open), the field's offset and width.  Lets key
  // building copy bytes instead of evaluating.
  virtual bool Slice(const char* const** base, uint32_t* offset, uint32_t* len) const {
    (void)base; (void)offset; (void)len;
    return false;
  }
};

class Binder {
 public:
  virtual ~Binder() = default;
  // alias is upper case, empty for bare names and FIELD->; name upper case.
  // nullptr when unknown (compilation then fails with "unknown name").
  virtual std::unique_ptr<NameRef> Resolve(std::string_view alias, std::string_view name) = 0;
};

// Host functions: receive evaluated arguments, produce a value or an error.
using HostFunction = std::function<Status(std::span<const Value> args, Value* out)>;
void RegisterFunction(std::string_view name, int min_args, int max_args, HostFunction fn);

class Expr {
 public:
  Expr();
  ~Expr();
  Expr(Expr&&) noexcept;
  Expr& operator=(Expr&&) noexcept;

  // Syntax errors and unknown names/functions fail here, with the text and
  // the position in the description.
  static Result<Expr> Compile(std::string_view text, Binder* binder);

  // Type errors fail at evaluation (gen code kArg or kDataType); a division
  // by zero yields 0.
  Status Eval(Value* out) const;
  // Convenience for conditions: a non-logical result is an error.
  Status EvalBool(bool* out) const;

  const std::string& text() const;
  bool valid() const;

  // A character slice of a record buffer, see NameRef::Slice.
  struct Slice {
    const char* const* base;
    uint32_t offset;
    uint32_t len;
  };
  // True when the expression is nothing but a concatenation (+) of character
  // fields; `out` then lists them in order.
  bool AsSlices(std::vector<Slice>* out) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace xb

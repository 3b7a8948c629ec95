// Per-record costs of expressions, number text and keys: what an index
// build or a FOR scan pays for every record of a large table.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "xbase/expr.h"
#include "xbase/keys.h"
#include "xbase/numfmt.h"

namespace {

// A record of eight fields read the way a table reads them: numbers parsed
// from their field text, text copied out of the record buffer.
class RecordBinder : public xb::Binder {
 public:
  // Builds one record buffer from the Adds. base_ is taken only after the last Add, because
  // appending to record_ can move its storage. Each field is padded to its length, so NAZWA takes
  // bytes 0–39 and the seven numbers follow at 40, 52, 64 and so on, 12 bytes each.
  RecordBinder() {
    Add("NAZWA", 'C', 40, 0, "\xa5ka zielona z dodatkiem");
    const char* nums[] = {"STANAKT", "REZFA", "REZUM", "REZWZ", "REZIN", "REZPZ", "REZFD"};
    const double vals[] = {120.5, 10, 2.25, 30, 4, 0.5, 1};
    for (int i = 0; i < 7; ++i) Add(nums[i], 'N', 12, 3, xb::Str(vals[i], 12, 3));
    base_ = record_.data();
  }
  // Only unaliased names are resolved, by exact match against the field names. Any other name
  // yields nullptr.
  std::unique_ptr<xb::NameRef> Resolve(std::string_view alias, std::string_view name) override {
    if (!alias.empty()) return nullptr;
    for (const auto& f : fields_)
      if (f.name == name) return std::make_unique<FieldRef>(this, &f);
    return nullptr;
  }

 private:
  struct Field {
    std::string name;
    char type;
    uint32_t offset, len;
    int dec;
  };
  class FieldRef : public xb::NameRef {
   public:
    FieldRef(RecordBinder* r, const Field* f) : r_(r), f_(f) {}
    // Numeric fields are parsed from their text on every call, so each evaluation pays the same
    // parse a table read does.
    xb::Value Get() const override {
      std::string_view bytes(r_->base_ + f_->offset, f_->len);
      if (f_->type == 'N') return xb::Value::Num(xb::ParseNumber(bytes), static_cast<int>(f_->len), f_->dec);
      return xb::Value::Char(std::string(bytes));
    }
    // Only character fields give a slice: the address of base_ plus the offset and length, so the
    // bytes can be read in place through whatever base_ points to. Numeric fields return false.
    bool Slice(const char* const** base, uint32_t* offset, uint32_t* len) const override {
      if (f_->type != 'C') return false;
      *base = &r_->base_;
      *offset = f_->offset;
      *len = f_->len;
      return true;
    }

   private:
    RecordBinder* r_;
    const Field* f_;
  };
  void Add(const char* name, char type, uint32_t len, int dec, std::string text) {
    text.resize(len, ' ');
    // The offset is the record's length before this field is appended.
    fields_.push_back({name, type, static_cast<uint32_t>(record_.size()), len, dec});
    record_ += text;
  }
  std::vector<Field> fields_;
  std::string record_;
  const char* base_ = nullptr;
};

// The expression is compiled once, outside the loop, so only Eval is timed. A failed compile skips
// the benchmark.
void EvalExpr(benchmark::State& state, const char* text) {
  RecordBinder binder;
  auto e = xb::Expr::Compile(text, &binder);
  if (!e.ok()) {
    state.SkipWithError(e.status().ToString().c_str());
    return;
  }
  xb::Value v;
  for (auto _ : state) {
    xb::Status st = e->Eval(&v);
    benchmark::DoNotOptimize(st);
    benchmark::DoNotOptimize(v);
  }
}

void BM_Km3ForCondition(benchmark::State& state) {
  // With the binder's values this is 120.5 - 10 - 2.25 - 30 - 4 + 0.5 + 1 = 75.75, so the
  // condition is true on every evaluation.
  EvalExpr(state,
           "(FIELD->STANAKT-FIELD->REZFA-FIELD->REZUM-FIELD->REZWZ-FIELD->REZIN+FIELD->REZPZ+FIELD->REZFD)>0");
}
BENCHMARK(BM_Km3ForCondition);

void BM_UpperNazwa(benchmark::State& state) { EvalExpr(state, "UPPER(FIELD->NAZWA)"); }
BENCHMARK(BM_UpperNazwa);

// Typical field values: decided on the fast path.
void BM_FormatNumber(benchmark::State& state) {
  // The six values are taken in turn by i modulo 6.
  const double vals[] = {123.45, -0.5, 99999.99, 42, -7.12, 0};
  char out[12];
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(xb::FormatNumber(vals[i++ % 6], 12, 2, out));
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_FormatNumber);

// Values sitting on a rounding half: decided on the decimal text.
void BM_FormatNumberHalfway(benchmark::State& state) {
  const double vals[] = {1.005, -7.125, 2.675, 8.995};
  char out[12];
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(xb::FormatNumber(vals[i++ % 4], 12, 2, out));
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_FormatNumberHalfway);

void BM_ParseNumber(benchmark::State& state) {
  // Each text is read as exactly 12 bytes. The blank text and the one with a letter time the empty
  // and malformed cases beside the ordinary numbers.
  const char* texts[] = {"      123.45", "       -0.50", "    99999.99", "            ", "12a4        "};
  size_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(xb::ParseNumber(std::string_view(texts[i++ % 5], 12)));
}
BENCHMARK(BM_ParseNumber);

void BM_MakeNumericKey(benchmark::State& state) {
  const xb::KeyFormat f{'N', 10, 2};
  std::string key;
  xb::Value v = xb::Value::Num(-123.4, 10, 2);
  for (auto _ : state) {
    // The same value and format are keyed each time, and key is reused across iterations.
    xb::Status st = xb::MakeKey(v, f, &key);
    benchmark::DoNotOptimize(st);
    benchmark::DoNotOptimize(key);
  }
}
BENCHMARK(BM_MakeNumericKey);

}  // namespace

BENCHMARK_MAIN();

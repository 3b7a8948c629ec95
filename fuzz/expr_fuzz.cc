// Expression text from anywhere (a key expression read from an index header,
// a FOR condition typed by a user): compiling and evaluating it must give a
// value or a Status, and a value must either make a key or be refused.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "xbase/expr.h"
#include "xbase/keys.h"

namespace {

class FixedRef : public xb::NameRef {
 public:
  explicit FixedRef(xb::Value v) : v_(std::move(v)) {}
  xb::Value Get() const override { return v_; }

 private:
  xb::Value v_;
};

// The fields of a small stock table, with values that hit the awkward
// cases: Polish letters, a negative number, an empty date.
class StockBinder : public xb::Binder {
 public:
  std::unique_ptr<xb::NameRef> Resolve(std::string_view alias, std::string_view name) override {
    if (!alias.empty() && alias != "MG") return nullptr;
    if (name == "KOD") return std::make_unique<FixedRef>(xb::Value::Char("A\xA5\x88-01    "));
    if (name == "NAZWA") return std::make_unique<FixedRef>(xb::Value::Char("\x97ruba M6 ocynk       "));
    if (name == "ILOSC") return std::make_unique<FixedRef>(xb::Value::Num(-12.5, 10, 2));
    if (name == "CENA") return std::make_unique<FixedRef>(xb::Value::Num(1234567.891, 12, 3));
    if (name == "DATA") return std::make_unique<FixedRef>(xb::Value::Date(2460385));
    if (name == "DATAZ") return std::make_unique<FixedRef>(xb::Value::Date(0));
    if (name == "AKTYWNY") return std::make_unique<FixedRef>(xb::Value::Logical(true));
    if (name == "OPIS") return std::make_unique<FixedRef>(xb::Value::Memo("pierwsza\r\ndruga"));
    return nullptr;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;  // longer than any expression a header can hold
  StockBinder binder;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto expr = xb::Expr::Compile(text, &binder);
  if (!expr.ok()) return 0;
  xb::Value v;
  if (expr->Eval(&v).ok()) {
    auto fmt = xb::KeyFormatOf(v);
    if (fmt.ok()) {
      std::string key;
      (void)xb::MakeKey(v, *fmt, &key);
      (void)xb::MakeSeekKey(v, *fmt, &key);
    }
  }
  bool b = false;
  (void)expr->EvalBool(&b);
  return 0;
}

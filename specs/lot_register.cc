#include "specs/lot_register.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "console/text.h"
#include "data/open.h"
#include "data/table_ids.h"
#include "data/warehouse_list.h"
#include "data/work_areas.h"
#include "reports/output.h"
#include "reports/wydruk.h"
#include "session/session.h"
#include "shell/alert.h"
#include "shell/form.h"
#include "shell/frame.h"
#include "shell/picture.h"
#include "specs/card_spec_lines.h"
#include "specs/lot_keys.h"
#include "util/numeric.h"
#include "util/register_window.h"
#include "xbase/dates.h"
#include "xbase/expr.h"
#include "xbase/table.h"

namespace specs {

namespace lot_register {

using console::Text;
using xb::Value;
using Args = std::vector<Value>;
using data::ids::kJorg;
using data::ids::kKc;
using data::ids::kKmp;

constexpr const char* kCode = "KMPX";
constexpr int kTitleRow = 4, kTitleCol = 25;
constexpr int kHeaderRow = 5;
constexpr int kListTop = 6, kListLeft = 1, kListBottom = 22, kListRight = 78;
constexpr const char* kQuantityPicture = "999999,999.9999";
constexpr const char* kPricePicture = "999,999,999.99";
constexpr int kWarehouseWidth = 3, kDateWidth = 8, kPositionWidth = 3, kQuantityWidth = 15, kPriceWidth = 14;

// The form's values: memory variables of AKTUKMP, so the role functions
// reach them by name.
constexpr const char* kVarWarehouse = "KMPX_MAG";
constexpr const char* kVarItem = "KMPX_SWW";
constexpr const char* kVarDate = "KMPX_DATA";
constexpr const char* kVarPosition = "KMPX_POZ";
constexpr const char* kVarQuantity = "KMPX_IL";
constexpr const char* kVarPrice = "KMPX_CENA";

xb::Table* Lots(shell::Session& s) { return data::Areas(s).table(kKmp); }

int FieldWidth(xb::Table* t, std::string_view name, int fallback) {
  const int i = t ? t->FieldIndex(name) : -1;
  return i < 0 ? fallback : t->fields()[static_cast<size_t>(i)].len;
}

// The item column is as wide as the product cards' index; the lots' own
// field may differ, so a value is cut or padded to it.
int ItemWidth(shell::Session& s) {
  return FieldWidth(data::Areas(s).table(kKc), "SWW", FieldWidth(Lots(s), "SWW", 10));
}
int LotItemWidth(shell::Session& s) { return FieldWidth(Lots(s), "SWW", ItemWidth(s)); }

std::string Field(xb::Table& t, std::string_view name) {
  const int i = t.FieldIndex(name);
  return i < 0 ? std::string() : std::string(t.FieldBytes(i));
}

double Number(xb::Table& t, std::string_view name) {
  const Value v = t.FieldIndex(name) < 0 ? Value() : t.Get(name);
  return v.is_num() ? v.num() : 0;
}

std::string RightTrimmed(std::string_view text) {
  std::string s(text);
  s.erase(s.find_last_not_of(' ') + 1);
  return s;
}

std::string Fit(std::string_view text, int width) {
  std::string s(text);
  s.resize(static_cast<size_t>(std::max(width, 0)), ' ');
  return s;
}

// The columns of the list, the form and the printout, from the list's
// first column: warehouse, item, date, position, quantity, price, one blank
// between them.
struct Columns {
  int item, date, position, quantity, price, width;
};
Columns ColumnsOf(int item_width) {
  Columns c{};
  c.item = kWarehouseWidth + 1;
  c.date = c.item + item_width + 1;
  c.position = c.date + kDateWidth + 1;
  c.quantity = c.position + kPositionWidth + 1;
  c.price = c.quantity + kQuantityWidth + 1;
  c.width = c.price + kPriceWidth;
  return c;
}

std::string Heading(int item_width) {
  return Fit("Mg.", kWarehouseWidth) + " " + Fit("Indeks", item_width) + " " + Fit("Data", kDateWidth) + " " +
         Fit("Poz", kPositionWidth) + " " + shell::PadLeft(Text("Ilość"), kQuantityWidth) + " " +
         shell::PadLeft("Cena", kPriceWidth);
}

// The current lot as the list and the printout show it.
std::string LotLine(shell::Session& s, xb::Table& kmp) {
  const int item_width = ItemWidth(s);
  const std::string nrkol = Fit(Field(kmp, "NRKOL"), 6);
  return Fit(Field(kmp, "MAGAZYN"), kWarehouseWidth) + " " + Fit(Field(kmp, "SWW"), item_width) + " " +
         xb::Dtoc(RKOD_D(nrkol.substr(0, 3)), xb::GetSettings()) + " " + nrkol.substr(3, 3) + " " +
         shell::Transform(Value::Num(Number(kmp, "STANAKT")), kQuantityPicture) + " " +
         shell::Transform(Value::Num(Number(kmp, "CENAZA")), kPricePicture);
}

void DS_KMPX(shell::Session& s, int row) {
  xb::Table* kmp = Lots(s);
  if (!kmp || kmp->Eof()) return;
  reports::WINDEVPOS(s, row, kListLeft);
  reports::WINDEVOUT(s, LotLine(s, *kmp));
}

// The register's frame: the box, its title and the column heading.
void DrawRegister(shell::Session& s) {
  console::Screen& scr = s.screen();
  const console::Attr a = s.Std(shell::C_S);
  scr.Clear(3, 0, 24, scr.last_col(), a);
  scr.Box(3, 0, 23, 79, console::kFrameSingle, a);
  scr.Write(kTitleRow, kTitleCol, " S p e c y f i k a c j a  d o s t a w ", a);
  scr.Write(kHeaderRow, kListLeft, Heading(ItemWidth(s)), a);
}

// The position of an order key: the number in its characters 4 to 6.
int PositionOf(std::string_view nrkol) {
  if (nrkol.size() < 4) return 0;
  const std::string digits(nrkol.substr(3, 3));
  return std::atoi(digits.c_str());
}

void US_KMPX(shell::Session& s, std::string_view mode) {
  xb::Table* kmp = Lots(s);
  shell::Variables& v = s.vars();
  if (mode == "A" && kmp && !kmp->Eof()) {
    const std::string nrkol = Fit(Field(*kmp, "NRKOL"), 6);
    v.Set(kVarWarehouse, Value::Char(Fit(Field(*kmp, "MAGAZYN"), kWarehouseWidth)));
    v.Set(kVarItem, Value::Char(Field(*kmp, "SWW")));
    v.Set(kVarDate, Value::Date(RKOD_D(nrkol.substr(0, 3))));
    v.Set(kVarPosition, Value::Num(PositionOf(nrkol), 3, 0));
    v.Set(kVarQuantity, Value::Num(Number(*kmp, "STANAKT")));
    v.Set(kVarPrice, Value::Num(Number(*kmp, "CENAZA")));
    return;
  }
  v.Set(kVarWarehouse, Value::Char(std::string(kWarehouseWidth, ' ')));
  v.Set(kVarItem, Value::Char(std::string(static_cast<size_t>(LotItemWidth(s)), ' ')));
  v.Set(kVarDate, Value::Date(xb::Today()));
  v.Set(kVarPosition, Value::Num(1, 3, 0));
  v.Set(kVarQuantity, Value::Num(0));
  v.Set(kVarPrice, Value::Num(0));
}

// The pick list of the warehouse field: the warehouses of JORG, by name.
std::optional<Value> PickWarehouse(shell::Session& s) {
  xb::Table* jorg = data::Areas(s).table(kJorg);
  if (!jorg) return std::nullopt;
  std::vector<std::string> entries, codes;
  for (const data::Warehouse& w : data::WarehousesOf(*jorg)) {
    codes.push_back(Fit(w.code, kWarehouseWidth));
    entries.push_back(Fit(w.name, 40) + " " + codes.back());
  }
  if (entries.empty()) return std::nullopt;
  const int chosen =
      shell::MYALERT(s, Text("Podpowiedź dla pola Nazwa;") + Fit("Nazwa", 41) + "Mag", entries, shell::PickList{});
  if (chosen < 1) return std::nullopt;
  return Value::Char(codes[static_cast<size_t>(chosen - 1)]);
}

// The pick list of the item field: the product cards, from the first one
// at or after what the field holds.
std::optional<Value> PickItem(shell::Session& s, const std::string& typed) {
  xb::Table* kc = data::Areas(s).table(kKc);
  if (!kc) return std::nullopt;
  const int sww = kc->FieldIndex("SWW"), name = kc->FieldIndex("NAZWA");
  if (sww < 0) return std::nullopt;
  const std::string wanted = RightTrimmed(typed);
  std::vector<std::string> entries, items;
  shell::PickList pick;
  bool placed = false;
  const uint32_t at = kc->RecNo();
  for (xb::Status st = kc->GoTop(); st.ok() && !kc->Eof(); st = kc->Skip(1)) {
    items.emplace_back(kc->FieldBytes(sww));
    entries.push_back(items.back() + " " + (name < 0 ? std::string() : std::string(kc->FieldBytes(name))));
    if (!wanted.empty() && !placed && items.back() >= wanted) {
      pick.current = static_cast<int>(items.size());
      placed = true;
    }
  }
  (void)kc->GoTo(at);
  if (entries.empty()) return std::nullopt;
  const int chosen = shell::MYALERT(
      s, Text("Podpowiedź dla pola indeks;") + Fit("Sww", ItemWidth(s) + 1) + "Nazwa", entries, pick);
  if (chosen < 1) return std::nullopt;
  return Value::Char(Fit(items[static_cast<size_t>(chosen - 1)], LotItemWidth(s)));
}

// The one-line form on the lot's row; its last key tells the window
// whether it was left with Esc.  A lot being changed keeps its warehouse,
// item and order key: only the quantity and the price are offered.
void GT_KMPX(shell::Session& s, int row, std::string_view mode) {
  const Columns c = ColumnsOf(ItemWidth(s));
  const int col = kListLeft;
  std::vector<shell::Field> fields;
  if (mode != "A") {
    shell::GetExtras warehouse;
    warehouse.value_list = [](shell::Session& session, shell::Field&) { return PickWarehouse(session); };
    fields.push_back(
        shell::ALERTGET(shell::MemVar(s, kVarWarehouse), kVarWarehouse, {}, {}, {}, warehouse, row, col));
    shell::GetExtras item;
    item.value_list = [](shell::Session& session, shell::Field& f) { return PickItem(session, f.Get().str()); };
    fields.push_back(shell::ALERTGET(shell::MemVar(s, kVarItem), kVarItem, {}, {}, {}, item, row, col + c.item));
    fields.push_back(shell::ALERTGET(shell::MemVar(s, kVarDate), kVarDate, {}, {}, {}, {}, row, col + c.date));
    fields.push_back(
        shell::ALERTGET(shell::MemVar(s, kVarPosition), kVarPosition, "999", {}, {}, {}, row, col + c.position));
  }
  fields.push_back(shell::ALERTGET(shell::MemVar(s, kVarQuantity), kVarQuantity, kQuantityPicture, {}, {}, {}, row,
                                   col + c.quantity));
  fields.push_back(
      shell::ALERTGET(shell::MemVar(s, kVarPrice), kVarPrice, kPricePicture, {}, {}, {}, row, col + c.price));
  shell::READMODAL(s, fields);
}

// Nothing of a new lot is tested against the tables (a lot of an unknown
// item or a second lot of one key may be saved), but its delivery date must
// be one the order key can code: a blank date or a year the key's first
// character cannot hold would give the lot a key that reads back as another
// date.
bool SP_KMPX(shell::Session& s, std::string_view mode) {
  if (mode == "A") return true;
  const Value date = s.vars().Get(kVarDate);
  int year = 0, month = 0, day = 0;
  if (date.is_date() && xb::YmdFromJulian(date.date(), &year, &month, &day) && year >= 1942 && year <= 1942 + 255)
    return true;
  shell::MYALERT(s, Text("Niepoprawna data dostawy."));
  return false;
}

// The form into the current lot (locked by the window).  A new lot gets
// its order key from the date and the position; a changed one keeps its
// own, so that a lot whose key does not read back as a date of the
// program's hundred years is not given another.
void RP_KMPX(shell::Session& s, std::string_view mode) {
  xb::Table* kmp = Lots(s);
  if (!kmp) return;
  shell::Variables& v = s.vars();
  const std::string item = Fit(v.Text(kVarItem), LotItemWidth(s));
  std::string unit;
  if (xb::Table* kc = data::Areas(s).table(kKc)) {
    const uint32_t at = kc->RecNo();
    const int kc_width = FieldWidth(kc, "SWW", LotItemWidth(s));
    if (kc->Seek(Value::Char(Fit(RightTrimmed(item), kc_width))).ok() && kc->Found() && !kc->Eof() &&
        RightTrimmed(Field(*kc, "SWW")) == RightTrimmed(item)) {
      unit = Field(*kc, "JEDNMIARY");
    }
    (void)kc->GoTo(at);
  }
  (void)kmp->Put("WYR", Value::Char("M"));
  (void)kmp->Put("SWW", Value::Char(item));
  (void)kmp->Put("MAGAZYN", Value::Char(Fit(v.Text(kVarWarehouse), kWarehouseWidth)));
  if (mode != "A") {
    const Value date = v.Get(kVarDate);
    const Value position = v.Get(kVarPosition);
    char sequence[16];
    std::snprintf(sequence, sizeof sequence, "%3d", position.is_num() ? static_cast<int>(position.num()) : 0);
    (void)kmp->Put("NRKOL", Value::Char(KOD_RMD(date.is_date() ? date.date() : 0) + sequence));
  }
  const Value quantity = v.Get(kVarQuantity), price = v.Get(kVarPrice);
  // The window has the lots selected: NRREPL writes into them.
  util::NRREPL(s, "STANAKT", quantity.is_num() ? quantity.num() : 0);
  util::NRREPL(s, "CENAZA", price.is_num() ? price.num() : 0);
  (void)kmp->Put("JEDNW", Value::Char(unit));
  util::NRREPL(s, "PRZEL_JM", 1);
}

// The framework's search over the one key of the lots, record kind +
// warehouse + item: the list goes to the first lot at or after the key
// typed, and stays where it was when none follows.
void SZUKKMPX(shell::Session& s) {
  xb::Table* kmp = Lots(s);
  if (!kmp) return;
  // A picture with functions ("@...") cannot follow the record kind and
  // the warehouse; the item is then typed in upper case to its width.
  const std::string item_picture = s.vars().Text("MKCPICIND", "");
  const int width = 1 + kWarehouseWidth + LotItemWidth(s);
  const std::string picture =
      "!!!!" + (item_picture.empty() || item_picture[0] == '@' ? std::string(static_cast<size_t>(LotItemWidth(s)), '!')
                                                               : item_picture);
  std::string key(static_cast<size_t>(width), ' ');
  std::vector<shell::Field> fields = {shell::ALERTGET(shell::Bind(key), "MMAGINDEKS", picture)};
  shell::GetExtras label;
  label.prompt = "MMagIndeks           :";
  shell::GETCARGOPREPARE(fields[0], label);
  if (shell::MYALERT(s, "Szukaj", fields) != 1) return;
  const std::string wanted = RightTrimmed(key);
  if (wanted.empty()) return;
  const uint32_t at = kmp->RecNo();
  if (!kmp->Seek(Value::Char(wanted), /*soft=*/true).ok() || kmp->Eof()) (void)kmp->GoTo(at);
}

void WNAGKMPX(shell::Session& s) {
  const int width = ColumnsOf(ItemWidth(s)).width;
  reports::N_POCZ(s, width, "Specyfikacja dostaw");
  util::PrintRegisterLine(s, Heading(ItemWidth(s)));
  util::PrintRegisterLine(s, std::string(static_cast<size_t>(width), '-'));
}

void WLINKMPX(shell::Session& s) {
  if (xb::Table* kmp = Lots(s)) util::PrintRegisterLine(s, LotLine(s, *kmp));
}

// The screen preview: the register's heading above the lines.
void ENAGKMPX(shell::Session& s) {
  s.screen().Clear(3, 0, 24, s.screen().last_col(), s.Std(shell::C_S));
  s.screen().Write(kHeaderRow - 1, kListLeft, Heading(ItemWidth(s)), s.Std(shell::C_S));
  reports::Output(s).preview.first_row = kHeaderRow;
}

int RowArg(const Args& args) { return !args.empty() && args[0].is_num() ? static_cast<int>(args[0].num()) : 0; }
std::string ModeArg(shell::Session& s, const Args& args, size_t i) {
  if (args.size() > i && args[i].is_char()) return args[i].str();
  return s.vars().Text("F", "D");
}

void Run(shell::Session& s) {
  shell::Procedure proc(s, "AKTUKMP", __LINE__);
  shell::MYALERT(s, Text("Funkcja umożliwia aktualizację, tworzenie oraz kasowanie pozycji KMP ; UWAGA: nie zmienia "
                         "stanu KM !!!; jeżeli ma zmienić stan w KM to po jej zakończeniu trzeba wywołać ;f-cję:  5 "
                         "Naliczanie stanu i ceny KM z KMP"));
  const auto close = [&s] {
    data::VELTCLOSE(s, kKc);
    data::VELTCLOSE(s, kKmp);
    data::VELTCLOSE(s, kJorg);
  };
  if (!data::VELTOPENALL(s, {kKc, kJorg, kKmp})) {
    close();
    return;
  }
  data::Areas(s).Select(kKmp);
  xb::Table* kmp = Lots(s);
  (void)kmp->SetOrder(1);
  (void)kmp->GoTop();

  s.vars().Private(kVarWarehouse, Value::Char(""));
  s.vars().Private(kVarItem, Value::Char(""));
  s.vars().Private(kVarDate, Value::Date(0));
  s.vars().Private(kVarPosition, Value::Num(0, 3, 0));
  s.vars().Private(kVarQuantity, Value::Num(0));
  s.vars().Private(kVarPrice, Value::Num(0));
  DrawRegister(s);
  util::Register reg;
  reg.top = kListTop, reg.left = kListLeft, reg.bottom = kListBottom, reg.right = kListRight;
  reg.alias = "KMP";
  reg.code = kCode;
  util::EWIDENGR(s, reg);
  close();
}

void Connect(shell::Session& session) {
  shell::Callbacks& cb = session.callbacks();
  const auto none = [](std::function<void(shell::Session&, Args&)> fn) {
    return [fn](shell::Session& s, Args& args) {
      fn(s, args);
      return Value();
    };
  };
  cb.Register("AKTUKMP", none([](shell::Session& s, Args&) { Run(s); }));
  cb.Register("RKOD_D", [](shell::Session&, Args& a) {
    return Value::Date(!a.empty() && a[0].is_char() ? RKOD_D(a[0].str()) : 0);
  });
  cb.Register("NAGKMPX", none([](shell::Session&, Args&) {}));
  cb.Register("STR_KMPX", none([](shell::Session&, Args&) {}));
  cb.Register("DS_KMPX", none([](shell::Session& s, Args& a) { DS_KMPX(s, RowArg(a)); }));
  cb.Register("US_KMPX", none([](shell::Session& s, Args& a) { US_KMPX(s, ModeArg(s, a, 0)); }));
  cb.Register("GT_KMPX", none([](shell::Session& s, Args& a) { GT_KMPX(s, RowArg(a), ModeArg(s, a, 1)); }));
  cb.Register("SP_KMPX", [](shell::Session& s, Args& a) { return Value::Logical(SP_KMPX(s, ModeArg(s, a, 0))); });
  cb.Register("RP_KMPX", none([](shell::Session& s, Args& a) { RP_KMPX(s, ModeArg(s, a, 0)); }));
  cb.Register("KAS_KMPX", [](shell::Session&, Args&) { return Value::Logical(true); });
  cb.Register("SZUKKMPX", none([](shell::Session& s, Args&) { SZUKKMPX(s); }));
  cb.Register("WGLOKMPX", none([](shell::Session&, Args&) {}));
  cb.Register("WNAGKMPX", none([](shell::Session& s, Args&) { WNAGKMPX(s); }));
  cb.Register("WLINKMPX", none([](shell::Session& s, Args&) { WLINKMPX(s); }));
  cb.Register("ENAGKMPX", none([](shell::Session& s, Args&) { ENAGKMPX(s); }));
  cb.Register("ELINKMPX", none([](shell::Session& s, Args& a) { DS_KMPX(s, RowArg(a)); }));
}

}  // namespace lot_register

int32_t RKOD_D(std::string_view code) {
  // DeliveryDate decodes the three characters as the lots window shows
  // them: two digits of the year, the month, the day right-aligned (0 for
  // a character that codes no day).
  const std::string shown = DeliveryDate(code);
  std::string day = shown.substr(4, 2);
  if (day[0] == ' ') day[0] = '0';
  return xb::Ctod(shown.substr(0, 2) + "." + shown.substr(2, 2) + "." + day, xb::GetSettings());
}

void AKTUKMP(shell::Session& session) { lot_register::Run(session); }

void ConnectLotRegister(shell::Session& session) { lot_register::Connect(session); }

}  // namespace specs

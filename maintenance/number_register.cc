/*
 * Runs a register window over the document-number registry and supplies, by name, the functions
 * that window calls back for drawing, editing, checking and printing its records. EWNR opens the
 * registry, and JORG when no table is open for it yet. It declares the five form variables private
 * and hands control to util::EWIDENGR with register code "EN". The registered callbacks then share
 * two things: those variables and the registry's current record. An edit moves data from the
 * current record (or blanks when adding) into the variables, through the one-line form and the
 * duplicate-key check, and back into the current record.
 */
#include "maintenance/number_register.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/keys.h"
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
#include "util/register_window.h"
#include "xbase/table.h"

namespace maintenance {

namespace {

using console::Text;
using xb::Value;
using Args = std::vector<Value>;

// The registry (DOKNR.DBF) has no id in the shared list yet.
constexpr int kRegistryId = data::ids::kNr;
// Row of the column titles; the register window starts on the row below it, and ENAGEN starts the
// preview's lines there too.
constexpr int kHeaderRow = 4;
// Page width handed to the print head, and the length of the dashed rule under the printed column
// titles.
constexpr int kPrintWidth = 60;

// The columns of the list, the form and the printout.
constexpr int kColWyr = 2, kColMagazyn = 6, kColRodzdok = 14, kColPrzyroz = 24, kColWsk = 32, kColNumer = 36;

// Each code takes three characters with its separating blank, so a genuine code always starts at
// an offset divisible by 3; GT_EN's type check uses that, e.g. "WZ" is found at offset 9.
constexpr std::string_view kDocumentTypes = "PZ ZW PW WZ RW WD RS MM MW IN PC NK IW";

// The form's values: memory variables of EWNR, so the role functions reach
// them by name.
constexpr const char* kVarWarehouse = "EN_MAG";
constexpr const char* kVarType = "EN_RODZ";
constexpr const char* kVarDirection = "EN_PRZ";
constexpr const char* kVarFlag = "EN_WSK";
constexpr const char* kVarNumber = "EN_NUMER";

// Returns null when the registry's work area holds no open table; every caller here checks for
// that before touching the table.
xb::Table* Registry(shell::Session& s) { return data::Areas(s).table(kRegistryId); }

// The width the table declares for MAGAZYN, or 3 when the table or the field is missing. The blank
// value, the picture and the right-aligning of the warehouse all follow this width.
int WarehouseWidth(shell::Session& s) {
  xb::Table* t = Registry(s);
  const int i = t ? t->FieldIndex("MAGAZYN") : -1;
  return i < 0 ? 3 : t->fields()[static_cast<size_t>(i)].len;
}

// The field's bytes as stored, untrimmed, or an empty string when the table has no field of that
// name.
std::string Field(xb::Table& t, std::string_view name) {
  const int i = t.FieldIndex(name);
  return i < 0 ? std::string() : std::string(t.FieldBytes(i));
}

// Trims, keeps only the first width characters, then pads on the left: "12" at width 3 gives "
// 12", and "1234" gives "123".
std::string RightAligned(std::string_view text, int width) {
  std::string s = shell::Trim(text);
  if (static_cast<int>(s.size()) > width) s.resize(static_cast<size_t>(width));
  return shell::PadLeft(s, width);
}

// One record as the screen and the printout lay it out, from column 0.
std::string RegistryLine(xb::Table& t) {
  // Starts as 36 blanks so every column up to NUMER exists; put widens the line whenever a value
  // reaches past its end.
  std::string line(kColNumer, ' ');
  const auto put = [&line](int col, const std::string& text) {
    // A value of length n placed at column c needs c + n characters; a 10-character NUMER at
    // column 36 grows the line to 46.
    if (line.size() < col + text.size()) line.resize(col + text.size(), ' ');
    line.replace(static_cast<size_t>(col), text.size(), text);
  };
  put(kColWyr, Field(t, "WYR"));
  put(kColMagazyn, Field(t, "MAGAZYN"));
  put(kColRodzdok, Field(t, "RODZDOK"));
  put(kColPrzyroz, Field(t, "PRZYROZ"));
  put(kColWsk, Field(t, "WSK"));
  put(kColNumer, Field(t, "NUMER"));
  return line;
}

// The cursor goes to column 2 and the line's first two blanks are dropped, so the values land in
// the same columns as the header titles.
void DS_EN(shell::Session& s, int row) {
  xb::Table* t = Registry(s);
  if (!t) return;
  const std::string line = RegistryLine(*t);
  reports::WINDEVPOS(s, row, kColWyr);
  reports::WINDEVOUT(s, line.substr(kColWyr));
}

// Clears the whole header row in the standard colour, then writes each title at the column its
// values use in RegistryLine.
void NAGEN(shell::Session& s) {
  console::Screen& scr = s.screen();
  const console::Attr a = s.Std(shell::C_S);
  scr.Clear(kHeaderRow, 0, kHeaderRow, scr.last_col(), a);
  scr.Write(kHeaderRow, kColWyr, "Wyr", a);
  scr.Write(kHeaderRow, kColMagazyn, "Magazyn", a);
  scr.Write(kHeaderRow, kColRodzdok, "Rodz.Dok.", a);
  scr.Write(kHeaderRow, kColPrzyroz, "Przyroz", a);
  scr.Write(kHeaderRow, kColWsk, "Wsk", a);
  scr.Write(kHeaderRow, kColNumer, "Numer", a);
}

// Fills the five form variables. When mode is "D" or no table is open, they get blanks of the
// widths warehouse width, 2, 1, 1 and 10. Otherwise they get the current record's stored values.
void US_EN(shell::Session& s, std::string_view mode) {
  xb::Table* t = Registry(s);
  const bool adding = mode == "D" || !t;
  const int width = WarehouseWidth(s);
  shell::Variables& v = s.vars();
  v.Set(kVarWarehouse, Value::Char(adding ? std::string(static_cast<size_t>(width), ' ') : Field(*t, "MAGAZYN")));
  v.Set(kVarType, Value::Char(adding ? "  " : Field(*t, "RODZDOK")));
  v.Set(kVarDirection, Value::Char(adding ? " " : Field(*t, "PRZYROZ")));
  v.Set(kVarFlag, Value::Char(adding ? " " : Field(*t, "WSK")));
  v.Set(kVarNumber, Value::Char(adding ? std::string(10, ' ') : Field(*t, "NUMER")));
}

// The pick list of the warehouse field: the warehouses of JORG.
std::optional<Value> PickRegistryWarehouse(shell::Session& s, int width) {
  // Without an open JORG no list is offered, and the warehouse is typed by hand.
  xb::Table* jorg = data::Areas(s).table(data::ids::kJorg);
  if (!jorg) return std::nullopt;
  std::vector<std::string> entries, codes;
  for (const data::Warehouse& w : data::WarehousesOf(*jorg)) {
    // Codes are right-aligned to the MAGAZYN width, so a picked code has the same form the field's
    // validation and FormKey produce.
    codes.push_back(RightAligned(w.code, width));
    entries.push_back(shell::PadRight(codes.back(), 8) + w.name);
  }
  // An empty list offers nothing and leaves the field as it was.
  if (entries.empty()) return std::nullopt;
  const int chosen = shell::MYALERT(s, Text("M A G A Z Y N Y;Magazyn Nazwa"), entries, shell::PickList{});
  // MYALERT's result is 1-based; a result below 1 is taken as no choice.
  if (chosen < 1) return std::nullopt;
  return Value::Char(codes[static_cast<size_t>(chosen - 1)]);
}

// The one-line form on the record's row; its last key tells the window
// whether it was left with Esc.
void GT_EN(shell::Session& s, int row) {
  const int width = WarehouseWidth(s);
  xb::Table* t = Registry(s);
  // WYR is not edited; it is shown from the current record, or as a blank when no table is open.
  s.screen().Write(row, kColWyr, t ? Field(*t, "WYR") : std::string(" "), s.Std(shell::C_S));
  // The picture is "@K " followed by one 9 per warehouse character, e.g. "@K 999" for width 3.
  const std::string warehouse_picture = "@K " + std::string(static_cast<size_t>(width), '9');
  shell::GetExtras warehouse_extras;
  warehouse_extras.value_list = [width](shell::Session& session, shell::Field&) {
    return PickRegistryWarehouse(session, width);
  };
  std::vector<shell::Field> fields = {
      shell::ALERTGET(shell::MemVar(s, kVarWarehouse), kVarWarehouse, warehouse_picture,
                      [width](shell::Session&, shell::Field& f, bool) {
                        // Always accepts; it only right-aligns what was typed, so "12" becomes "
                        // 12" in the variable.
                        f.Set(Value::Char(RightAligned(f.Get().str(), width)));
                        return true;
                      },
                      {}, warehouse_extras, row, kColMagazyn),
      shell::ALERTGET(shell::MemVar(s, kVarType), kVarType, "!!",
                      [](shell::Session&, shell::Field& f, bool) {
                        // Accepts only two non-blank characters that occur as a code in
                        // kDocumentTypes; "XX" is refused, and so is "P " with a blank.
                        const std::string type = f.Get().str();
                        return type.size() == 2 && type[0] != ' ' && type[1] != ' ' &&
                               kDocumentTypes.find(type) != std::string_view::npos &&
                               kDocumentTypes.find(type) % 3 == 0;
                      },
                      {}, {}, row, kColRodzdok),
      shell::ALERTGET(shell::MemVar(s, kVarDirection), kVarDirection, "@K",
                      [](shell::Session&, shell::Field& f, bool) {
                        // The direction may be "+", "-" or blank.
                        const std::string d = f.Get().str();
                        return d == "+" || d == "-" || d == " " || d.empty();
                      },
                      {}, {}, row, kColPrzyroz),
      shell::ALERTGET(shell::MemVar(s, kVarFlag), kVarFlag, "!",
                      [](shell::Session&, shell::Field& f, bool) {
                        // The flag must be exactly N or Z.
                        const std::string w = f.Get().str();
                        return w == "N" || w == "Z";
                      },
                      {}, {}, row, kColWsk),
      shell::ALERTGET(shell::MemVar(s, kVarNumber), kVarNumber, "!!!!!!!!!!", {}, {}, {}, row, kColNumer),
  };
  shell::ReadOptions options;
  options.validate_all = true;
  shell::READMODAL(s, fields, options);
}

// Builds the seek key in the layout of the stored record: "M", the warehouse right-aligned, then
// type, direction and flag. For example, warehouse "1", "PZ", "+", "N" gives "M  1PZ+N". NUMER is
// not part of the key.
std::string FormKey(shell::Session& s) {
  shell::Variables& v = s.vars();
  const int width = WarehouseWidth(s);
  return "M" + RightAligned(v.Text(kVarWarehouse), width) + shell::PadRight(v.Text(kVarType), 2) +
         shell::PadRight(v.Text(kVarDirection), 1) + shell::PadRight(v.Text(kVarFlag), 1);
}

// No other record may have the form's key.
bool SP_EN(shell::Session& s, std::string_view mode) {
  xb::Table* t = Registry(s);
  if (!t) return false;
  // Remembered because the seek moves the record pointer, and RP_EN later writes into whatever
  // record is current.
  const uint32_t current = t->RecNo();
  const std::string key = FormKey(s);
  bool duplicate = false;
  // Walks the records the seek found while each still carries exactly the form's key, rebuilt in k
  // from the record's raw fields.
  for (xb::Status st = t->Seek(Value::Char(key)); st.ok() && t->Found() && !t->Eof(); st = t->Skip(1)) {
    const std::string k = Field(*t, "WYR") + Field(*t, "MAGAZYN") + Field(*t, "RODZDOK") + Field(*t, "PRZYROZ") +
                          Field(*t, "WSK");
    if (k != key) break;
    // When adding, any record with the key is a duplicate. When updating, the edited record may
    // keep its own key, e.g. when only its NUMER changes.
    if (mode == "D" || t->RecNo() != current) {
      duplicate = true;
      break;
    }
  }
  (void)t->GoTo(current);
  // The alert is shown and false is returned, so the form's values are refused.
  if (duplicate) shell::MYALERT(s, "D U P L I K A T !!!");
  return !duplicate;
}

// Writes the form into the current record. WYR is always "M", and the warehouse is right-aligned
// again, so a hand-typed "12" is stored as " 12". The statuses of the Put calls are not checked.
void RP_EN(shell::Session& s) {
  xb::Table* t = Registry(s);
  if (!t) return;
  shell::Variables& v = s.vars();
  (void)t->Put("WYR", Value::Char("M"));
  (void)t->Put("MAGAZYN", Value::Char(RightAligned(v.Text(kVarWarehouse), WarehouseWidth(s))));
  (void)t->Put("RODZDOK", Value::Char(v.Text(kVarType)));
  (void)t->Put("PRZYROZ", Value::Char(v.Text(kVarDirection)));
  (void)t->Put("WSK", Value::Char(v.Text(kVarFlag)));
  (void)t->Put("NUMER", Value::Char(v.Text(kVarNumber)));
}

void WNAGEN(shell::Session& s) {
  // Print head of kPrintWidth columns with the two title texts.
  reports::N_POCZ(s, kPrintWidth, Text("Zbiór numerów"), Text(" dokumentów"));
  // The printed column titles are single-spaced, not placed at the screen columns; the dashed rule
  // spans the full page width.
  util::PrintRegisterLine(s, "Wyr Magazyn Rodz.Dok. Przyroz Wsk Numer");
  util::PrintRegisterLine(s, std::string(kPrintWidth, '-'));
}

// One print line for the current record, in the screen layout including its two leading blanks.
void WLINEN(shell::Session& s) {
  xb::Table* t = Registry(s);
  if (t) util::PrintRegisterLine(s, RegistryLine(*t));
}

void ENAGEN(shell::Session& s) {
  // Clears rows 3 to 24 and redraws the header, so the preview's lines begin on the row under it.
  s.screen().Clear(3, 0, 24, s.screen().last_col(), s.Std(shell::C_S));
  NAGEN(s);
  reports::Output(s).preview.first_row = kHeaderRow + 1;
}

// The row is the first argument when it is a number, and 0 otherwise.
int RowArg(const Args& args) { return !args.empty() && args[0].is_num() ? static_cast<int>(args[0].num()) : 0; }
// A missing or non-string argument counts as "D", so US_EN then fills blanks.
std::string ModeArg(const Args& args, size_t i) {
  return args.size() > i && args[i].is_char() ? args[i].str() : std::string("D");
}

}  // namespace

void EWNR(shell::Session& s) {
  shell::Procedure proc(s, "EWNR", __LINE__);
  // When the registry cannot be opened, nothing is shown and nothing else is opened.
  if (!data::VELTOPEN(s, kRegistryId)) return;
  // The warehouse pick list reads the warehouses of JORG; without it the
  // field is typed by hand.
  const bool jorg_here = data::Areas(s).table(data::ids::kJorg) != nullptr;
  // JORG is opened only when no table is open for it yet, and it is closed at the end only in that
  // case, so a JORG the caller had open stays open.
  const bool jorg_opened = !jorg_here && data::VELTOPEN(s, data::ids::kJorg, {}, "E");
  // Makes the registry the selected work area for the window.
  data::Areas(s).Select(kRegistryId);

  // The private declarations create the variables the role functions read and write by name for as
  // long as the register runs.
  s.vars().Private(kVarWarehouse, Value::Char(""));
  s.vars().Private(kVarType, Value::Char(""));
  s.vars().Private(kVarDirection, Value::Char(""));
  s.vars().Private(kVarFlag, Value::Char(""));
  s.vars().Private(kVarNumber, Value::Char(""));
  // Clears rows 3 to 24; the window below occupies rows 5 to 22, with the header on row 4 above
  // it.
  s.screen().Clear(3, 0, 24, s.screen().last_col(), s.Std(shell::C_S));
  util::Register reg;
  reg.top = 5, reg.left = 1, reg.bottom = 22, reg.right = 78;
  reg.alias = "NR";
  // "EN" is the suffix carried by the role callbacks registered in ConnectNumberRegister.
  reg.code = "EN";
  util::EWIDENGR(s, reg);

  // JORG is closed only if it was opened here, and then the registry is closed.
  if (jorg_opened) data::VELTCLOSE(s, data::ids::kJorg);
  data::VELTCLOSE(s, kRegistryId);
}

void ConnectNumberRegister(shell::Session& session) {
  shell::Callbacks& cb = session.callbacks();
  // Wraps a callback without a result so that it returns an empty Value.
  const auto none = [](std::function<void(shell::Session&, Args&)> fn) {
    return [fn](shell::Session& s, Args& args) {
      fn(s, args);
      return Value();
    };
  };
  cb.Register("EWNR", none([](shell::Session& s, Args&) { EWNR(s); }));
  cb.Register("NAGEN", none([](shell::Session& s, Args&) { NAGEN(s); }));
  cb.Register("DS_EN", none([](shell::Session& s, Args& a) { DS_EN(s, RowArg(a)); }));
  cb.Register("US_EN", none([](shell::Session& s, Args& a) { US_EN(s, ModeArg(a, 0)); }));
  cb.Register("GT_EN", none([](shell::Session& s, Args& a) { GT_EN(s, RowArg(a)); }));
  // SP_EN is the one role function here with a result: a logical value, true when no other record
  // has the form's key.
  cb.Register("SP_EN", [](shell::Session& s, Args& a) { return Value::Logical(SP_EN(s, ModeArg(a, 0))); });
  cb.Register("RP_EN", none([](shell::Session& s, Args&) { RP_EN(s); }));
  // KAS_EN always answers true, and WGLOEN does nothing.
  cb.Register("KAS_EN", [](shell::Session&, Args&) { return Value::Logical(true); });
  cb.Register("WGLOEN", none([](shell::Session&, Args&) {}));
  cb.Register("WNAGEN", none([](shell::Session& s, Args&) { WNAGEN(s); }));
  cb.Register("WLINEN", none([](shell::Session& s, Args&) { WLINEN(s); }));
  cb.Register("ENAGEN", none([](shell::Session& s, Args&) { ENAGEN(s); }));
  // ELINEN draws a line with the same function as DS_EN.
  cb.Register("ELINEN", none([](shell::Session& s, Args& a) { DS_EN(s, RowArg(a)); }));
}

}  // namespace maintenance

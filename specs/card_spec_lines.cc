/*
 * Shows the delivery specification lines of one warehouse item in a list window. OKNOKMP opens KMP
 * only when nobody has it open, switches to order 1 and passes the "M" + warehouse + item scope to
 * the list window. The window calls DS_KMP1 to draw each row. Afterwards the table's order or its
 * open state, and the selected work area, are put back as they were found.
 */
#include "specs/card_spec_lines.h"

#include <cstdio>
#include <string>
#include <vector>

#include "console/text.h"
#include "data/open.h"
#include "data/table_ids.h"
#include "data/work_areas.h"
#include "reports/output.h"
#include "session/session.h"
#include "shell/picture.h"
#include "util/record_list.h"
#include "xbase/table.h"

namespace specs {

namespace {

using data::ids::kKmp;
constexpr int kTop = 12, kLeft = 1, kBottom = 22, kRight = 78;
constexpr const char* kHeading =
    "   DATA DOSTAWCA      DOKUMENT             CENA           ILOść         CENA S";
constexpr const char* kDays = "ABCDEFGHIJKLMNOabcdefghijklmnop";
constexpr const char* kPricePicture = "999,999,999.99";
constexpr const char* kQuantityPicture = "99,999,999.9999";
// The selling price begins at column 68 and the window ends at 78: the
// price keeps the last eleven places of its picture, which hold every
// price under a million; a larger one shows as the picture's overflow.
constexpr int kSellingCol = 68;
// 78 − 68 + 1 gives 11 columns for the selling price.
constexpr size_t kSellingWidth = kRight - kSellingCol + 1;

using Args = std::vector<xb::Value>;

std::string TextField(xb::Table& t, const char* name) {
  const xb::Value v = t.Get(name);
  return v.is_char() ? v.str() : std::string();
}

double NumberField(xb::Table& t, const char* name) {
  const xb::Value v = t.Get(name);
  return v.is_num() ? v.num() : 0;
}

std::string SellingPrice(double price) {
  const std::string full = shell::Transform(xb::Value::Num(price), kPricePicture);
  // When Transform gives all 14 places of the picture, cut is 3. So 999,999.99 keeps "
  // 999,999.99", while 1,234,567.00 has a digit before column 3 and shows as eleven asterisks.
  const size_t cut = full.size() - kSellingWidth;
  if (full.find_first_not_of(' ') < cut) return std::string(kSellingWidth, '*');
  return full.substr(cut);
}

void At(shell::Session& s, int row, int col, std::string_view text) {
  reports::WINDEVPOS(s, row, col);
  reports::WINDEVOUT(s, text);
}

}  // namespace

std::string DeliveryDate(std::string_view nrkol) {
  std::string code(nrkol.substr(0, 3));
  // A key shorter than three characters is padded with spaces, so every index below is valid.
  code.resize(3, ' ');
  // A first character with code 81 gives (81 + 1942) % 100 = 23.
  const int year = (static_cast<unsigned char>(code[0]) + 1942) % 100;
  std::string month;
  // 'B' gives 10 + 1 = 11, while '5' gives "05".
  if (code[1] >= 'A' && code[1] <= 'C') month = std::to_string(10 + code[1] - 'A');
  else month = std::string("0") + code[1];
  const std::string_view days = kDays;
  const size_t at = days.find(code[2]);
  char out[16];
  // 'c' sits at index 17 of kDays and gives day 18, so "Q5c" becomes "2305" + "18". A character
  // not in kDays prints " 0".
  std::snprintf(out, sizeof out, "%02d%s%2d", year, month.c_str(), at == std::string_view::npos ? 0 : static_cast<int>(at) + 1);
  return out;
}

void DS_KMP1(shell::Session& s, int row) {
  xb::Table* kmp = data::Areas(s).table(kKmp);
  // A missing table or a cursor past the end draws nothing, which leaves the row blank.
  if (!kmp || kmp->Eof()) return;
  At(s, row, 2, DeliveryDate(TextField(*kmp, "NRKOL")));
  // The supplier is cut to 13 characters so it does not run into the document column at 23.
  At(s, row, 9, TextField(*kmp, "DOSTAWCA").substr(0, 13));
  At(s, row, 23, TextField(*kmp, "RODZDOK") + " " + TextField(*kmp, "NRDOK"));
  reports::WINDEVPOS(s, row, 37);
  reports::WINDEVOUTPICT(s, xb::Value::Num(NumberField(*kmp, "CENAZA")), kPricePicture);
  reports::WINDEVPOS(s, row, 52);
  reports::WINDEVOUTPICT(s, xb::Value::Num(NumberField(*kmp, "STANAKT")), kQuantityPicture);
  At(s, row, kSellingCol, SellingPrice(NumberField(*kmp, "CENAD")));
}

void OKNOKMP(shell::Session& s, std::string_view warehouse, std::string_view item) {
  shell::Procedure proc(s, "OKNOKMP", __LINE__);
  data::WorkAreas& areas = data::Areas(s);
  const int was = areas.selected();
  // The checks that browse their findings have the specifications open;
  // anyone else gets them for the window's length.
  const bool opened = areas.table(kKmp) == nullptr;
  if (opened && !data::VELTOPEN(s, kKmp)) return;
  xb::Table* kmp = areas.table(kKmp);
  // The caller's order is saved here, so it can be restored when the table was already open.
  const int order = kmp->Order();
  (void)kmp->SetOrder(1);
  areas.Select(kKmp);

  util::ListWindow window;
  window.top = kTop;
  window.left = kLeft;
  window.bottom = kBottom;
  window.right = kRight;
  window.scope_start = xb::Value::Char("M" + std::string(warehouse) + std::string(item));
  window.name = "KMP1";
  window.heading = console::Text(kHeading);
  window.help_line = true;
  util::EWIDTAB(s, window);

  // Only a table opened here is closed. A table the caller had open keeps its cursor and gets its
  // former order back.
  if (opened) {
    data::VELTCLOSE(s, kKmp);
  } else {
    (void)kmp->SetOrder(order);
  }
  areas.Select(was);
}

void ConnectCardSpecLines(shell::Session& session) {
  shell::Callbacks& cb = session.callbacks();
  cb.Register("OKNOKMP", [](shell::Session& s, Args& args) {
    // Two character arguments name the warehouse and the item. Without them, the current record of
    // the area named "ROB" supplies MAGAZYN and SWW.
    if (args.size() >= 2 && args[0].is_char() && args[1].is_char()) {
      OKNOKMP(s, args[0].str(), args[1].str());
      return xb::Value();
    }
    data::WorkAreas& areas = data::Areas(s);
    const int area = areas.Find("ROB");
    // An area number of zero is taken to mean there is no such area.
    xb::Table* findings = area ? areas.table(area) : nullptr;
    // When there is no findings area, or its cursor is past the end, no window is shown.
    if (findings && !findings->Eof()) OKNOKMP(s, TextField(*findings, "MAGAZYN"), TextField(*findings, "SWW"));
    return xb::Value();
  });
  cb.Register("DS_KMP1", [](shell::Session& s, Args& args) {
    // The row comes as a number and is truncated to an int. Calls with no numeric argument are
    // ignored.
    if (!args.empty() && args[0].is_num()) DS_KMP1(s, static_cast<int>(args[0].num()));
    return xb::Value();
  });
}

}  // namespace specs

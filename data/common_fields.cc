/*
 * Builds the fields a table's file carries ahead of its dictionary list, and works out how wide
 * the installation makes them. CommonFields maps a dictionary alias to a fixed list of xbase field
 * definitions, sizing item and quantity fields from a CommonWidths. DataSetWidths fills that
 * struct: the item width comes from DLIND, and the quantity width and decimals come from STANAKT
 * in the product-card table. To read STANAKT it may open that table itself, and afterwards it puts
 * back the selected work area and the BLAD variable. An alias without common fields gets an empty
 * list.
 */
#include "data/common_fields.h"

#include <string>

#include "data/dictionary.h"
#include "data/open.h"
#include "data/table_ids.h"
#include "data/work_areas.h"
#include "session/session.h"

namespace data {

namespace common_fields {
namespace {

using Fields = std::vector<xb::FieldDef>;

// The int length is narrowed to uint16_t, so it must fit there, and character fields get no
// decimals.
xb::FieldDef Char(const char* name, int len) { return {name, 'C', static_cast<uint16_t>(len), 0, 0}; }
// Date fields are 8 wide, the dBASE width of a date stored as YYYYMMDD.
xb::FieldDef Date(const char* name) { return {name, 'D', 8, 0, 0}; }

// These are the seven fields of the document key in the same order
// (WYR+MAGAZYN+RODZDOK+PRZYROZ+NRDOK+WYR1+MAG1): 1+3+2+1+10+1+3 = 21 characters.
Fields DocumentIdentity() {
  return {Char("WYR", 1), Char("MAGAZYN", 3), Char("RODZDOK", 2), Char("PRZYROZ", 1),
          Char("NRDOK", 10), Char("WYR1", 1), Char("MAG1", 3)};
}

// Quantities as the installation writes them, when the product cards
// cannot tell.
constexpr int kQuantityWidth = 15;
// A width of 15 with 3 decimals leaves 11 characters, after the point, for the sign and the
// integer part.
constexpr int kQuantityDec = 3;

}  // namespace
}  // namespace common_fields

// The alias is compared exactly and case-sensitively. Each branch returns its fields in a fixed
// order.
std::vector<xb::FieldDef> CommonFields(std::string_view alias, const CommonWidths& w) {
  using common_fields::Char, common_fields::Date, common_fields::DocumentIdentity;
  // Every quantity field takes the same width and decimals from w. They are narrowed to uint16_t
  // and uint8_t.
  const auto qty = [&w](const char* name) {
    return xb::FieldDef{name, 'N', static_cast<uint16_t>(w.quantity), static_cast<uint8_t>(w.quantity_dec), 0};
  };
  const int sww = w.item;
  // The product cards carry the item index and seven quantity fields, all at the installation's
  // quantity width.
  if (alias == "KC") {
    return {Char("SWW", sww), qty("STANAKT"),  qty("STANM_IL"), qty("PRZYM_IL"),
            qty("ROZM_IL"),   qty("STANR_IL"), qty("PRZYR_IL"), qty("ROZR_IL")};
  }
  if (alias == "KM") return {Char("SWW", sww), qty("STANAKT")};
  if (alias == "KMP") {
    return {Char("WYR", 1),  Char("MAGAZYN", 3),   Char("SWW", sww),     Char("NRKOL", 6),
            qty("STANAKT"),  Char("DOSTAWCA", 15), Char("RODZDOK", 2),   Char("POZYCJA", 4)};
  }
  if (alias == "KMR") return {Char("WYR", 1), Char("MAGAZYN", 3), Char("SWW", sww), Char("KLIENT", 15)};
  if (alias == "IM") return {Char("NR_REMAN", 6), Char("WYR", 1), Char("MAGAZYN", 3), Char("SWW", sww), qty("STANAKT")};
  if (alias == "JORG") return {Char("KOD", 4), Char("NAZWA", 30)};
  if (alias == "KODYPR") return {Char("KOD", 2), Char("NAZWA", 30)};
  if (alias == "OP") return {Char("RODZDOK", 2), Char("PRZYROZ", 1), Char("NAZWA", 30), Char("KONTOPRZEC", 5)};
  if (alias == "NR") return {Char("WYR", 1), Char("MAGAZYN", 3), Char("RODZDOK", 2), Char("PRZYROZ", 1), Char("WSK", 1)};
  // Headers of the three document kinds share the document identity, followed by the date, DATAKS
  // and the description.
  if (alias == "OB" || alias == "DO" || alias == "AR") {
    std::vector<xb::FieldDef> f = DocumentIdentity();
    f.insert(f.end(), {Date("DATAD"), Char("DATAKS", 4), Char("OPIS", 40)});
    return f;
  }
  // Lines add what the line indexes are keyed on: POZYCJA, which is 4 wide to match
  // WiderLineNumber's result, and SWW and DATAD for the by-item indexes.
  if (alias == "OBP" || alias == "DOP" || alias == "ARP") {
    std::vector<xb::FieldDef> f = DocumentIdentity();
    f.insert(f.end(),
             {Char("POZYCJA", 4), Char("SWW", sww), Date("DATAD"), Char("DATAKS", 4), qty("ILOSC"), Char("DODAT", 10)});
    return f;
  }
  if (alias == "KL") return {Char("KLIENT", 15), Char("NAZWA", 45), Char("MIASTO", 20)};
  // The conversation and history indexes key on KLIENT plus DATA, so both tables need these two
  // fields.
  if (alias == "RO" || alias == "HI") return {Char("KLIENT", 15), Date("DATA")};
  if (alias == "BRANZE") return {Char("BRANZA", 20)};
  // Any other alias, including a lower-case spelling of a known one, gets no common fields.
  return {};
}

CommonWidths DataSetWidths(shell::Session& session) {
  // A failed look at the product cards (the table being created may be
  // they) is no failure of the caller's open.
  shell::Variables& vars = session.vars();
  // BLAD is saved before the open so that an error set while reading the product cards does not
  // reach the caller.
  const bool has_blad = vars.Exists("BLAD");
  const xb::Value blad = has_blad ? vars.Get("BLAD") : xb::Value();
  // The item width comes from DLIND. The quantities start at 15.3 and change only if STANAKT can
  // be read.
  CommonWidths w{DLIND(session), common_fields::kQuantityWidth, common_fields::kQuantityDec};
  WorkAreas& areas = Areas(session);
  const int selected = areas.selected();
  // This records whether the caller already had the product cards open, so that only a table
  // opened here gets closed.
  const bool was_open = areas.table(ids::kKc) != nullptr;
  // Silent, shared, without the structure check or indexes, as DLIND reads
  // the item index's width.
  if (was_open || VELTOPEN(session, ids::kKc, {}, "EHNSL")) {
    // The table is looked up again because the open just above may only now have put it in its
    // area.
    if (xb::Table* kc = areas.table(ids::kKc)) {
      const int i = kc->FieldIndex("STANAKT");
      // A file without STANAKT keeps the defaults. A STANAKT of N 12.2 gives quantity 12 and
      // quantity_dec 2.
      if (i >= 0) {
        w.quantity = kc->fields()[static_cast<size_t>(i)].len;
        w.quantity_dec = kc->fields()[static_cast<size_t>(i)].dec;
      }
    }
    // Closing only what this call opened leaves the caller's own open product cards in place.
    if (!was_open) (void)areas.Close(ids::kKc);
  }
  // Opening or closing may change the selected area, so the caller's selection is put back.
  areas.Select(selected);
  // BLAD is restored only if it existed. Otherwise it stays as the open left it.
  if (has_blad) vars.Set("BLAD", blad);
  return w;
}

}  // namespace data

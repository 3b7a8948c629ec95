// Runs the demo generator on a small size and checks what it made: the
// tables open with their indexes, the warehouse data agrees with itself
// except for exactly the faults FAULTS.txt lists, and a seed gives the same
// bytes every time.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>

#include "stock/average_replay_testing.h"
#include "xbase/dates.h"
#include "xbase/table.h"

namespace {

namespace fs = std::filesystem;

// The generator itself, never the store of installations test runs keep
// (MZ_DEMO_CACHE) unless `store` names one.
std::string Generate(const std::string& root, const std::string& args, const std::string& store = "") {
  fs::remove_all(root);
  const std::string env = store.empty() ? "env -u MZ_DEMO_CACHE " : "env MZ_DEMO_CACHE=" + store + " ";
  const std::string cmd = env + std::string(MZ_BUILD_DIR) + "/mzdemo --root " + root + " " + args + " >/dev/null";
  EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
  return root + "/QX/DANE/ZES2/";
}

std::string Trim(std::string_view s) {
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return std::string(s);
}

std::unique_ptr<xb::Table> Open(const std::string& path, const std::vector<std::string>& indexes = {}) {
  auto t = xb::Table::Open(path, {xb::ShareMode::kShared, true, ""});
  EXPECT_TRUE(t.ok()) << path;
  if (!t.ok()) return nullptr;
  for (const std::string& ix : indexes) EXPECT_TRUE(t.value()->OpenIndex(fs::path(path).parent_path() / ix).ok()) << ix;
  return std::move(t.value());
}

std::string S(xb::Table& t, const char* f) { return Trim(t.FieldBytes(t.FieldIndex(f))); }
double D(xb::Table& t, const char* f) { return t.GetNumber(t.FieldIndex(f)); }
int64_t Cents(double v) { return std::llround(v * 100); }

class MzDemo : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    root_ = (fs::temp_directory_path() / ("mzdemo_test_" + std::to_string(getpid()))).string();
    dir_ = Generate(root_, "--seed 7 --cards 40 --lines 600");
  }
  static void TearDownTestSuite() { fs::remove_all(root_); }
  static std::string root_, dir_;
};
std::string MzDemo::root_, MzDemo::dir_;

// Every index reaches every record of its table once (FOR indexes at most
// once), and each record's key, as the expression computes it, is found.
TEST_F(MzDemo, TablesOpenAndIndexesAgreeWithTheirKeys) {
  const std::map<std::string, std::vector<std::string>> tables = {
      {"KC.DBF", {"KC.NTX", "KCN.NTX", "KCS.NTX", "KCO.NTX", "KC5.NTX", "KC6.NTX"}},
      {"KM.DBF", {"KM.NTX", "KMI.NTX", "KM3.NTX", "KM4.NTX"}},
      {"KMP.DBF", {"KMP.NTX"}},
      {"OBRN.DBF", {"OBRN.NTX", "OBRNK.NTX", "OBRNO.NTX"}},
      {"OBRP.DBF", {"OBRP.NTX", "OBRP1.NTX", "OBRP2.NTX", "OBRPL.NTX"}},
      {"ARCH/OBRP.DBF", {"OBRP.NTX", "OBRP1.NTX"}},
      {"DOKNR.DBF", {"DOKNR.NTX"}},
      {"JORG.DBF", {"JORG.NTX", "JORGN.NTX", "JORGS.NTX", "JORGO.NTX"}},
      {"../../INSTAL/VELTHELP.DBF", {"VELTHELP.NTX"}},
  };
  for (const auto& [file, indexes] : tables) {
    SCOPED_TRACE(file);
    auto t = Open(dir_ + file, indexes);
    ASSERT_TRUE(t);
    const uint32_t n = t->RecCount();
    EXPECT_GT(n, 0u);
    for (int o = 1; o <= t->OrderCount(); ++o) {
      SCOPED_TRACE(t->OrderPath(o));
      ASSERT_TRUE(t->SetOrder(o).ok());
      std::set<uint32_t> seen;
      ASSERT_TRUE(t->GoTop().ok());
      while (!t->Eof()) {
        EXPECT_TRUE(seen.insert(t->RecNo()).second);
        auto key = t->CurrentKey(o);
        ASSERT_TRUE(key.ok());
        const uint32_t rec = t->RecNo();
        ASSERT_TRUE(t->SeekRaw(key.value()).ok());
        EXPECT_TRUE(t->Found());
        ASSERT_TRUE(t->GoTo(rec).ok());
        ASSERT_TRUE(t->Skip(1).ok());
      }
      if (t->OrderFor(o).empty()) EXPECT_EQ(seen.size(), n);
      else EXPECT_LE(seen.size(), n);
    }
  }
}

// Keys that should name one record but name more: product cards, stock
// cards and warehouse document headers.
void Duplicates(const std::string& dir, std::set<std::string>* out) {
  const auto count = [&](const char* file, const char* rule, const std::function<std::string(xb::Table&)>& key) {
    std::map<std::string, int> seen;
    auto t = Open(dir + file);
    for ((void)t->GoTop(); !t->Eof(); (void)t->Skip(1)) {
      if (++seen[key(*t)] == 2) out->insert(std::string(rule) + "=" + key(*t));
    }
  };
  count("KC.DBF", "dupkc", [](xb::Table& t) { return S(t, "SWW"); });
  count("KM.DBF", "dupkm", [](xb::Table& t) { return S(t, "MAGAZYN") + "/" + S(t, "SWW"); });
  count("OBRN.DBF", "dupob", [](xb::Table& t) {
    return S(t, "MAGAZYN") + "/" + S(t, "RODZDOK") + S(t, "PRZYROZ") + "/" + S(t, "NRDOK");
  });
}

// The units of the turnover lines against the product card (the first of
// its item): jmbrak=LINE without a unit or factor, jmkc=LINE in none of the
// card's units with its factor.  The dates of the last PZ and WZ: a stock
// card behind its lines, ruchkm=CARD; a product card behind a stock card
// of its item once that is moved forward, ruchkc=ITEM.
void UnitsAndDates(const std::string& dir, std::set<std::string>* out) {
  std::map<std::string, std::vector<std::pair<std::string, int64_t>>> units;  // item -> unit, factor * 10000
  auto kc = Open(dir + "KC.DBF");
  for ((void)kc->GoTop(); !kc->Eof(); (void)kc->Skip(1)) {
    if (units.count(S(*kc, "SWW"))) continue;
    units[S(*kc, "SWW")] = {{S(*kc, "JEDNMIARY"), 10000},
                            {S(*kc, "JEDNMIARY2"), std::llround(D(*kc, "PRZEL_JM2") * 10000)},
                            {S(*kc, "JEDNMIARY3"), std::llround(D(*kc, "PRZEL_JM3") * 10000)}};
  }
  std::map<std::string, std::pair<int32_t, int32_t>> last;  // card -> last PZ, last WZ
  auto obp = Open(dir + "OBRP.DBF");
  for ((void)obp->GoTop(); !obp->Eof(); (void)obp->Skip(1)) {
    const std::string line = S(*obp, "MAGAZYN") + "/" + S(*obp, "RODZDOK") + S(*obp, "PRZYROZ") + "/" +
                             S(*obp, "NRDOK") + "/" + std::string(obp->FieldBytes(obp->FieldIndex("POZYCJA")));
    const std::pair<std::string, int64_t> unit = {S(*obp, "JEDNW"), std::llround(D(*obp, "PRZEL_JM") * 10000)};
    const auto& known = units[S(*obp, "SWW")];
    if (unit.first.empty() || unit.second == 0) out->insert("jmbrak=" + line);
    else if (std::find(known.begin(), known.end(), unit) == known.end()) out->insert("jmkc=" + line);
    auto& l = last[S(*obp, "MAGAZYN") + "/" + S(*obp, "SWW")];
    const int32_t date = obp->Get("DATAD").date();
    if (S(*obp, "RODZDOK") == "PZ") l.first = std::max(l.first, date);
    if (S(*obp, "RODZDOK") == "WZ") l.second = std::max(l.second, date);
  }
  std::map<std::string, std::pair<int32_t, int32_t>> moved;  // item -> latest dates of its stock cards
  auto km = Open(dir + "KM.DBF");
  for ((void)km->GoTop(); !km->Eof(); (void)km->Skip(1)) {
    const std::string card = S(*km, "MAGAZYN") + "/" + S(*km, "SWW");
    const auto& l = last[card];
    const int32_t received = km->Get("DATAPRZY").date(), issued = km->Get("DATAROZ").date();
    if (l.first > received || l.second > issued) out->insert("ruchkm=" + card);
    auto& m = moved[S(*km, "SWW")];
    m = {std::max({m.first, received, l.first}), std::max({m.second, issued, l.second})};
  }
  for ((void)kc->GoTop(); !kc->Eof(); (void)kc->Skip(1)) {
    const auto m = moved.find(S(*kc, "SWW"));
    if (m != moved.end() &&
        (m->second.first > kc->Get("DATAPRZY").date() || m->second.second > kc->Get("DATAROZ").date())) {
      out->insert("ruchkc=" + S(*kc, "SWW"));
    }
  }
}

// The rules the checks verify, each violation named rule=key as FAULTS.txt
// names them.
std::set<std::string> Violations(const std::string& dir) {
  std::set<std::string> out;
  struct Sums {
    int64_t recm = 0, issm = 0, recy = 0, issy = 0, vrecm = 0, vissm = 0, vrecy = 0, vissy = 0;
    int64_t later = 0, vlater = 0;  // net, of the months after the warehouse month
  };
  std::map<std::string, Sums> lines;
  std::set<std::string> headers, cards;
  std::map<std::string, int64_t> line_keys;  // line -> its quantity, for the first of a key
  // The transfers as their check sees them: each header that names its
  // counterpart with its own lines' key and the counterpart's; the lines
  // of each key by POZYCJA, as item and quantity.
  struct Transfer {
    std::string doc, own, other;
  };
  std::vector<Transfer> mm;
  std::map<std::string, std::map<std::string, std::pair<std::string, int64_t>>> mm_lines;
  auto ob = Open(dir + "OBRN.DBF");
  for ((void)ob->GoTop(); !ob->Eof(); (void)ob->Skip(1)) {
    const std::string doc = S(*ob, "MAGAZYN") + "/" + S(*ob, "RODZDOK") + S(*ob, "PRZYROZ") + "/" + S(*ob, "NRDOK");
    headers.insert(doc);
    if (S(*ob, "RODZDOK") == "MM" && !S(*ob, "NRFAKTURY").empty()) {
      const std::string other_sign = S(*ob, "PRZYROZ") == "-" ? "+" : "-";
      mm.push_back({doc, S(*ob, "MAGAZYN") + "|" + S(*ob, "PRZYROZ") + "|" + S(*ob, "NRDOK") + "|" + S(*ob, "MAG1"),
                    S(*ob, "MAG1") + "|" + other_sign + "|" + Trim(S(*ob, "NRFAKTURY").substr(0, 10)) + "|" +
                        S(*ob, "MAGAZYN")});
    }
  }
  auto km = Open(dir + "KM.DBF");
  for ((void)km->GoTop(); !km->Eof(); (void)km->Skip(1)) cards.insert(S(*km, "MAGAZYN") + "/" + S(*km, "SWW"));
  auto obp = Open(dir + "OBRP.DBF");
  for ((void)obp->GoTop(); !obp->Eof(); (void)obp->Skip(1)) {
    const std::string doc = S(*obp, "MAGAZYN") + "/" + S(*obp, "RODZDOK") + S(*obp, "PRZYROZ") + "/" + S(*obp, "NRDOK");
    const std::string line = doc + "/" + std::string(obp->FieldBytes(obp->FieldIndex("POZYCJA")));
    const std::string card = S(*obp, "MAGAZYN") + "/" + S(*obp, "SWW");
    // Two lines of a "PC" document that cancel out are a correction.
    const auto [first, fresh] = line_keys.emplace(line, std::llround(D(*obp, "ILOSC") * 1000));
    if (!fresh && !(S(*obp, "RODZDOK") == "PC" && first->second == -std::llround(D(*obp, "ILOSC") * 1000)))
      out.insert("duplicate=" + line);
    if (!headers.count(doc)) out.insert("header=" + doc);
    if (!cards.count(card)) out.insert("nocard=" + line);
    const std::string dataks = S(*obp, "DATAKS");
    if (xb::Dtos(obp->Get("DATAD").date()).substr(2, 4) != dataks) out.insert("month=" + line);
    if (S(*obp, "RODZDOK") == "MM") {
      mm_lines[S(*obp, "MAGAZYN") + "|" + S(*obp, "PRZYROZ") + "|" + S(*obp, "NRDOK") + "|" + S(*obp, "MAG1")]
              [std::string(obp->FieldBytes(obp->FieldIndex("POZYCJA")))] = {S(*obp, "SWW"),
                                                                             std::llround(D(*obp, "ILOSC"))};
    }
    const int64_t q = std::llround(D(*obp, "ILOSC")), v = Cents(std::round(D(*obp, "ILOSC") * D(*obp, "CENA") * 100) / 100);
    Sums& s = lines[card];
    const bool in = S(*obp, "PRZYROZ") == "+";
    if (dataks >= "2501" && dataks <= "2503") (in ? s.recy : s.issy) += q, (in ? s.vrecy : s.vissy) += v;
    if (dataks == "2503") (in ? s.recm : s.issm) += q, (in ? s.vrecm : s.vissm) += v;
    if (dataks > "2503" && dataks < "3000") s.later += in ? q : -q, s.vlater += in ? v : -v;
  }
  for (const Transfer& t : mm) {
    const auto& own = mm_lines[t.own];
    const auto& other = mm_lines[t.other];
    if (other.empty()) {
      out.insert("mm=" + t.doc);
    } else if (own.size() != other.size()) {
      out.insert("mmpoz=" + t.doc);
    } else {
      int i = 0;
      for (const auto& [pos, line] : own) {
        ++i;
        for (const auto& [other_pos, other_line] : other) {
          if (other_line.first != line.first) continue;
          if (other_line.second != line.second) out.insert("mmilosc=" + t.doc + "/" + std::to_string(i));
          break;
        }
      }
    }
  }
  std::map<std::string, int64_t> kmp, kmp_value;
  auto p = Open(dir + "KMP.DBF");
  for ((void)p->GoTop(); !p->Eof(); (void)p->Skip(1)) {
    const std::string card = S(*p, "MAGAZYN") + "/" + S(*p, "SWW");
    kmp[card] += std::llround(D(*p, "STANAKT"));
    kmp_value[card] += std::llround(D(*p, "STANAKT")) * Cents(D(*p, "CENAZA"));
  }
  std::map<std::string, std::vector<int64_t>> kc_sums;
  std::map<std::string, int64_t> kc_price;
  auto kc = Open(dir + "KC.DBF");
  for ((void)kc->GoTop(); !kc->Eof(); (void)kc->Skip(1)) kc_price[S(*kc, "SWW")] = Cents(D(*kc, "CENAAKT"));
  std::map<std::string, std::pair<std::string, int64_t>> book_price;
  std::vector<std::pair<std::string, int64_t>> card_prices;
  const char* tot[] = {"STANAKT", "STANM_IL", "PRZYM_IL", "ROZM_IL", "STANR_IL", "PRZYR_IL", "ROZR_IL"};
  for ((void)km->GoTop(); !km->Eof(); (void)km->Skip(1)) {
    const std::string card = S(*km, "MAGAZYN") + "/" + S(*km, "SWW");
    auto q = [&](const char* f) { return std::llround(D(*km, f)); };
    auto v = [&](const char* f) { return Cents(D(*km, f)); };
    if (q("STANM_IL") + q("PRZYM_IL") - q("ROZM_IL") != q("STANAKT") ||
        q("STANR_IL") + q("PRZYR_IL") - q("ROZR_IL") != q("STANAKT")) {
      out.insert("balance=" + card);
    }
    if (v("STANM_WAR") + v("PRZYM_WAR") - v("ROZM_WAR") != v("WARTAKT") ||
        v("STANR_WAR") + v("PRZYR_WAR") - v("ROZR_WAR") != v("WARTAKT")) {
      out.insert("value=" + card);
    }
    const Sums& s = lines[card];
    if (s.recm != q("PRZYM_IL") || s.issm != q("ROZM_IL") || s.recy != q("PRZYR_IL") || s.issy != q("ROZR_IL") ||
        s.vrecm != v("PRZYM_WAR") || s.vissm != v("ROZM_WAR") || s.vrecy != v("PRZYR_WAR") || s.vissy != v("ROZR_WAR")) {
      out.insert("turnover=" + card);
    }
    if (q("STANM_IL") + s.recm - s.issm + s.later != q("STANAKT") ||
        v("STANM_WAR") + s.vrecm - s.vissm + s.vlater != v("WARTAKT") || s.recm != q("PRZYM_IL") ||
        s.issm != q("ROZM_IL") || s.vrecm != v("PRZYM_WAR") || s.vissm != v("ROZM_WAR")) {
      out.insert("ilm=" + card);
    }
    if (q("STANR_IL") + s.recy - s.issy != q("STANAKT") - s.later ||
        v("STANR_WAR") + s.vrecy - s.vissy != v("WARTAKT") - s.vlater || s.recy != q("PRZYR_IL") ||
        s.issy != q("ROZR_IL") || s.vrecy != v("PRZYR_WAR") || s.vissy != v("ROZR_WAR")) {
      out.insert("ilr=" + card);
    }
    if (q("STANAKT") < 0) out.insert("negative=" + card);
    if (kmp[card] != q("STANAKT") || kmp_value[card] != v("WARTAKT")) out.insert("kmp=" + card);
    if (v("CENAAKT") != kc_price[S(*km, "SWW")]) out.insert("price=" + card);
    if (q("STANR_IL") + q("PRZYR_IL") - q("ROZR_IL") == 0 && v("STANR_WAR") + v("PRZYR_WAR") - v("ROZR_WAR") != 0)
      out.insert("koniecroku=" + card);
    // The book price: the first card of the item in warehouse order (of one
    // warehouse, the first in the file).
    auto& book = book_price[S(*km, "SWW")];
    if (book.first.empty() || S(*km, "MAGAZYN") < book.first) book = {S(*km, "MAGAZYN"), v("CENAAKT")};
    card_prices.emplace_back(card, v("CENAAKT"));
    auto& sums = kc_sums[S(*km, "SWW")];
    sums.resize(7);
    for (int i = 0; i < 7; ++i) sums[i] += q(tot[i]);
  }
  for (const auto& [card, q] : kmp) {
    if (!cards.count(card)) out.insert("orphan=" + card);
  }
  for (const auto& [card, price] : card_prices) {
    if (price != book_price[card.substr(card.find('/') + 1)].second) out.insert("cenae=" + card);
  }
  for ((void)kc->GoTop(); !kc->Eof(); (void)kc->Skip(1)) {
    const auto book = book_price.find(S(*kc, "SWW"));
    if (book != book_price.end() && std::llround(D(*kc, "STANAKT")) != 0 && Cents(D(*kc, "CENAAKT")) != book->second.second)
      out.insert("cenaekc=" + S(*kc, "SWW"));
  }
  // The working documents: their headers, and the width of the item index
  // in each table against the turnover lines'.
  std::set<std::string> working;
  auto dokn = Open(dir + "DOKN.DBF");
  for ((void)dokn->GoTop(); !dokn->Eof(); (void)dokn->Skip(1))
    working.insert(S(*dokn, "MAGAZYN") + "/" + S(*dokn, "RODZDOK") + S(*dokn, "PRZYROZ") + "/" + S(*dokn, "NRDOK"));
  auto dokp = Open(dir + "DOKP.DBF");
  for ((void)dokp->GoTop(); !dokp->Eof(); (void)dokp->Skip(1)) {
    const std::string doc = S(*dokp, "MAGAZYN") + "/" + S(*dokp, "RODZDOK") + S(*dokp, "PRZYROZ") + "/" + S(*dokp, "NRDOK");
    if (!working.count(doc)) out.insert("header-dokp=" + doc);
  }
  const auto width = [](xb::Table& t) { return t.fields()[static_cast<size_t>(t.FieldIndex("SWW"))].len; };
  const std::pair<const char*, xb::Table*> tables[] = {{"DOKP", dokp.get()}, {"KM", km.get()}, {"KMP", p.get()}, {"KC", kc.get()}};
  for (const auto& [name, t] : tables) {
    if (width(*t) != width(*obp)) out.insert(std::string("width=") + name);
  }
  UnitsAndDates(dir, &out);
  Duplicates(dir, &out);
  // The items of the stock cards, before the product cards add theirs.
  std::set<std::string> stocked;
  for (const auto& [item, sums] : kc_sums) stocked.insert(item);
  for (const std::string& card : stock::testing::CardsOffTheirAverage(dir)) out.insert("srednia=" + card);
  for ((void)kc->GoTop(); !kc->Eof(); (void)kc->Skip(1)) {
    auto& sums = kc_sums[S(*kc, "SWW")];
    sums.resize(7);
    bool holds = false;
    for (int i = 0; i < 7; ++i) {
      if (std::llround(D(*kc, tot[i])) != sums[i]) out.insert("kc=" + S(*kc, "SWW"));
      holds = holds || std::llround(D(*kc, tot[i])) != 0;
    }
    if (holds && !stocked.count(S(*kc, "SWW"))) out.insert("kcbezkm=" + S(*kc, "SWW"));
  }
  return out;
}

std::set<std::string> Listed(const std::string& root, std::set<std::string>* kinds) {
  std::set<std::string> out;
  std::ifstream in(root + "/FAULTS.txt");
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::stringstream ss(line);
    std::string tok;
    std::getline(ss, tok, '\t');
    kinds->insert(tok);
    while (std::getline(ss, tok, '\t')) {
      if (tok.rfind("# ", 0) == 0) break;
      out.insert(tok);
    }
  }
  return out;
}

TEST_F(MzDemo, DataAgreesExceptForTheListedFaults) {
  std::set<std::string> kinds;
  const std::set<std::string> listed = Listed(root_, &kinds);
  EXPECT_EQ(Violations(dir_), listed);
  for (const char* k : {"STAN_UJEMNY", "STAN_NIEZGODNY", "ZAOKRAGLENIE", "KMP_SUMA", "CENA_EWID", "BEZ_NAGLOWKA",
                        "MM_JEDNOSTRONNE", "MM_ILOSC", "MM_POZYCJE", "MIESIAC_KSIEG", "KP_SUMA", "BRAK_KARTY", "DUPLIKAT", "PRZYCHOD_MIES",
                        "ROZCHOD_MIES", "PRZYCHOD_ROK", "ROZCHOD_ROK", "KMP_WARTOSC", "KM_BEZ_KMP",
                        "KMP_BEZ_KM", "BEZ_NAGLOWKA_ROB", "SZEROKOSC_INDEKSU", "DUPLIKAT_KP", "DUPLIKAT_KM",
                        "DUPLIKAT_NAGL", "PC_KOREKTA", "KP_BEZ_KM",
                        "KONIEC_ROKU", "CENA_MAGAZYNU", "CENA_KP", "JM_BRAK", "JM_PRZELICZNIK", "JM_OBCA",
                        "JM_PRZELICZNIK_KC", "RUCH_PRZYJECIE", "RUCH_WYDANIE", "RUCH_KP"}) {
    EXPECT_TRUE(kinds.count(k)) << k;
  }
}

// Tiny and odd sizes still give a consistent set; faults that find no
// target are left out rather than planted twice on one card.
TEST(MzDemoSizes, SmallSetsStayConsistent) {
  for (const char* args : {"--cards 1 --lines 0", "--cards 2 --lines 5", "--cards 3 --lines 50 --seed 99"}) {
    SCOPED_TRACE(args);
    const std::string root = (fs::temp_directory_path() / ("mzdemo_small_" + std::to_string(getpid()))).string();
    const std::string dir = Generate(root, args);
    std::set<std::string> kinds;
    EXPECT_EQ(Violations(dir), Listed(root, &kinds));
    fs::remove_all(root);
  }
}

std::map<std::string, std::string> Files(const std::string& root) {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    if (!e.is_regular_file()) continue;
    std::ifstream in(e.path(), std::ios::binary);
    out[fs::relative(e.path(), root).string()] = std::string(std::istreambuf_iterator<char>(in), {});
  }
  return out;
}

TEST(MzDemoSeed, SameSeedSameBytesOtherSeedOtherFaults) {
  const std::string base = (fs::temp_directory_path() / ("mzdemo_seed_" + std::to_string(getpid()))).string();
  Generate(base + "a", "--seed 5 --cards 25 --lines 300");
  Generate(base + "b", "--seed 5 --cards 25 --lines 300");
  Generate(base + "c", "--seed 6 --cards 25 --lines 300");
  const auto a = Files(base + "a"), b = Files(base + "b"), c = Files(base + "c");
  EXPECT_EQ(a.size(), b.size());
  for (const auto& [name, bytes] : a) EXPECT_TRUE(b.count(name) && b.at(name) == bytes) << name;
  EXPECT_NE(a.at("FAULTS.txt"), c.at("FAULTS.txt"));
  for (const char* s : {"a", "b", "c"}) fs::remove_all(base + s);
}

// The document of month 1501 with its repeated lines only when asked for,
// listed as the duplicates it holds; the store keeps the two apart.
TEST(MzDemoRepeated1501, PlantedOnlyWhenAskedForAndKeptApartInTheStore) {
  const std::string base = (fs::temp_directory_path() / ("mzdemo_1501_" + std::to_string(getpid()))).string();
  const std::string store = base + "store";
  for (const bool asked : {false, true}) {
    SCOPED_TRACE(asked);
    const std::string root = base + (asked ? "with" : "without");
    const std::string dir =
        Generate(root, std::string("--seed 7 --cards 40 --lines 600") + (asked ? " --repeated-1501 1" : ""), store);
    std::set<std::string> kinds;
    EXPECT_EQ(Violations(dir), Listed(root, &kinds));
    EXPECT_EQ(kinds.count("POWTORZONE_1501"), asked ? 1u : 0u);
  }
  for (const char* s : {"with", "without", "store"}) fs::remove_all(base + s);
}

// An installation from the store of a test run is the one the generator
// makes, wherever it is copied to; the first run keeps it, the second copies.
TEST(MzDemoStore, ACopyFromTheStoreIsTheInstallationMade) {
  const std::string base = (fs::temp_directory_path() / ("mzdemo_store_" + std::to_string(getpid()))).string();
  Generate(base + "made", "--seed 5 --cards 25 --lines 300");
  Generate(base + "kept", "--seed 5 --cards 25 --lines 300", base + "store");
  Generate(base + "copied", "--seed 5 --cards 25 --lines 300", base + "store");
  const auto made = Files(base + "made"), kept = Files(base + "kept"), copied = Files(base + "copied");
  EXPECT_EQ(kept, made);
  EXPECT_EQ(copied, made);
  size_t stored = 0;
  for (const auto& e : fs::directory_iterator(base + "store")) stored += e.is_directory() ? 1 : 0;
  EXPECT_EQ(stored, 1u) << "one installation kept, no half-made one left";
  for (const char* s : {"made", "kept", "copied", "store"}) fs::remove_all(base + s);
}

// The items shared with the other data sets change nothing else: the
// warehouse data set, its faults and the installation are those made
// without them; only the other two data sets hold records now.  The store
// keeps the two installations apart.
TEST(MzDemoSharedItems, OnlyTheOtherDataSetsGetTheSharedItems) {
  const std::string base = (fs::temp_directory_path() / ("mzdemo_shared_" + std::to_string(getpid()))).string();
  Generate(base + "plain", "--seed 5 --cards 25 --lines 300", base + "store");
  Generate(base + "shared", "--seed 5 --cards 25 --lines 300 --shared-items 4", base + "store");
  const auto plain = Files(base + "plain"), shared = Files(base + "shared");
  std::set<std::string> differing;
  for (const auto& [name, bytes] : shared) {
    if (!plain.count(name) || plain.at(name) != bytes) differing.insert(name.substr(0, name.find('/', 8)));
  }
  EXPECT_EQ(differing, (std::set<std::string>{"QX/DANE/FIL1", "QX/DANE/ZES1"}));
  for (const auto& [set, items] : {std::pair<const char*, size_t>{"ZES1", 4}, {"FIL1", 2}}) {
    auto kc = Open(base + "shared/QX/DANE/" + set + "/KC.DBF");
    ASSERT_TRUE(kc);
    EXPECT_EQ(kc->RecCount(), items) << set;
    auto obp = Open(base + "shared/QX/DANE/" + set + "/OBRP.DBF");
    ASSERT_TRUE(obp);
    EXPECT_GT(obp->RecCount(), 0u) << set;
  }
  for (const char* s : {"plain", "shared", "store"}) fs::remove_all(base + s);
}

}  // namespace

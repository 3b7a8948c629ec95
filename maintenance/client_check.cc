// SPRKLI: every client (symbol, tax number) of every data set goes into the
// run's ROBKL once; a client whose symbol (or, by the other mode, tax
// number) is already there with another tax number (symbol) goes in with a
// note naming the one collected first.  Ordered by the symbol (tax number),
// each two neighbours that differ in the other value are a pair reported.
//
// The client tables are read where the installation's tables put them; the
// current data set of the session stays as it is, and so do the client
// parameters the session holds.  A client table is opened exclusively and
// silently, without a structure check or index build: this function reads
// other data sets' tables and must not change them.
#include "maintenance/client_check.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "console/screen.h"
#include "console/text.h"
#include "data/open.h"
#include "data/private_files.h"
#include "data/table_ids.h"
#include "data/work_areas.h"
#include "maintenance/data_set_catalogue.h"
#include "reports/check_report.h"
#include "session/session.h"
#include "shell/datasets.h"
#include "shell/frame.h"
#include "xbase/cp852.h"
#include "xbase/table.h"

namespace maintenance {

namespace client_check {
namespace {

using console::Text;
namespace ids = data::ids;

constexpr int kSymbolWidth = 15, kTaxWidth = 14, kSetWidth = 15, kBranchWidth = 15, kNoteWidth = 30;
// The systems whose data sets keep clients.  (System 8 belongs to the list
// of systems the check goes through, but keeps none of its own.)
constexpr int kClientSystems[] = {1, 2, 5, 11, 12, 13};
// Lines of the "Bledy" box; the report has them all.
constexpr size_t kShownPairs = 17;

enum Mode { kBySymbol = 1, kByTax = 2 };

shell::Question ModeQuestion() {
  shell::Question q;
  q.id = "tryb";
  q.buttons = {"wg symbolu", "wg NIP"};
  q.values = {"symbol", "nip"};
  // Nothing is changed either way.
  q.unattended = 1;
  return q;
}

std::string Fixed(std::string_view s, size_t width) {
  std::string out(s.substr(0, std::min(s.size(), width)));
  out.resize(width, ' ');
  return out;
}

std::string Trimmed(std::string_view s) {
  const size_t b = s.find_first_not_of(' ');
  if (b == std::string_view::npos) return {};
  const size_t e = s.find_last_not_of(' ');
  return std::string(s.substr(b, e - b + 1));
}

std::string TrimmedEnd(std::string s) {
  s.erase(s.find_last_not_of(' ') + 1);
  return s;
}

bool KeepsClients(const CatalogueDataSet& set) {
  return std::any_of(std::begin(kClientSystems), std::end(kClientSystems),
                     [&](int system) { return shell::InNumberList(set.systems, system); });
}

// One client as ROBKL holds it, fields at their widths.
struct Collected {
  std::string symbol, tax, set, branch, note;
};

class Collection {
 public:
  Collection(Mode mode, xb::Table& work) : mode_(mode), work_(work) {}

  // The client of `set`: a pair (symbol, tax number) already collected is
  // not collected again, wherever it was found.
  xb::Status Add(std::string_view symbol, std::string_view tax, const CatalogueDataSet& set) {
    Collected c{Fixed(symbol, kSymbolWidth), Fixed(tax, kTaxWidth), Fixed(set.name, kSetWidth),
                Fixed(set.branch, kBranchWidth), {}};
    if (!seen_.insert({c.symbol, c.tax}).second) return xb::Status::Ok();
    const std::string& key = mode_ == kBySymbol ? c.symbol : c.tax;
    const auto first = first_.find(key);
    if (first == first_.end()) {
      first_.emplace(key, mode_ == kBySymbol ? c.tax : c.symbol);
    } else {
      c.note = Fixed((mode_ == kBySymbol ? "inny NIP:" : "inny symbol:") + Trimmed(first->second), kNoteWidth);
    }
    XB_RETURN_IF_ERROR(work_.Append());
    XB_RETURN_IF_ERROR(work_.Put("KLIENT", xb::Value::Char(c.symbol)));
    XB_RETURN_IF_ERROR(work_.Put("NIP", xb::Value::Char(c.tax)));
    XB_RETURN_IF_ERROR(work_.Put("ZESTAW", xb::Value::Char(c.set)));
    XB_RETURN_IF_ERROR(work_.Put("ODDZIAL", xb::Value::Char(c.branch)));
    XB_RETURN_IF_ERROR(work_.Put("BLAD", xb::Value::Char(c.note)));
    return work_.Flush();
  }

 private:
  Mode mode_;
  xb::Table& work_;
  std::set<std::pair<std::string, std::string>> seen_;
  // Symbol (tax number) -> the tax number (symbol) it was collected with first.
  std::map<std::string, std::string> first_;
};

// ROBKL in the order of the mode's key, records of one key in the order
// they were collected.
xb::Result<std::vector<Collected>> Ordered(xb::Table& work, Mode mode) {
  std::vector<Collected> rows;
  const int f[] = {work.FieldIndex("KLIENT"), work.FieldIndex("NIP"), work.FieldIndex("ZESTAW"),
                   work.FieldIndex("ODDZIAL"), work.FieldIndex("BLAD")};
  for (uint32_t r = 1; r <= work.RecCount(); ++r) {
    XB_RETURN_IF_ERROR(work.GoTo(r));
    rows.push_back({std::string(work.FieldBytes(f[0])), std::string(work.FieldBytes(f[1])),
                    std::string(work.FieldBytes(f[2])), std::string(work.FieldBytes(f[3])),
                    std::string(work.FieldBytes(f[4]))});
  }
  std::stable_sort(rows.begin(), rows.end(), [mode](const Collected& a, const Collected& b) {
    return mode == kBySymbol ? a.symbol < b.symbol : a.tax < b.tax;
  });
  return rows;
}

// Opens the client table of `directory` in its area; the reason in
// *failure when it cannot be (none when the operator gave up waiting).
xb::Table* OpenClients(shell::Session& s, const std::string& directory, xb::Status* failure) {
  std::optional<data::Entry> e = data::VELTFILE(s, ids::kKl);
  if (!e) return nullptr;
  data::VELTPREPARE(s, *e, {}, std::nullopt, directory);
  if (!data::DBFOPEN(s, e, "XESN", failure)) return nullptr;
  return data::Areas(s).table(ids::kKl);
}

std::string SetLabel(const CatalogueDataSet& set) { return Trimmed(set.branch) + " / " + Trimmed(set.name); }

checks::Outcome RunSprkli(shell::Session& s, checks::CheckIo& io) {
  shell::Procedure proc(s, "SPRKLI", __LINE__);
  // The mode is asked before the report is emptied: Esc leaves the report
  // of the checks run before as it was.
  const int answer = io.Ask(ModeQuestion());
  if (answer != kBySymbol && answer != kByTax) return checks::Outcome::kStopped;
  const Mode mode = static_cast<Mode>(answer);
  reports::OTW_RAPORT(s, true);

  // The work table is the run's own: two stations checking at once each
  // collect into theirs.
  std::error_code ec;
  const std::string cwd = std::filesystem::current_path(ec).string();
  auto claimed = data::PrivateFiles::Claim(cwd, "ROBKL");
  // Declared first, so that on every way out the table is closed before
  // its files are erased.
  std::unique_ptr<data::PrivateFiles> own;
  std::unique_ptr<xb::Table> work;
  xb::Status made = claimed.status();
  if (made.ok()) {
    made = xb::Table::Create((*claimed)->Path("DBF"), {{"KLIENT", 'C', kSymbolWidth, 0},
                                                        {"NIP", 'C', kTaxWidth, 0},
                                                        {"ZESTAW", 'C', kSetWidth, 0},
                                                        {"ODDZIAL", 'C', kBranchWidth, 0},
                                                        {"BLAD", 'C', kNoteWidth, 0}});
  }
  if (made.ok()) {
    xb::OpenOptions opts;
    opts.mode = xb::ShareMode::kExclusive;
    auto opened = xb::Table::Open((*claimed)->Path("DBF"), opts);
    made = opened.status();
    if (opened.ok()) work = std::move(*opened);
  }
  if (!made.ok()) {
    io.Tell(Text("Nie można utworzyć zbioru roboczego ROBKL.DBF;") + data::ReasonText(made));
    return checks::Outcome::kFailed;
  }
  own = std::move(*claimed);

  const std::vector<CatalogueDataSet> catalogue = DataSetCatalogue(s);
  if (catalogue.empty()) {
    io.Tell(Text("Nie odczytano zestawów danych instalacji"));
    return checks::Outcome::kFailed;
  }

  const console::Attr attr = s.Std(shell::C_S);
  Collection collection(mode, *work);
  // Data sets may share their client directory, and a data set's systems
  // all reach the same one: each table is read once.
  std::set<std::string> read;
  bool stopped = false;
  for (const CatalogueDataSet& set : catalogue) {
    if (stopped) break;
    if (!KeepsClients(set)) continue;
    const std::string dir = set.Directory("04_BA0");
    if (dir.empty()) {
      io.Report(Text("Nie sprawdzono klientów: ") + SetLabel(set) + " - brak katalogu 04_BA0");
      continue;
    }
    const std::optional<std::string> host = data::HostPath(s, dir);
    if (host && !read.insert(xb::cp852::Upper(*host)).second) continue;
    xb::Status failure;
    xb::Table* kl = OpenClients(s, dir, &failure);
    const int symbol = kl ? kl->FieldIndex("KLIENT") : -1, tax = kl ? kl->FieldIndex("NIP") : -1;
    if (!kl || symbol < 0 || tax < 0) {
      // Held by another station, or not there: the others are checked all
      // the same, and the report says which one was not.
      io.Report(Text("Nie sprawdzono klientów: ") + SetLabel(set));
      io.Report("   " + dir + "KLIENCI.DBF " +
                (kl ? std::string("- brak pola KLIENT lub NIP")
                    : failure.ok() ? std::string("- przerwano") : data::ReasonText(failure)));
      data::VELTCLOSE(s, ids::kKl);
      continue;
    }
    io.Paint([&](console::Screen& scr) { scr.Box(14, 10, 16, 70, console::kFrameDouble, attr, true); });
    xb::Status st;
    const uint32_t total = kl->RecCount();
    for (uint32_t r = 1; r <= total && st.ok(); ++r) {
      st = kl->GoTo(r);
      if (!st.ok() || kl->Deleted()) continue;
      const std::string client(kl->FieldBytes(symbol));
      st = collection.Add(client, kl->FieldBytes(tax), set);
      if (io.Step(r, total, [&](console::Screen& scr) {
            scr.Write(15, 12, Fixed(client + "  Odz:" + Trimmed(set.branch) + "  Z:" + Trimmed(set.name), 58), attr);
          })) {
        stopped = true;
        break;
      }
    }
    data::VELTCLOSE(s, ids::kKl);
    if (!st.ok()) {
      io.Tell(Text("Kontrola nie została zakończona.;") + data::ReasonText(st));
      return checks::Outcome::kFailed;
    }
  }
  if (stopped) {
    // The pairs of the clients read so far would read as all of them.
    io.Report("Przerwano!");
    return checks::Outcome::kStopped;
  }

  auto rows = Ordered(*work, mode);
  if (!rows.ok()) {
    io.Tell(Text("Kontrola nie została zakończona.;") + data::ReasonText(rows.status()));
    return checks::Outcome::kFailed;
  }
  std::vector<std::string> errors;
  for (size_t i = 0; i + 1 < rows->size(); ++i) {
    const Collected& a = (*rows)[i];
    const Collected& b = (*rows)[i + 1];
    const bool pair = mode == kBySymbol ? a.symbol == b.symbol && a.tax != b.tax : a.tax == b.tax && a.symbol != b.symbol;
    if (!pair) continue;
    errors.push_back(Trimmed(a.symbol) + "(" + Trimmed(a.tax) + ") i " + Trimmed(b.symbol) + "(" + Trimmed(b.tax) + ")");
    for (const Collected* c : {&a, &b}) io.Report(TrimmedEnd(c->symbol + " " + c->tax + " " + c->branch + " " + c->set));
    io.Report(TrimmedEnd("   " + b.note));
  }
  work.reset();
  own.reset();
  if (!errors.empty()) {
    std::string box = "Bledy";
    for (size_t i = 0; i < errors.size() && i < kShownPairs; ++i) box += ";" + errors[i];
    if (errors.size() > kShownPairs) {
      box += Text(";... i ") + std::to_string(errors.size() - kShownPairs) + Text(" dalszych (w raporcie)");
    }
    io.Tell(box, {}, false);
  }
  if (io.interactive()) (void)reports::WYDRAP1(s);
  return errors.empty() ? checks::Outcome::kNothingFound : checks::Outcome::kFound;
}

checks::CheckSpec MakeSpec() {
  checks::CheckSpec c;
  c.name = "klienci";
  c.menu_path = {"3 Funkcje inne", Text("7 Kontrola klientów")};
  c.procedure = "SPRKLI";
  c.questions = {ModeQuestion()};
  c.summary = "the client tables (KLIENCI.DBF) of every data set of every branch: a symbol with two tax numbers "
              "(tryb symbol) or a tax number with two symbols (tryb nip), each pair in the report";
  c.run = RunSprkli;
  return c;
}

const checks::CheckSpec& Spec() {
  static const checks::CheckSpec spec = MakeSpec();
  return spec;
}

}  // namespace
}  // namespace client_check

checks::CheckSpec ClientCheck() { return client_check::Spec(); }

void ConnectClientCheck(shell::Session& session) {
  session.callbacks().Register("SPRKLI", [](shell::Session& s, std::vector<xb::Value>&) {
    (void)checks::RunFromMenu(s, client_check::Spec());
    return xb::Value();
  });
}

}  // namespace maintenance

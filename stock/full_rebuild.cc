/*
 * Runs the full card rebuild as a chain of three repairs: the stock cards' counters from the
 * turnover lines (NALICZX), then the product cards (KC_NAL), then the delivery lots (NAPKMP),
 * optionally after reindexing five tables. Each step gets a StepIo that carries one shared
 * RunChain id and reads its answers from the spec's questions under its own prefix, so the journal
 * lists all the steps as one run. A step begins only when the one before it Completed. The report
 * records how far the chain went, and the print question ends the run unless the product step was
 * interrupted.
 */
#include "stock/full_rebuild.h"

#include <string>
#include <vector>

#include "checks/step_io.h"
#include "console/text.h"
#include "data/open.h"
#include "data/repair_journal.h"
#include "data/table_ids.h"
#include "reports/check_report.h"
#include "session/session.h"
#include "specs/lots_from_cards.h"
#include "stock/card_repair.h"
#include "stock/product_cards.h"
#include "stock/turnover_accumulation.h"
#include "xbase/dates.h"

namespace stock {

namespace {

using checks::Outcome;
using console::Text;

// The prefixes of the three steps' questions in the chain's own list.
constexpr const char* kCardsStep = "km-";
// Each prefix is used twice, when the spec gathers a step's questions and when Run builds that
// step's StepIo, so both places must keep the same strings.
constexpr const char* kProductsStep = "kp-";
constexpr const char* kLotsStep = "kmp-";

// The tables whose indexes the rebuild may build anew first, in this order.
constexpr int kReindexed[] = {data::ids::kKm, data::ids::kKc, data::ids::kKmp, data::ids::kOb, data::ids::kObp};

// kStopped, kFailed or any other outcome breaks the chain.
bool Completed(Outcome o) { return o == Outcome::kNothingFound || o == Outcome::kFound; }

// Builds the indexes of the rebuild's tables anew, each table on its own
// and closed again; false as soon as one cannot be had.
bool Reindex(shell::Session& s) {
  // A failing table stops the loop: the tables before it stay reindexed, and the ones after it are
  // not touched.
  for (int id : kReindexed) {
    const bool opened = data::VELTOPEN(s, id, {}, "I");
    // Closed right after the open attempt, whatever its result.
    data::VELTCLOSE(s, id);
    if (!opened) return false;
  }
  return true;
}

Outcome RunFullRebuild(shell::Session& s, checks::CheckIo& io) {
  shell::Procedure proc(s, "NALICZALL", __LINE__);
  // Used for its question texts; FullRebuildRepair hands back a copy of the static spec on each
  // call.
  const checks::CheckSpec spec = FullRebuildRepair();
  if (NinetiesMonth(s.vars().Text("MKCMC"))) {
    io.Tell(Text("Program mzktl4 nalicza poprawnie obroty roczne i miesięczne; od stycznia 2000 roku!!!"));
    return Outcome::kFailed;
  }
  reports::OTW_RAPORT(s);
  io.Report("Data:" + xb::Dtoc(xb::Today(), xb::GetSettings()) +
            Text(" Początek pełnego naliczania kartotek na podstawie zbioru obrotów"));
  // Only the first button reindexes, and a reindex failure ends the run as kFailed before the
  // confirmation is asked.
  if (io.Ask(spec.question("indeksowac")) == 1) {
    if (!Reindex(s)) return Outcome::kFailed;
    io.Report("Poindeksowano zbiory MZ:KC,KM,KMP,OBRN,OBRP");
  }
  if (io.Ask(spec.question("potwierdzenie")) != 1) return Outcome::kStopped;

  // One run id for the three steps' journal rows.
  const checks::CheckIo::RunChain chain{data::NewRepairRunId(), "NALICZALL"};
  // The StepIo carries the chain's run id and this step's prefix, so the step's journal rows join
  // the one run and its questions are read under that prefix.
  checks::StepIo cards_io(io, chain, kCardsStep);
  Outcome outcome = NALICZX(s, cards_io, 1, true);
  // These three lines are reported whatever the cards' step returned.
  io.Report(Text("Naliczono na podstawie zbioru obrotów odpowiednio obroty roczne i miesięczne"));
  io.Report(Text("i wstawiono w odpowiednie pola zbioru km.dbf- Kartoteki Magazynowe"));
  io.Report(Text("tzn.do pól km->przyr_il(war), rozr->il(war,km->przym_il(war) i rozm->il(war)"));
  // A stopped or failed cards' step skips the other two steps but still reaches the print
  // question.
  if (Completed(outcome)) {
    checks::StepIo products_io(io, chain, kProductsStep);
    const Outcome products = KC_NAL(s, products_io, 'N');
    // An interrupted product step returns at once with its own outcome, so no print question is
    // asked.
    if (!Completed(products)) {
      io.Report(Text("Przerwano \"Pełne naliczanie...\""));
      return products;
    }
    io.Report("Naliczono KC na podstawie zbioru KM");
    checks::StepIo lots_io(io, chain, kLotsStep);
    const Outcome lots = specs::NAPKMP(s, lots_io);
    // A lots step that did not complete replaces the chain's outcome with its own.
    if (!Completed(lots)) {
      io.Report("Nie skorygowano KMP");
      outcome = lots;
    } else {
      io.Report(Text("Skorygowano KMP wg KM; tzn.jeśli były niezgodności"));
      io.Report(Text("to utworzono jedną specyfikację dostaw wg KM z ceną średnią"));
      // kFound from any step wins: cards nothing found, products found and lots nothing found give
      // kFound.
      if (products == Outcome::kFound || lots == Outcome::kFound) outcome = Outcome::kFound;
    }
  }
  // WYDRAP runs only when io is interactive, even after a yes.
  if (io.Ask(spec.question("drukowac")) == 1 && io.interactive()) reports::WYDRAP(s);
  return outcome;
}

checks::CheckSpec MakeFullRebuildSpec() {
  checks::CheckSpec c;
  c.name = "pelne-odtworzenie";
  c.menu_path = {"2 Funkcje odbudowy bazy", Text("2 Pełne odtworzenie kartotek")};
  c.procedure = "NALICZALL";
  c.repair = true;
  c.summary = "the stock cards' year rebuilt from the turnover lines, then the product cards (KC) and the delivery "
              "lots (KMP) from the stock cards (KM), as one run of the journal";
  c.questions.push_back({.id = "indeksowac",
                         .text = Text("Czy poindeksować zbiory MZ ?"),
                         .buttons = {"TAK", "NIE"},
                         .values = {"tak", "nie"},
                         .unattended = 2});
  c.questions.push_back(
      {.id = "potwierdzenie",
       .text = Text("Funkcja na początku naliczy na podstawie zbioru obrotów; odpowiednio obroty roczne i "
                    "miesięczne;i wstawi w odpowiednie pola zbioru km.dbf- Kartoteki Magazynowe;tzn.do pól "
                    "km->przyr_il(war), rozr->il(war,km->przym_il(war); i rozm->il(war)"),
       .buttons = {Text("Wykonać"), "Rezygnacja"},
       .values = {"wykonac", "rezygnacja"},
       .unattended = 1});
  // Each step's questions join the chain's list under its prefix, so the lots step's wartosci is
  // answered as kmp-wartosci; the cards' step brings only its warehouse question.
  for (const auto& [prefix, questions] :
       {std::pair<std::string, std::vector<shell::Question>>{kCardsStep, {YearlyAccumulationRepair().question("magazyn")}},
        {kProductsStep, ProductCardsRecalculation().questions},
        {kLotsStep, specs::LotsFromCardsRepair().questions}}) {
    for (shell::Question& q : checks::StepIo::Prefixed(questions, prefix)) c.questions.push_back(std::move(q));
  }
  c.questions.push_back({.id = "drukowac",
                         .text = Text("Czy wydrukowć raport?"),
                         .buttons = {"TAK", "NIE"},
                         .values = {"tak", "nie"},
                         .unattended = 2});
  c.run = RunFullRebuild;
  return c;
}

}  // namespace

// Built once on the first call; each caller gets its own copy.
checks::CheckSpec FullRebuildRepair() {
  static const checks::CheckSpec spec = MakeFullRebuildSpec();
  return spec;
}

void NALICZALL(shell::Session& s) { (void)checks::RunFromMenu(s, FullRebuildRepair()); }

void ConnectFullRebuild(shell::Session& session) {
  // Any arguments from the caller are ignored.
  session.callbacks().Register("NALICZALL", [](shell::Session& s, std::vector<xb::Value>&) {
    NALICZALL(s);
    return xb::Value();
  });
}

}  // namespace stock

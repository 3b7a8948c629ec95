// The document files check over the turnovers (OBROTKI of OBRP with the
// posting month tested) on a large demo data set, against a bare engine
// pass doing the same reads: every line in the lines' first index order,
// a seek of its header once per document, a seek of its stock card once
// per run of lines of one item when the line is of this year, and the
// posting month compared with the date.
//
//   BM_BareDocumentFiles  the bare pass; "found" the lines without header,
//                         without card or of another month
//   BM_DocumentFilesCheck OBROTKI(2, month test) on the headless console,
//                         its messages and lists left with Esc, deleting
//                         nothing; "found" the lines it listed
//
// The data set is made once per process (bench/demo_bench.h);
// MZ_BENCH_ITEMS and MZ_BENCH_LINES set its size.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "bench/demo_bench.h"
#include "checks/console_check_io.h"
#include "checks/document_files.h"
#include "reports/check_report.h"
#include "xbase/table.h"

namespace {

using bench::Headless;
using bench::OpenWithIndexes;

bench::DemoDataSet& Data() {
  static bench::DemoDataSet d("document-files");
  return d;
}

// The warehouse month of the bench station (bench::Headless) is 25.03.
constexpr const char* kYear = "25";

uint64_t BarePass() {
  const bench::DemoDataSet& d = Data();
  auto lines = OpenWithIndexes(d.dir() + "OBRP.DBF", {"OBRP.NTX", "OBRP1.NTX", "OBRP2.NTX", "OBRPL.NTX"}, 1);
  auto headers = OpenWithIndexes(d.dir() + "OBRN.DBF", {"OBRN.NTX", "OBRNK.NTX", "OBRNO.NTX"}, 1);
  auto cards = OpenWithIndexes(d.dir() + "KM.DBF", {"KM.NTX", "KMI.NTX", "KM3.NTX", "KM4.NTX"}, 1);
  if (!lines || !headers || !cards) return 0;
  xb::Table& l = *lines;
  int identity[7];
  const char* names[] = {"WYR", "MAGAZYN", "RODZDOK", "PRZYROZ", "NRDOK", "WYR1", "MAG1"};
  for (int i = 0; i < 7; ++i) identity[i] = l.FieldIndex(names[i]);
  const int sww = l.FieldIndex("SWW"), datad = l.FieldIndex("DATAD"), dataks = l.FieldIndex("DATAKS");
  uint64_t found = 0;
  std::string document, card, key;
  bool has_header = false, has_card = false;
  for (xb::Status st = l.GoTop(); st.ok() && !l.Eof(); st = l.Skip(1)) {
    const std::string_view ks = l.FieldBytes(dataks), date = l.FieldBytes(datad);
    found += date.size() < 6 || ks != date.substr(2, 4);
    key.clear();
    for (int f : identity) key += l.FieldBytes(f);
    if (key != document) {
      if (!headers->SeekRaw(key).ok()) return 0;
      has_header = headers->Found();
      document = key;
    }
    found += !has_header;
    if (ks.substr(0, 2) == kYear) {
      key.assign(l.FieldBytes(identity[1]));
      key += l.FieldBytes(sww);
      if (key != card) {
        if (!cards->SeekRaw(key).ok()) return 0;
        has_card = cards->Found();
        card = key;
      }
      found += !has_card;
    }
  }
  return found;
}

uint64_t Check() {
  const bench::DemoDataSet& d = Data();
  Headless h(d.root());
  static const checks::CheckSpec spec = checks::DocumentFilesCheck();
  checks::ConsoleCheckIo io(h.session);
  reports::OTW_RAPORT(h.session, true);
  // No script: every message, list and question reads Esc, which deletes
  // nothing.
  const checks::DocumentFilePass pass =
      checks::OBROTKI(h.session, io, spec, checks::DocumentFile::kTurnover, true);
  return pass.ran && !pass.failed && !pass.interrupted ? pass.found : 0;
}

void Bench(benchmark::State& state, uint64_t (*pass)()) {
  const bench::DemoDataSet& d = Data();
  if (!d.error().empty()) return state.SkipWithError(d.error().c_str());
  uint64_t found = 0;
  for (auto _ : state) found = pass();
  if (found == 0) return state.SkipWithError("the pass did not run to its end or found nothing");
  state.counters["lines"] = d.lines();
  state.counters["found"] = static_cast<double>(found);
}

void BM_BareDocumentFiles(benchmark::State& s) { Bench(s, BarePass); }
void BM_DocumentFilesCheck(benchmark::State& s) { Bench(s, Check); }

BENCHMARK(BM_BareDocumentFiles)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_DocumentFilesCheck)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

BENCHMARK_MAIN();

// Our files against independent readers and writers from Debian: python3
// dbfread (tables and memos) and Perl XBase (tables, memos and NTX walks).
// They run as real processes; a test is skipped when its tool is missing
// (scripts/setup.sh installs both).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "tools/xbtool_test_util.h"
#include "xbase/cp852.h"
#include "xbase/dates.h"
#include "xbase/expr.h"
#include "xbase/ntx.h"
#include "xbase/table.h"

namespace xbtool::testing {
namespace {

const std::string kPython = "/usr/bin/python3";  // Debian's, where python3-dbfread lives
const std::string kPerl = "/usr/bin/perl";
const std::string kScripts = MZ_SOURCE_DIR "/tests/interop/";

bool HasDbfread() {
  return IsExecutable(kPython) && RunProcess({kPython, "-c", "import dbfread"}).exit_code == 0;
}
bool HasPerlXBase() {
  return IsExecutable(kPerl) && RunProcess({kPerl, "-MXBase", "-MXBase::Index", "-e", "1"}).exit_code == 0;
}

// Escapes a value the way the reader scripts print it.
std::string Escape(const std::string& s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      default: out += c;
    }
  }
  return out;
}

// One record, every value as UTF-8 text in the readers' normal form
// (empty = blank field).
struct Row {
  bool deleted;
  std::vector<std::string> cells;
  std::string Line() const {
    std::string line = deleted ? "*" : " ";
    for (const std::string& c : cells) line += "\t" + Escape(c);
    return line;
  }
};

const std::vector<xb::FieldDef> kFields = {
    {"KOD", 'C', 10, 0},     {"NAZWA", 'C', 40, 0}, {"DLUGI", 'C', 300, 0}, {"ILOSC", 'N', 10, 2},
    {"SZT", 'N', 5, 0},      {"DATA", 'D', 8, 0},   {"AKTYWNY", 'L', 1, 0}, {"OPIS", 'M', 10, 0},
};

std::string Repeat(const std::string& unit, size_t n) {
  std::string s;
  for (size_t i = 0; i < n; ++i) s += unit;
  return s;
}

std::vector<Row> SampleRows() {
  const std::string long_memo = Repeat("Zażółć gęślą jaźń. ", 40);  // spans several 512-byte blocks
  return {
      {false,
       {"A-01", "Żółta śruba M6", Repeat("ąęł", 100), "-1234.56", "-7", "20240229", "T",
        "pierwsza linia\r\ndruga\tz tabem\\ i ukośnikiem"}},
      {true, {"A-02", "Łożysko", "", "0.50", "0", "", "F", ""}},
      {false, {"B-01", "ĄĆĘŁŃÓŚŹŻ ąćęłńóśźż", "x", "9999999.99", "99999", "19991231", "", long_memo}},
      // 511 bytes: the terminator's second byte falls into the next block.
      {false, {"B-02", "", "", "", "", "", "", std::string(511, 'm')}},
      {false, {"C-01", "  wcięty", "", "-0.01", "-1", "20000101", "F", "krótki"}},
  };
}

// Writes the rows with our engine.
void WriteTable(const std::string& path, const std::vector<Row>& rows) {
  ASSERT_TRUE(xb::Table::Create(path, kFields).ok());
  xb::OpenOptions opts;
  opts.mode = xb::ShareMode::kExclusive;
  auto opened = xb::Table::Open(path, opts);
  ASSERT_TRUE(opened.ok()) << opened.status().ToString();
  xb::Table& t = **opened;
  for (const Row& row : rows) {
    ASSERT_TRUE(t.Append().ok());
    for (size_t i = 0; i < kFields.size(); ++i) {
      const std::string& c = row.cells[i];
      if (c.empty()) continue;
      xb::Value v;
      switch (kFields[i].type) {
        case 'C': v = xb::Value::Char(xb::cp852::FromUtf8(c)); break;
        case 'M': v = xb::Value::Memo(xb::cp852::FromUtf8(c)); break;
        case 'N': v = xb::Value::Num(std::stod(c)); break;
        case 'D':
          v = xb::Value::Date(xb::JulianFromYmd(std::stoi(c.substr(0, 4)), std::stoi(c.substr(4, 2)),
                                                std::stoi(c.substr(6, 2))));
          break;
        case 'L': v = xb::Value::Logical(c == "T"); break;
      }
      xb::Status st = t.Put(static_cast<int>(i), v);
      ASSERT_TRUE(st.ok()) << kFields[i].name << ": " << st.ToString();
    }
    if (row.deleted) {
      ASSERT_TRUE(t.Delete().ok());
    }
  }
  ASSERT_TRUE(t.Close().ok());
}

// Line by line, so that a failure shows only the records that differ.
void ExpectSameLines(const std::vector<std::string>& got, const std::vector<std::string>& want) {
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], want[i]) << "line " << i + 1;
}

TEST(InteropTest, DbfreadReadsOurTable) {
  if (!HasDbfread()) GTEST_SKIP() << "python3-dbfread not installed for " << kPython;
  TempDir dir;
  const std::string path = dir / "TOWARY.DBF";
  const std::vector<Row> rows = SampleRows();
  WriteTable(path, rows);
  ProcessResult r = RunProcess({kPython, kScripts + "dbfread_dump.py", path});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // dbfread lists the active records first, then the deleted ones.
  std::vector<std::string> want;
  for (bool deleted : {false, true}) {
    for (const Row& row : rows) {
      if (row.deleted == deleted) want.push_back(row.Line());
    }
  }
  ExpectSameLines(Lines(r.out), want);
}

TEST(InteropTest, PerlXBaseReadsOurTable) {
  if (!HasPerlXBase()) GTEST_SKIP() << "Perl XBase (libdbd-xbase-perl) not installed";
  TempDir dir;
  const std::string path = dir / "towary.dbf";
  const std::vector<Row> rows = SampleRows();
  WriteTable(path, rows);
  ProcessResult r = RunProcess({kPerl, kScripts + "xbase_dump.pl", path});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  std::vector<std::string> got = Lines(r.out), want;
  for (const Row& row : rows) want.push_back(row.Line());
  // Perl XBase ends a memo only at two 0x1A bytes.  A 511-byte memo has just
  // one in its block (the second went into the next block, where the next
  // memo overwrote it, as other xBase programs do), so Perl reads on into
  // the next memo; compare that memo up to its first 0x1A.
  ASSERT_EQ(got.size(), want.size());
  got[3] = got[3].substr(0, got[3].find('\x1A'));
  ExpectSameLines(got, want);
}

// A multi-level index: Perl XBase walks the pages itself and must find every
// record under the key we stored.  Its walk repeats some interior keys, so
// pairs are compared by record number.
TEST(InteropTest, PerlXBaseWalksOurIndex) {
  if (!HasPerlXBase()) GTEST_SKIP() << "Perl XBase (libdbd-xbase-perl) not installed";
  TempDir dir;
  const std::string dbf = dir / "KODY.DBF", ntx = dir / "KODY.NTX";
  ASSERT_TRUE(xb::Table::Create(dbf, {{"KOD", 'C', 12, 0}}).ok());
  xb::OpenOptions opts;
  opts.mode = xb::ShareMode::kExclusive;
  auto opened = xb::Table::Open(dbf, opts);
  ASSERT_TRUE(opened.ok()) << opened.status().ToString();
  xb::Table& t = **opened;
  const char* prefixes[] = {"A", "\xA4", "C", "\x8F", "L", "\x9D", "Z", "\xBD"};  // A Ą C Ć L Ł Z Ż
  std::map<uint32_t, std::string> want;
  const uint32_t kCount = 3000;
  for (uint32_t rec = 1; rec <= kCount; ++rec) {
    // Every tenth key repeats the one before it: equal keys span pages.
    uint32_t n = rec % 10 == 0 ? rec - 1 : rec;
    char key[16];
    std::snprintf(key, sizeof key, "%s%06u", prefixes[(n * 7) % 8], (n * 7919) % 100000);
    ASSERT_TRUE(t.Append().ok());
    ASSERT_TRUE(t.Put(0, xb::Value::Char(key)).ok());
    want[rec] = key;
  }
  xb::IndexOptions index;
  index.key_expr = "KOD";
  xb::Status st = t.CreateIndex(ntx, index);
  ASSERT_TRUE(st.ok()) << st.ToString();
  ASSERT_TRUE(t.Close().ok());
  // The root must be an interior page: its first item has a child.
  const std::string file = ReadFile(ntx);
  auto u32 = [&](size_t at) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<uint8_t>(file[at + i]);
    return v;
  };
  const uint32_t root = u32(4);
  ASSERT_LT(root + 4u, file.size());
  const uint32_t first_slot = static_cast<uint8_t>(file[root + 2]) | static_cast<uint8_t>(file[root + 3]) << 8;
  ASSERT_NE(u32(root + first_slot), 0u) << "expected an index of more than one level";

  ProcessResult r = RunProcess({kPerl, kScripts + "xbase_keys.pl", ntx});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  std::map<uint32_t, std::string> got;
  for (const std::string& line : Lines(r.out)) {
    size_t tab = line.find('\t');
    ASSERT_NE(tab, std::string::npos) << line;
    uint32_t rec = static_cast<uint32_t>(std::stoul(line.substr(0, tab)));
    std::string key = line.substr(tab + 1);
    auto [it, inserted] = got.emplace(rec, key);
    EXPECT_EQ(it->second, key) << "record " << rec << " listed under two keys";
  }
  EXPECT_EQ(got, want);
}

// Files another program wrote: header length with a single 0x0D, the year
// stored as year % 100, field addresses filled in, '?' in blank logicals and
// a memo file header of its own making.
TEST(InteropTest, WeReadPerlXBaseTable) {
  if (!HasPerlXBase()) GTEST_SKIP() << "Perl XBase (libdbd-xbase-perl) not installed";
  TempDir dir;
  const std::string dbf = dir / "obcy.dbf";
  const std::vector<Row> rows = SampleRows();
  std::string spec, input;
  for (const xb::FieldDef& f : kFields) {
    if (!spec.empty()) spec += ",";
    spec += f.name + ":" + f.type + ":" + std::to_string(f.len) + ":" + std::to_string(f.dec);
  }
  for (const Row& row : rows) input += row.Line() + "\n";
  ProcessResult w = RunProcess({kPerl, kScripts + "xbase_write.pl", dbf, spec}, input);
  ASSERT_EQ(w.exit_code, 0) << w.err;

  xb::OpenOptions opts;
  opts.read_only = true;
  auto opened = xb::Table::Open(dbf, opts);
  ASSERT_TRUE(opened.ok()) << opened.status().ToString();
  xb::Table& t = **opened;
  ASSERT_EQ(t.RecCount(), rows.size());
  ASSERT_EQ(t.fields().size(), kFields.size());
  for (uint32_t rec = 1; rec <= rows.size(); ++rec) {
    SCOPED_TRACE("record " + std::to_string(rec));
    ASSERT_TRUE(t.GoTo(rec).ok());
    const Row& row = rows[rec - 1];
    EXPECT_EQ(t.Deleted(), row.deleted);
    for (size_t i = 0; i < kFields.size(); ++i) {
      std::string want = row.cells[i];
      std::string got;
      xb::Value v = t.Get(static_cast<int>(i));
      switch (kFields[i].type) {
        case 'C': {
          got = xb::cp852::ToUtf8(v.str());
          got.erase(got.find_last_not_of(' ') + 1);
          break;
        }
        case 'M': {
          auto memo = t.GetMemo(static_cast<int>(i));
          ASSERT_TRUE(memo.ok()) << memo.status().ToString();
          got = xb::cp852::ToUtf8(*memo);
          break;
        }
        case 'N': {
          // Blank and zero both read as 0.
          char buf[32];
          std::snprintf(buf, sizeof buf, "%.*f", kFields[i].dec, v.num());
          got = buf;
          if (want.empty()) want = kFields[i].dec ? "0." + std::string(kFields[i].dec, '0') : "0";
          break;
        }
        case 'D':
          got = v.date() == 0 ? "" : xb::Dtos(v.date());
          break;
        case 'L':
          got = v.logical() ? "T" : "F";
          if (want.empty()) want = "F";  // '?' reads as false
          break;
      }
      EXPECT_EQ(got, want) << kFields[i].name;
    }
  }
  ASSERT_TRUE(t.Close().ok());

  // And our checker accepts what the other program wrote.
  ProcessResult v = RunProcess({MZ_BUILD_DIR "/xbtool", "verify", dbf});
  EXPECT_EQ(v.exit_code, 0) << v.out << v.err;
}

}  // namespace
}  // namespace xbtool::testing

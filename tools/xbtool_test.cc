// xbtool run as a real process, the way an administrator runs it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "tools/xbtool_test_util.h"
#include "xbase/table.h"

namespace xbtool::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::ContainsRegex;

const std::string kTool = MZ_BUILD_DIR "/xbtool";

const char kStructure[] =
    "# stock items\n"
    "KOD,C,8,0\n"
    "nazwa, c, 30\n"  // case and spacing as people type them
    "ILOSC,N,8,2\n"
    "DATA,D,8,0\n"
    "AKTYWNY,L\n"
    "OPIS,M,10,0\n";

// Exactly what dump prints for these records, so load + dump round-trips.
// Names chosen so that PL852 order (A Ą B C Ć ... L Ł ... Z Ź Ż) differs
// from byte order.
const char kRows[] =
    ",KOD,NAZWA,ILOSC,DATA,AKTYWNY,OPIS\n"
    ",A-01,Żółta śruba M6,12.50,20240229,T,\"pierwsza linia\ndruga, z przecinkiem\"\n"
    "*,A-02,\"Łożysko \"\"kulkowe\"\"\",-3.25,,F,\n"
    ",B-01,Ćma,0.00,19991231,,\n"
    ",B-02,Ąb,-123.40,20260101,T,krótki\n"
    ",C-01,Cukier,,,F,\n";

// Byte surgery on the files of one test table.
struct Files {
  std::string dbf, dir;

  void Patch(const std::string& path, size_t off, const std::string& bytes) const {
    std::string data = ReadFile(path);
    ASSERT_LE(off + bytes.size(), data.size()) << path;
    data.replace(off, bytes.size(), bytes);
    WriteFile(path, data);
  }
  // Overwrites bytes of record `recno` at `off` (0 = the deletion flag).
  void PatchRecord(uint32_t recno, uint32_t off, const std::string& bytes) const {
    std::string h = ReadFile(dbf).substr(0, 12);
    auto u16 = [&](size_t at) {
      return static_cast<uint32_t>(static_cast<uint8_t>(h[at]) | static_cast<uint8_t>(h[at + 1]) << 8);
    };
    Patch(dbf, u16(8) + (recno - 1) * u16(10) + off, bytes);
  }
  void SetHeaderCount(uint32_t n) const {
    Patch(dbf, 4, std::string{static_cast<char>(n & 0xFF), static_cast<char>(n >> 8), 0, 0});
  }
};

// Offsets in a record: flag 0, KOD 1, NAZWA 9, ILOSC 39, DATA 47,
// AKTYWNY 55, OPIS 56.
constexpr uint32_t kIloscOff = 39, kDataOff = 47, kOpisOff = 56;

class XbtoolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(IsExecutable(kTool)) << kTool << " not built";
    ASSERT_FALSE(dir_.path().empty());
    table_ = dir_ / "towary.dbf";
  }

  ProcessResult Tool(std::vector<std::string> args, const std::string& input = {}) {
    args.insert(args.begin(), kTool);
    return RunProcess(args, input);
  }

  // towary.dbf in `dir` with the rows above and three indexes.
  void MakeTable(const std::string& dir) {
    const std::string dbf = dir + "/towary.dbf";
    WriteFile(dir + "/towary.str", kStructure);
    ProcessResult r = Tool({"create", dbf, dir + "/towary.str"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    r = Tool({"load", dbf}, kRows);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    for (auto [file, key, cond] : {std::tuple{"nazwa.ntx", "NAZWA", ""},
                                   std::tuple{"ilosc.ntx", "ILOSC", ""},
                                   std::tuple{"akt.ntx", "KOD", "AKTYWNY"}}) {
      std::vector<std::string> args = {"index", dbf, dir + "/" + file, key};
      if (*cond) args.push_back(cond);
      r = Tool(args);
      ASSERT_EQ(r.exit_code, 0) << file << ": " << r.err;
    }
  }
  void MakeTable() { MakeTable(dir_.path()); }

  TempDir dir_;
  std::string table_;
};

TEST_F(XbtoolTest, CreateLoadInfoDumpRoundTrip) {
  MakeTable();
  // The file was created as towary.dbf; any spelling finds it.
  ProcessResult info = Tool({"info", dir_ / "TOWARY.DBF"});
  ASSERT_EQ(info.exit_code, 0) << info.err;
  EXPECT_THAT(info.out, HasSubstr("version: 0x83"));
  EXPECT_THAT(info.out, HasSubstr("header length: 226\n"));
  EXPECT_THAT(info.out, HasSubstr("record length: 66\n"));
  EXPECT_THAT(info.out, HasSubstr("records: 5\n"));
  EXPECT_THAT(info.out, ContainsRegex("NAZWA +C +30 +0"));
  EXPECT_THAT(info.out, ContainsRegex("ILOSC +N +8 +2"));
  EXPECT_THAT(info.out, ContainsRegex("OPIS +M +10 +0"));

  ProcessResult dump = Tool({"dump", dir_ / "Towary.Dbf"});
  ASSERT_EQ(dump.exit_code, 0) << dump.err;
  EXPECT_EQ(dump.out, kRows);

  // Text is stored in code page 852, not UTF-8: Ż is 0xBD.
  EXPECT_THAT(ReadFile(table_), HasSubstr("\xBD\xA2\x88ta \x98ruba M6"));
}

TEST_F(XbtoolTest, IndexKeysInCollationOrder) {
  MakeTable();
  ProcessResult keys = Tool({"keys", dir_ / "NAZWA.NTX", table_});
  ASSERT_EQ(keys.exit_code, 0) << keys.err;
  std::vector<std::string> got;
  for (const std::string& line : Lines(keys.out)) got.push_back(line.substr(0, line.find_last_not_of(' ') + 1));
  EXPECT_EQ(got, (std::vector<std::string>{"4\tĄb", "5\tCukier", "3\tĆma", "2\tŁożysko \"kulkowe\"",
                                           "1\tŻółta śruba M6"}));

  // Numbers in numeric order, negatives first; blank reads as 0 and keeps
  // record order among equal keys.
  keys = Tool({"keys", dir_ / "ilosc.ntx", table_});
  ASSERT_EQ(keys.exit_code, 0) << keys.err;
  std::vector<std::string> recnos;
  for (const std::string& line : Lines(keys.out)) recnos.push_back(line.substr(0, line.find('\t')));
  EXPECT_EQ(recnos, (std::vector<std::string>{"4", "2", "3", "5", "1"}));

  // FOR: only the active records.
  keys = Tool({"keys", dir_ / "akt.ntx", table_});
  ASSERT_EQ(keys.exit_code, 0) << keys.err;
  EXPECT_EQ(keys.out, "1\tA-01    \n4\tB-02    \n");
}

// The progress bar is drawn only on a terminal: with standard error in a
// file the long commands write only their own messages there.
TEST_F(XbtoolTest, WithoutATerminalTheLongCommandsShowNoProgress) {
  MakeTable();
  const struct {
    std::vector<std::string> args;
    const char* input;
    const char* err;
  } cases[] = {
      {{"index", table_, dir_ / "kod.ntx", "KOD"}, "", ""},
      {{"verify", table_, dir_ / "nazwa.ntx", dir_ / "kod.ntx"}, "", ""},
      {{"load", table_, dir_ / "nazwa.ntx"}, "KOD,NAZWA\nD-01,Aa\nD-02,Bb\n", "xbtool: 2 records loaded\n"},
      {{"load", table_}, "KOD\nZA-DLUGI-KOD\n",
       "xbtool: CSV line 2, field KOD: is 12 characters, the field holds 8; no records loaded\n"},
  };
  for (const auto& c : cases) {
    ProcessResult r = Tool(c.args, c.input);
    EXPECT_EQ(r.err, c.err) << c.args[0];
  }
}

TEST_F(XbtoolTest, VerifyPassesOnSoundFilesAndAfterLoadWithIndexes) {
  MakeTable();
  ProcessResult r = Tool({"verify", table_, dir_ / "nazwa.ntx", dir_ / "ilosc.ntx", dir_ / "akt.ntx"});
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(Lines(r.out).back(), "OK");

  // load keeps the indexes it is given; the one it was not given is stale.
  r = Tool({"load", table_, dir_ / "nazwa.ntx", dir_ / "akt.ntx"},
           "KOD,NAZWA,AKTYWNY\nD-01,Źdźbło,T\nD-02,Aa,F\n");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  r = Tool({"verify", table_, dir_ / "nazwa.ntx", dir_ / "akt.ntx"});
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  r = Tool({"verify", table_, dir_ / "ilosc.ntx"});
  EXPECT_EQ(r.exit_code, 1) << r.out;
  EXPECT_THAT(r.out, HasSubstr("missing from the index: record 6"));
  EXPECT_THAT(r.out, HasSubstr("missing from the index: record 7"));
}

TEST_F(XbtoolTest, VerifyReportsDamage) {
  struct Case {
    const char* name;
    std::function<void(const Files&)> damage;
    int exit_code;
    const char* message;
  };
  const Case cases[] = {
      {"flipped key byte",
       [](const Files& f) {
         std::string ntx = ReadFile(f.dir + "/nazwa.ntx");
         size_t at = ntx.find("Cukier");
         ASSERT_NE(at, std::string::npos);
         f.Patch(f.dir + "/nazwa.ntx", at + 1, "x");
       },
       1, "in the index but not in the table: record 5 key \"Cxkier"},
      {"garbage in a numeric field", [](const Files& f) { f.PatchRecord(3, kIloscOff, "  12a4  "); }, 1,
       "record 3, ILOSC (N8,2): \"  12a4  \" not a number"},
      {"impossible date", [](const Files& f) { f.PatchRecord(1, kDataOff, "20241301"); }, 1,
       "record 1, DATA (D8): \"20241301\" is not a date"},
      {"memo pointer past the memo file", [](const Files& f) { f.PatchRecord(1, kOpisOff, "       999"); }, 1,
       "block 999 lies past the end of the memo file"},
      {"deletion flag neither space nor star", [](const Files& f) { f.PatchRecord(2, 0, "X"); }, 1,
       "record 2: deletion flag \"X\""},
      // Appends in shared mode write the record before the header, so a
      // count that lags behind the size is normal: a warning only.
      {"header count behind the file size", [](const Files& f) { f.SetHeaderCount(3); }, 0,
       "warning: header says 3 records, the file holds 5"},
      {"header count beyond the file size", [](const Files& f) { f.SetHeaderCount(9); }, 0,
       "(the file may have been cut short)"},
      {"overflow asterisks", [](const Files& f) { f.PatchRecord(3, kIloscOff, "********"); }, 0,
       "warning: record 3, ILOSC (N8,2): filled with '*'"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string dir = dir_ / ("case" + std::to_string(n++));
    ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
    MakeTable(dir);
    Files files{dir + "/towary.dbf", dir};
    c.damage(files);
    ProcessResult r = Tool({"verify", files.dbf, dir + "/nazwa.ntx", dir + "/ilosc.ntx", dir + "/akt.ntx"});
    EXPECT_EQ(r.exit_code, c.exit_code) << r.out << r.err;
    EXPECT_THAT(r.out, HasSubstr(c.message)) << r.out;
    ASSERT_FALSE(r.out.empty());
    EXPECT_EQ(Lines(r.out).back().substr(0, 2), c.exit_code == 0 ? "OK" : "FA") << r.out;
  }
}

// In a UNIQUE index only one record of equal keys is indexed, and which one
// depends on the order of inserts: verify wants every distinct key once,
// each under a record that has it.
TEST_F(XbtoolTest, VerifyUniqueIndex) {
  MakeTable();
  ProcessResult r = Tool({"load", table_}, "KOD,NAZWA\nA-01,Cukier\nZ-01,Cukier\n");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  {
    xb::OpenOptions opts;
    opts.mode = xb::ShareMode::kExclusive;
    auto t = xb::Table::Open(table_, opts);
    ASSERT_TRUE(t.ok()) << t.status().ToString();
    xb::IndexOptions unique;
    unique.key_expr = "NAZWA";
    unique.unique = true;
    xb::Status st = (*t)->CreateIndex(dir_ / "uniq.ntx", unique);
    ASSERT_TRUE(st.ok()) << st.ToString();
    ASSERT_TRUE((*t)->Close().ok());
  }
  r = Tool({"verify", table_, dir_ / "uniq.ntx"});
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;

  std::string ntx = ReadFile(dir_ / "uniq.ntx");
  size_t at = ntx.find("Cukier");
  ASSERT_NE(at, std::string::npos);
  ntx[at + 1] = 'x';
  WriteFile(dir_ / "uniq.ntx", ntx);
  r = Tool({"verify", table_, dir_ / "uniq.ntx"});
  EXPECT_EQ(r.exit_code, 1) << r.out;
  EXPECT_THAT(r.out, HasSubstr("key \"Cukier\" of the table is missing from the index"));
  EXPECT_THAT(r.out, ContainsRegex("index holds record [0-9]+ key \"Cxkier\", which the record does not have"));
}

TEST_F(XbtoolTest, CountInNaturalAndIndexOrder) {
  MakeTable();
  const struct {
    std::vector<std::string> args;
    const char* out;
  } cases[] = {
      {{}, "5\n"},                                      // deleted records count too
      {{"--for", "ILOSC < 0"}, "2\n"},                 // one of them deleted
      {{"--shared", "--for", "AKTYWNY"}, "2\n"},
      {{"--index", dir_ / "AKT.NTX"}, "2\n"},          // the index holds only its FOR's records
      {{"--index", dir_ / "nazwa.ntx", "--for", "KOD = \"B\""}, "2\n"},
      {{"--for", "ILOSC > 1000"}, "0\n"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"count", table_};
    args.insert(args.end(), c.args.begin(), c.args.end());
    ProcessResult r = Tool(args);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, c.out) << ::testing::PrintToString(c.args);
  }
  EXPECT_EQ(Tool({"count"}).exit_code, 64);
  EXPECT_EQ(Tool({"count", table_, "--for"}).exit_code, 64);
  ProcessResult bad = Tool({"count", table_, "--for", "NIEMA > 1"});
  EXPECT_EQ(bad.exit_code, 2);
  EXPECT_THAT(bad.err, HasSubstr("NIEMA"));
}

TEST_F(XbtoolTest, ErrorsAndUsage) {
  MakeTable();
  struct Case {
    std::vector<std::string> args;
    std::string input;
    int exit_code;
    std::string message;
  };
  const Case cases[] = {
      {{"frobnicate"}, "", 64, "unknown command"},
      {{"info"}, "", 64, "xbtool info FILE.DBF"},
      {{"index", table_, dir_ / "x.ntx"}, "", 64, "xbtool index"},
      {{"info", dir_ / "brak.dbf"}, "", 2, "brak.dbf"},
      {{"create", table_, dir_ / "towary.str"}, "", 2, "already exists"},
      {{"load", table_}, "KOD,CENA\nX,1\n", 2, "the table has no field CENA"},
      {{"load", table_}, "KOD\nZA-DLUGI-KOD\n", 2, "CSV line 2, field KOD: is 12 characters, the field holds 8"},
      {{"load", table_}, "ILOSC\n123456.78\n", 2, "does not fit N(8,2)"},
      {{"load", table_}, "DATA\n20240230\n", 2, "not a date YYYYMMDD"},
      {{"load", table_}, "KOD,NAZWA\nX,\"open\n", 2, "quoted field not closed"},
      {{"index", table_, dir_ / "x.ntx", "NIEMA"}, "", 2, "NIEMA"},
  };
  for (const Case& c : cases) {
    ProcessResult r = Tool(c.args, c.input);
    EXPECT_EQ(r.exit_code, c.exit_code) << c.args[0] << " " << c.message << "\n" << r.err;
    EXPECT_THAT(r.err, HasSubstr(c.message)) << c.args[0];
  }
  // No failed load left a record behind.
  ProcessResult info = Tool({"info", table_});
  EXPECT_THAT(info.out, HasSubstr("records: 5\n"));
}

// A file whose bad row comes after good ones: nothing of it is appended, the
// message says so, and loading the corrected file adds each row once.
TEST_F(XbtoolTest, ABadRowAfterGoodOnesLoadsNothing) {
  MakeTable();
  const std::string good =
      ",KOD,NAZWA,ILOSC\n"
      ",D-01,Gwóźdź,1.00\n"
      ",D-02,Klej,2.00\n"
      ",D-03,Taśma,3.00\n"
      ",D-04,Wkręt,4.00\n"
      ",D-05,Kołek,5.00\n";
  struct Case {
    std::string name;
    std::string input;
    std::string message;
  };
  const Case cases[] = {
      {"too long", good + ",D-06-ZA-DLUGI,Zszywki,6.00\n", "CSV line 7, field KOD: is 13 characters"},
      {"not a number", good + ",D-06,Zszywki,sześć\n", "CSV line 7, field ILOSC: 'sześć' is not a number"},
      {"cells", good + ",D-06,Zszywki\n", "CSV line 7: 3 fields, the header has 4"},
      {"quote", good + ",D-06,\"Zszywki\n", "quoted field not closed"},
      {"NUL", good + std::string(",D-06,Zszy\0wki,6.00\n", 20), "CSV line 7, field NAZWA: holds a NUL byte"},
      {"named twice", ",KOD,NAZWA,KOD\n,D-01,Gwóźdź,D-02\n", "the CSV header names field KOD twice (columns 2 and 4)"},
      {"named twice, any case", ",kod,NAZWA, Kod\n,D-01,Gwóźdź,D-02\n", "names field KOD twice"},
  };
  const std::string before = ReadFile(table_);
  const std::string index_before = ReadFile(dir_ / "nazwa.ntx");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProcessResult r = Tool({"load", table_, dir_ / "nazwa.ntx"}, c.input);
    EXPECT_EQ(r.exit_code, 2) << r.err;
    EXPECT_THAT(r.err, HasSubstr(c.message));
    EXPECT_THAT(r.err, HasSubstr("no records loaded"));
    EXPECT_TRUE(ReadFile(table_) == before) << "the table changed";
    EXPECT_TRUE(ReadFile(dir_ / "nazwa.ntx") == index_before) << "the index changed";
  }

  ProcessResult r = Tool({"load", table_, dir_ / "nazwa.ntx"}, good + ",D-06,Zszywki,6.00\n");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_THAT(r.err, HasSubstr("6 records loaded"));
  EXPECT_THAT(Tool({"info", table_}).out, HasSubstr("records: 11\n"));
  ProcessResult v = Tool({"verify", table_, dir_ / "nazwa.ntx"});
  EXPECT_EQ(v.exit_code, 0) << v.out << v.err;
}

}  // namespace
}  // namespace xbtool::testing

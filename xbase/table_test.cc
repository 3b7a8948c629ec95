/*
 * Tests Table against real files in a temporary directory. The checks cover creating and reopening
 * every field type, exact header and record bytes, numeric rounding and overflow, type checks, and
 * moves over deleted records and the phantom record. They also cover pack and zap with the memo
 * file, shared-mode locks across processes, whole-record appends, write failures from injected
 * faults, and reads of damaged files. Each test builds its files through the TableTest fixture,
 * which puts the global settings back after every test. Cross-process cases step a ChildProcess
 * through single-character messages on a Channel, each side waiting for the other before its next
 * move.
 */
#include "xbase/table.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "xbase/dates.h"
#include "xbase/dbf_format.h"
#include "xbase/env.h"
#include "xbase/table_testing.h"

namespace xb {
namespace {

using testing::ChildProcess;
using testing::Channel;
using testing::ReadAll;
using testing::TempDir;
using testing::WriteAll;
using testing::kExclusive;

// Shared-mode open options; writes under this mode are refused until a record or file lock is
// held.
const OpenOptions kShared{.mode = ShareMode::kShared};

// Defaults to exclusive mode. On an error it records a test failure and returns null, so a caller
// that goes on uses a null pointer.
std::unique_ptr<Table> MustOpen(const std::string& path, const OpenOptions& o = kExclusive) {
  auto t = Table::Open(path, o);
  EXPECT_TRUE(t.ok()) << t.status().ToString();
  return t.ok() ? std::move(t).value() : nullptr;
}

// Whether a lock was taken; a failed write of the record it releases fails
// the test.
bool Locked(const Result<bool>& r) {
  EXPECT_TRUE(r.ok()) << r.status().ToString();
  // An error result also yields false, so a caller expecting a refused lock sees false either way;
  // only the recorded failure tells them apart.
  return r.ok() && r.value();
}

// The file with one byte changed.
std::string Poke(std::string f, size_t off, char c) {
  // The file is taken by value so each damage case starts from an unchanged copy;
  // std::string::replace throws std::out_of_range if off is past the end.
  f.replace(off, 1, 1, c);
  return f;
}

// Reads four bytes from off as a little-endian unsigned value. The loop starts at the highest byte
// and shifts it up, so bytes 07 00 00 00 give 7. It is used for the header's record count at
// offset 4 and for the memo file's first word.
uint32_t U32At(const std::string& s, size_t off) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<uint8_t>(s[off + static_cast<size_t>(i)]);
  return v;
}

class TableTest : public ::testing::Test {
 protected:
  // The settings snapshot is restored in TearDown, so a test that sets deleted_hidden leaves later
  // tests unaffected.
  void SetUp() override { saved_ = GetSettings(); }
  void TearDown() override { GetSettings() = saved_; }

  // A table of `n` records with ID N(4) = 1..n.
  std::string Numbered(uint32_t n, const std::string& name = "nums.dbf") {
    const std::string path = dir_.File(name);
    EXPECT_TRUE(Table::Create(path, {{"ID", 'N', 4}, {"NAME", 'C', 8}}).ok());
    auto t = MustOpen(path);
    for (uint32_t i = 1; i <= n; ++i) {
      EXPECT_TRUE(t->Append().ok());
      // Only the first field, ID, gets the record number; NAME stays blank.
      EXPECT_TRUE(t->Put(0, Value::Num(i)).ok());
    }
    // Closing writes the records and the header count, so the returned path can be reopened in any
    // mode.
    EXPECT_TRUE(t->Close().ok());
    return path;
  }

  TempDir dir_;
  Settings saved_;
};

TEST_F(TableTest, EveryTypeSurvivesCloseAndReopen) {
  const std::string path = dir_.File("all.dbf");
  ASSERT_TRUE(Table::Create(path, {{"name", 'C', 10},
                                   {"LONGTEXT", 'C', 300},
                                   {"QTY", 'N', 10, 2},
                                   {"CNT", 'N', 5},
                                   {"DAY", 'D'},
                                   {"OK", 'L'},
                                   {"NOTE", 'M'}})
                  .ok());
  // A leap day checks that the date survives the Julian conversion both ways.
  const int32_t leap = JulianFromYmd(2024, 2, 29);
  const std::string long_text = std::string(290, 'z') + "\xA5\x86";  // CP852 bytes stay as they are
  {
    auto t = MustOpen(path);
    ASSERT_TRUE(t->Append().ok());
    // Field names match without regard to case: the field was created as "name" and is written as
    // NAME, and LONGTEXT as longtext.
    ASSERT_TRUE(t->Put("NAME", Value::Char("abc")).ok());
    ASSERT_TRUE(t->Put("longtext", Value::Char(long_text)).ok());
    ASSERT_TRUE(t->Put("QTY", Value::Num(-1234.567)).ok());
    ASSERT_TRUE(t->Put("CNT", Value::Num(42)).ok());
    ASSERT_TRUE(t->Put("DAY", Value::Date(leap)).ok());
    ASSERT_TRUE(t->Put("OK", Value::Logical(true)).ok());
    ASSERT_TRUE(t->Put("NOTE", Value::Memo("line 1\r\nline 2")).ok());
    ASSERT_TRUE(t->Append().ok());  // left blank
    ASSERT_TRUE(t->Close().ok());
  }
  // Reopening in shared mode reads every value back from the file.
  auto t = MustOpen(path, kShared);
  ASSERT_EQ(t->fields().size(), 7u);
  EXPECT_EQ(t->fields()[0].name, "NAME");
  EXPECT_EQ(t->fields()[1].len, 300);
  // One deletion-flag byte plus each field's width, with D taking 8, L 1 and M 10: 345 bytes.
  EXPECT_EQ(t->record_length(), 1 + 10 + 300 + 10 + 5 + 8 + 1 + 10);
  // The alias is the file name without its extension, in upper case.
  EXPECT_EQ(t->alias(), "ALL");
  EXPECT_EQ(t->RecCount(), 2u);
  // Opening positions the table on record 1.
  EXPECT_EQ(t->RecNo(), 1u);
  EXPECT_EQ(t->Get("NAME").str(), "abc       ");
  // The 292 bytes of text are padded with 8 spaces to the field's width of 300.
  EXPECT_EQ(t->Get(1).str(), long_text + std::string(8, ' '));
  const Value qty = t->Get("QTY");
  EXPECT_TRUE(qty.is_num());
  // -1234.567 was rounded to two decimals on write, and the value read back carries the field's
  // width and decimals.
  EXPECT_DOUBLE_EQ(qty.num(), -1234.57);
  EXPECT_EQ(qty.width(), 10);
  EXPECT_EQ(qty.dec(), 2);
  // FieldBytes gives the stored text, right-aligned in its 10 bytes.
  EXPECT_EQ(t->FieldBytes(2), "  -1234.57");
  EXPECT_DOUBLE_EQ(t->GetNumber(3), 42);
  EXPECT_EQ(t->Get("DAY").date(), leap);
  EXPECT_TRUE(t->Get("OK").logical());
  EXPECT_EQ(t->Get("NOTE").type(), Value::Type::kMemo);
  EXPECT_EQ(t->Get("NOTE").str(), "line 1\r\nline 2");
  // An unknown field name reads as nil, not as an error.
  EXPECT_TRUE(t->Get("NOPE").is_nil());
  ASSERT_TRUE(t->Skip().ok());
  // The blank appended record is all spaces, its flag byte included.
  EXPECT_EQ(t->RawRecord(), std::string(t->record_length(), ' '));
  // Blank fields read as date 0, false, zero and an empty memo.
  EXPECT_EQ(t->Get("DAY").date(), 0);
  EXPECT_FALSE(t->Get("OK").logical());
  EXPECT_EQ(t->Get("CNT").num(), 0);
  EXPECT_EQ(t->Get("NOTE").str(), "");
}

// The layout other xBase programs write for C(300), N(8,2), N(5,0), D, L.
TEST_F(TableTest, HeaderAndRecordBytesMatchOtherPrograms) {
  const std::string path = dir_.File("peer.dbf");
  ASSERT_TRUE(Table::Create(path, {{"DLUGI", 'C', 300},
                                   {"KWOTA", 'N', 8, 2},
                                   {"ILOSC", 'N', 5},
                                   {"DATA", 'D'},
                                   {"JEST", 'L'}})
                  .ok());
  {
    auto t = MustOpen(path);
    for (int i = 1; i <= 7; ++i) {
      ASSERT_TRUE(t->Append().ok());
      ASSERT_TRUE(t->Put("DLUGI", Value::Char("rec" + std::to_string(i))).ok());
    }
    // Record 2 gets every non-character field so that its bytes can be checked below.
    ASSERT_TRUE(t->GoTo(2).ok());
    ASSERT_TRUE(t->Put("KWOTA", Value::Num(-0.5)).ok());
    ASSERT_TRUE(t->Put("ILOSC", Value::Num(-1234)).ok());
    ASSERT_TRUE(t->Put("DATA", Value::Date(JulianFromYmd(2024, 2, 29))).ok());
    ASSERT_TRUE(t->Put("JEST", Value::Logical(true)).ok());
    ASSERT_TRUE(t->GoTo(4).ok());
    // 123456.78 needs 9 characters in an N(8,2) and -12345 needs 6 in an N(5), so both are refused
    // and their bytes become asterisks.
    EXPECT_EQ(t->Put("KWOTA", Value::Num(123456.78)).sub_code(), sub::kDataWidth);
    EXPECT_EQ(t->Put("ILOSC", Value::Num(-12345)).sub_code(), sub::kDataWidth);
    ASSERT_TRUE(t->GoTo(7).ok());
    ASSERT_TRUE(t->Delete().ok());
    ASSERT_TRUE(t->Close().ok());
  }
  const std::string f = ReadAll(path);
  int y, m, d;
  // The header date is the day of the last write, so the expected bytes are built from today's
  // date.
  ASSERT_TRUE(YmdFromJulian(Today(), &y, &m, &d));
  // Header length 0xC2 = 194 is 32 bytes plus five 32-byte field descriptors plus the terminator
  // and its pad. Record length 0x0143 = 323 is 1 + 300 + 8 + 5 + 8 + 1. The count byte is 7.
  const uint8_t head[] = {0x03, static_cast<uint8_t>(y - 1900), static_cast<uint8_t>(m), static_cast<uint8_t>(d),
                          0x07, 0, 0, 0, 0xC2, 0x00, 0x43, 0x01};
  EXPECT_EQ(f.substr(0, 12), std::string(reinterpret_cast<const char*>(head), 12));
  EXPECT_EQ(f.substr(12, 20), std::string(20, '\0'));
  // Eleven name bytes padded with NULs and the type at offset 11. The C(300) width is split over
  // bytes 16 and 17: 0x2C + 0x01 * 256 = 300.
  const std::string dlugi = std::string("DLUGI\0\0\0\0\0\0C\0\0\0\0\x2C\x01", 18) + std::string(14, '\0');
  EXPECT_EQ(f.substr(0x20, 32), dlugi);
  // N(8,2): width 8 in byte 16 and 2 decimals in byte 17.
  EXPECT_EQ(f.substr(0x40, 18), std::string("KWOTA\0\0\0\0\0\0N\0\0\0\0\x08\x02", 18));
  // The descriptors end at 0x20 + 5 * 32 = 0xC0 with the terminator and a NUL pad.
  EXPECT_EQ(f.substr(0xC0, 2), std::string("\x0D\0", 2));
  // Record n starts at the header length plus n - 1 record lengths.
  auto record = [&](int n) { return f.substr(0xC2 + static_cast<size_t>(n - 1) * 323, 323); };
  // After the flag and the 300 text bytes, record 2 holds -0.50 in 8 bytes, -1234 in 5, the date
  // as YYYYMMDD and T.
  EXPECT_EQ(record(2).substr(301), "   -0.50-123420240229T");
  // The refused writes on record 4 leave its 8 + 5 numeric bytes as asterisks.
  EXPECT_EQ(record(4).substr(301, 13), "*************");
  // A live record's flag byte is a space.
  EXPECT_EQ(record(1).substr(0, 5), " rec1");
  EXPECT_EQ(record(7)[0], '*');
  // The file ends right after the last record with one end-of-file byte.
  ASSERT_EQ(f.size(), 0xC2u + 7 * 323 + 1);
  EXPECT_EQ(f.back(), '\x1A');
}

TEST_F(TableTest, NumericWritesRoundOrOverflow) {
  const std::string path = dir_.File("n.dbf");
  ASSERT_TRUE(Table::Create(path, {{"A", 'N', 8, 2}, {"B", 'N', 5}, {"C", 'N', 1}}).ok());
  auto t = MustOpen(path);
  ASSERT_TRUE(t->Append().ok());
  // Each case writes to field A N(8,2), B N(5) or C N(1) and gives the bytes expected afterwards
  // and the sub code, 0 for success. Rounding is half away from zero: 1.005 gives 1.01, -2.5 gives
  // -3, and -0.004 gives 0.00 with no sign. 99999.995 rounds to 100000.00, nine characters for
  // eight, and -1 needs two characters for one, so both overflow.
  struct Case {
    int field;
    double v;
    const char* bytes;
    int sub_code;
  } cases[] = {
      {0, 1.005, "    1.01", 0},     {0, -0.004, "    0.00", 0}, {0, 99999.994, "99999.99", 0},
      {0, 99999.995, "********", sub::kDataWidth},                 {1, -2.5, "   -3", 0},
      {1, -9999, "-9999", 0},        {1, -12345, "*****", sub::kDataWidth},
      {2, 9, "9", 0},                {2, -1, "*", sub::kDataWidth},
  };
  // The cases run in order on one record, and a refused write still replaces the field's bytes
  // with asterisks.
  for (const Case& c : cases) {
    EXPECT_EQ(t->Put(c.field, Value::Num(c.v)).sub_code(), c.sub_code) << c.v;
    EXPECT_EQ(t->FieldBytes(c.field), c.bytes) << c.v;
  }
  // An overflowed field reads as 0, as other programs read asterisks; the
  // strict read says the number is not there.
  ASSERT_TRUE(t->Skip(0).ok());
  // Field C was last left as an asterisk by the -1 case.
  EXPECT_EQ(t->Get(2).num(), 0);
  double v = 1;
  // The strict read sets the out value to 0 and reports the overflow.
  EXPECT_EQ(t->ReadNumber(2, &v), NumberText::kOverflow);
  EXPECT_EQ(v, 0);
  ASSERT_TRUE(t->Put(0, Value::Num(-12.5)).ok());
  EXPECT_EQ(t->ReadNumber(0, &v), NumberText::kNumber);
  EXPECT_DOUBLE_EQ(v, -12.5);
  // PutRaw stores exponent notation as it is. The lenient read takes the leading -1.5, while the
  // strict read rejects the whole text.
  ASSERT_TRUE(t->PutRaw(0, "  -1.5e3").ok());
  EXPECT_DOUBLE_EQ(t->GetNumber(0), -1.5) << "the lenient read stays as other programs read";
  EXPECT_EQ(t->ReadNumber(0, &v), NumberText::kNotANumber);
}

TEST_F(TableTest, WrongTypesAreRefused) {
  const std::string path = dir_.File("types.dbf");
  ASSERT_TRUE(Table::Create(path, {{"C", 'C', 3}, {"N", 'N', 3}, {"D", 'D'}, {"L", 'L'}, {"M", 'M'}}).ok());
  auto t = MustOpen(path);
  ASSERT_TRUE(t->Append().ok());
  // Each value is the wrong kind for the field at the same index, even where its text would fit,
  // such as a date string for D.
  const Value wrong[] = {Value::Num(1), Value::Char("1"), Value::Char("20240101"), Value::Char("T"),
                         Value::Logical(true)};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(t->Put(i, wrong[i]).sub_code(), sub::kDataType) << i;
  // A default Value is nil and is refused as well.
  EXPECT_EQ(t->Put(0, Value()).sub_code(), sub::kDataType);
  // The refused writes leave the record untouched: still all spaces.
  EXPECT_EQ(t->RawRecord(), std::string(t->record_length(), ' '));
  // Writing to an unknown name fails, whereas reading one gives nil.
  EXPECT_FALSE(t->Put("NOPE", Value::Num(1)).ok());
}

TEST_F(TableTest, DeletedRecordsAreHiddenOnEveryMove) {
  auto t = MustOpen(Numbered(6));
  for (uint32_t r : {1u, 3u, 6u}) {
    ASSERT_TRUE(t->GoTo(r).ok());
    ASSERT_TRUE(t->Delete().ok());
  }
  // With deleted records hidden, GoTop, Skip and GoBottom pass over records 1, 3 and 6.
  GetSettings().deleted_hidden = true;
  ASSERT_TRUE(t->GoTop().ok());
  EXPECT_EQ(t->RecNo(), 2u);
  ASSERT_TRUE(t->Skip().ok());
  EXPECT_EQ(t->RecNo(), 4u);
  // From 4, the next visible record is 5 and the step after it goes past the end, onto the phantom
  // record 7.
  ASSERT_TRUE(t->Skip(2).ok());
  EXPECT_TRUE(t->Eof());
  EXPECT_EQ(t->RecNo(), 7u);
  // Stepping back from the phantom lands on the last visible record, 5.
  ASSERT_TRUE(t->Skip(-1).ok());
  EXPECT_EQ(t->RecNo(), 5u);
  ASSERT_TRUE(t->GoBottom().ok());
  EXPECT_EQ(t->RecNo(), 5u);
  ASSERT_TRUE(t->GoTo(3).ok());  // GoTo does not skip
  EXPECT_EQ(t->RecNo(), 3u);
  EXPECT_TRUE(t->Deleted());
  ASSERT_TRUE(t->GoTo(2).ok());
  // Nothing visible lies before 2, so the skip sets Bof and stays on record 2.
  ASSERT_TRUE(t->Skip(-1).ok());
  EXPECT_TRUE(t->Bof());
  EXPECT_EQ(t->RecNo(), 2u);

  GetSettings().deleted_hidden = false;
  ASSERT_TRUE(t->GoTop().ok());
  EXPECT_EQ(t->RecNo(), 1u);
  ASSERT_TRUE(t->GoBottom().ok());
  EXPECT_EQ(t->RecNo(), 6u);

  // Nothing visible: both ends at once.
  GetSettings().deleted_hidden = true;
  for (uint32_t r : {2u, 4u, 5u}) {
    ASSERT_TRUE(t->GoTo(r).ok());
    ASSERT_TRUE(t->Delete().ok());
  }
  // With every record deleted, either end sets Eof and Bof together and leaves the phantom record,
  // RecCount + 1, current.
  for (bool bottom : {false, true}) {
    ASSERT_TRUE((bottom ? t->GoBottom() : t->GoTop()).ok());
    EXPECT_TRUE(t->Eof() && t->Bof());
    EXPECT_EQ(t->RecNo(), 7u);
  }
}

TEST_F(TableTest, BofEofAndThePhantomRecord) {
  auto empty = MustOpen(Numbered(0, "empty.dbf"));
  // An empty table opens at both ends on record 1, which is RecCount + 1.
  EXPECT_TRUE(empty->Eof() && empty->Bof());
  EXPECT_EQ(empty->RecNo(), 1u);
  ASSERT_TRUE(empty->Skip(-1).ok());
  EXPECT_TRUE(empty->Eof() && empty->Bof());

  auto t = MustOpen(Numbered(3));
  EXPECT_FALSE(t->Eof() || t->Bof());
  // Skipping before the first record sets Bof but keeps record 1 current.
  ASSERT_TRUE(t->Skip(-1).ok());
  EXPECT_TRUE(t->Bof());
  EXPECT_EQ(t->RecNo(), 1u);
  ASSERT_TRUE(t->Skip(1).ok());
  EXPECT_FALSE(t->Bof());
  EXPECT_EQ(t->RecNo(), 2u);
  // Skipping 5 from record 2 stops on the phantom record 4, not 7.
  ASSERT_TRUE(t->Skip(5).ok());
  EXPECT_TRUE(t->Eof());
  EXPECT_EQ(t->RecNo(), 4u);
  // The phantom record reads as blank.
  EXPECT_EQ(t->RawRecord(), std::string(t->record_length(), ' '));
  EXPECT_TRUE(t->Put(0, Value::Num(9)).ok());  // discarded: there is no record
  EXPECT_EQ(t->RawRecord(), std::string(t->record_length(), ' '));
  // A further forward skip stays at Eof.
  ASSERT_TRUE(t->Skip(1).ok());
  EXPECT_TRUE(t->Eof());
  ASSERT_TRUE(t->Skip(-1).ok());
  EXPECT_FALSE(t->Eof());
  EXPECT_EQ(t->RecNo(), 3u);
  EXPECT_EQ(t->Get(0).num(), 3);
  ASSERT_TRUE(t->Skip(-10).ok());
  EXPECT_TRUE(t->Bof());
  EXPECT_EQ(t->RecNo(), 1u);
  // GoTo outside 1..RecCount succeeds, 0 included, and lands on the phantom record.
  for (uint32_t r : {0u, 4u, 99u}) {
    ASSERT_TRUE(t->GoTo(r).ok());
    EXPECT_TRUE(t->Eof());
    EXPECT_EQ(t->RecNo(), 4u);
  }
}

TEST_F(TableTest, PackMovesLiveRecordsAndRebuildsTheMemoFile) {
  const std::string path = dir_.File("pk.dbf");
  ASSERT_TRUE(Table::Create(path, {{"ID", 'N', 3}, {"NOTE", 'M'}}).ok());
  auto t = MustOpen(path);
  for (int i = 1; i <= 4; ++i) {
    ASSERT_TRUE(t->Append().ok());
    ASSERT_TRUE(t->Put("ID", Value::Num(i)).ok());
    // Record 3 gets no memo; the others get i * 300 copies of one letter.
    if (i != 3) {
      ASSERT_TRUE(t->Put("NOTE", Value::Memo(std::string(static_cast<size_t>(i) * 300, 'a' + i))).ok());
    }
  }
  ASSERT_TRUE(t->GoTo(4).ok());
  ASSERT_TRUE(t->Put("NOTE", Value::Memo("four")).ok());  // old text becomes garbage
  ASSERT_TRUE(t->GoTo(2).ok());
  ASSERT_TRUE(t->Delete().ok());

  // A second table, opened shared, refuses both Pack and Zap.
  auto shared = MustOpen(Numbered(1), kShared);
  EXPECT_EQ(shared->Pack().sub_code(), sub::kExclusiveRequired);
  EXPECT_EQ(shared->Zap().sub_code(), sub::kExclusiveRequired);

  std::vector<std::pair<uint64_t, uint64_t>> calls;
  // The callback keeps every pair it is given and returns true. The last pair is 4, 4 for the four
  // records there were before packing.
  ASSERT_TRUE(t->Pack([&](uint64_t d, uint64_t n) { calls.emplace_back(d, n); return true; }).ok());
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.back(), std::make_pair(uint64_t{4}, uint64_t{4}));
  EXPECT_EQ(t->RecCount(), 3u);
  // With record 2 gone, the old records 1, 3 and 4 become 1 to 3 with their memo texts; old record
  // 4 keeps only its last text.
  const std::pair<int, std::string> want[] = {{1, std::string(300, 'b')}, {3, ""}, {4, "four"}};
  for (uint32_t r = 1; r <= 3; ++r) {
    ASSERT_TRUE(t->GoTo(r).ok());
    EXPECT_EQ(t->Get("ID").num(), want[r - 1].first);
    EXPECT_EQ(t->GetMemo(1).value(), want[r - 1].second);
  }
  // The rebuilt memo file: record order, a single terminator each.
  const std::string dbt = ReadAll(dir_.File("pk.dbt"));
  // The first word is 3, the block after the two now in use at offsets 512 and 1024, each 512
  // bytes long.
  EXPECT_EQ(U32At(dbt, 0), 3u);
  // Record 3 had no memo, so only two texts remain; the 300 letters and the terminator fit in
  // block 1.
  EXPECT_EQ(dbt.substr(512, 301), std::string(300, 'b') + "\x1A");
  // The file ends straight after the last text, with no padding to a full block.
  EXPECT_EQ(dbt.substr(1024), "four\x1A");
  ASSERT_TRUE(t->Close().ok());
  const std::string dbf = ReadAll(path);
  // 32 header bytes, two descriptors and the terminator pair, three 14-byte records (1 + 3 + 10)
  // and the end mark.
  EXPECT_EQ(dbf.size(), 32 + 2 * 32 + 2 + 3 * 14 + 1u);
  EXPECT_EQ(U32At(dbf, 4), 3u);
  EXPECT_EQ(dbf.back(), '\x1A');
}

TEST_F(TableTest, ZapEmptiesTableAndMemo) {
  const std::string path = dir_.File("z.dbf");
  ASSERT_TRUE(Table::Create(path, {{"NOTE", 'M'}}).ok());
  auto t = MustOpen(path);
  ASSERT_TRUE(t->Append().ok());
  ASSERT_TRUE(t->Put(0, Value::Memo("gone")).ok());
  ASSERT_TRUE(t->Zap().ok());
  EXPECT_EQ(t->RecCount(), 0u);
  EXPECT_TRUE(t->Eof() && t->Bof());
  ASSERT_TRUE(t->Close().ok());
  // Only the header, one descriptor, the terminator pair and the end mark remain.
  EXPECT_EQ(ReadAll(path).size(), 32 + 32 + 2 + 1u);
  // The memo file keeps only its 512-byte first block.
  EXPECT_EQ(ReadAll(dir_.File("z.dbt")).size(), 512u);
}

TEST_F(TableTest, SharedWritesNeedALock) {
  const std::string path = Numbered(5);
  auto t = MustOpen(path, kShared);
  ASSERT_TRUE(t->GoTo(2).ok());
  // In shared mode every write to an unlocked record is refused with kLockRequired.
  EXPECT_EQ(t->Put(0, Value::Num(7)).sub_code(), sub::kLockRequired);
  EXPECT_EQ(t->Delete().sub_code(), sub::kLockRequired);
  EXPECT_EQ(t->PutRaw(1, "x").sub_code(), sub::kLockRequired);
  ASSERT_TRUE(Locked(t->LockRecord(2)));
  EXPECT_TRUE(t->IsRecordLocked(2));
  ASSERT_TRUE(t->Put(0, Value::Num(7)).ok());
  ASSERT_TRUE(Locked(t->LockRecord(3)));  // releases 2, writing it first
  EXPECT_FALSE(t->IsRecordLocked(2));
  // keep_others keeps the lock on 3 while adding 4.
  ASSERT_TRUE(Locked(t->LockRecord(4, /*keep_others=*/true)));
  EXPECT_TRUE(t->IsRecordLocked(3) && t->IsRecordLocked(4));
  // The current record is still 2, which lost its lock when 3 was taken.
  EXPECT_EQ(t->Put(0, Value::Num(8)).sub_code(), sub::kLockRequired);
  ASSERT_TRUE(Locked(t->LockFile()));
  EXPECT_FALSE(t->IsRecordLocked(3) && !t->file_locked());
  // The file lock allows the write to the unlocked record 2.
  ASSERT_TRUE(t->Put(0, Value::Num(8)).ok());
  // UnlockAll drops the file lock and every record lock.
  ASSERT_TRUE(t->UnlockAll().ok());
  EXPECT_FALSE(t->file_locked());
  EXPECT_FALSE(t->IsRecordLocked(3));
  ASSERT_TRUE(t->GoTo(2).ok());
  EXPECT_EQ(t->Get(0).num(), 8);
  ASSERT_TRUE(t->Close().ok());

  // A read-only open still grants locks, but writes and appends fail with kReadOnly.
  auto ro = MustOpen(path, {.mode = ShareMode::kShared, .read_only = true});
  ASSERT_TRUE(Locked(ro->LockRecord(1)));
  EXPECT_EQ(ro->Put(0, Value::Num(1)).sub_code(), sub::kReadOnly);
  EXPECT_EQ(ro->Append().sub_code(), sub::kReadOnly);
}

// Locks exclude other processes: a record lock against the same record and
// against the file lock, and the file lock against every record.
TEST_F(TableTest, LocksExcludeOtherProcesses) {
  const std::string path = Numbered(5);
  // The child locks record 2, then the file, then appends. After each step it sends 'r', 'f' or
  // 'a' and waits for 'n'; a nonzero return tells which step failed.
  ChildProcess child([&](Channel& ch) {
    auto t = Table::Open(path, kShared);
    if (!t.ok() || !Locked((*t)->LockRecord(2))) return 1;
    ch.Send('r');
    if (ch.Wait() != 'n') return 2;
    if (!(*t)->UnlockAll().ok()) return 7;
    if (!Locked((*t)->LockFile())) return 3;
    ch.Send('f');
    if (ch.Wait() != 'n') return 4;
    if (!(*t)->UnlockAll().ok()) return 7;
    // An append seen by the other process at once.
    if (!(*t)->Append().ok() || !(*t)->Put(0, Value::Num(66)).ok()) return 5;
    if (!(*t)->UnlockAll().ok()) return 7;
    ch.Send('a');
    return ch.Wait() == 'n' ? 0 : 6;
  });
  Channel& ch = child.channel();
  ASSERT_EQ(ch.Wait(), 'r');
  auto t = MustOpen(path, kShared);
  // While the child holds record 2, this process can lock neither that record nor the file, but it
  // can lock record 3.
  EXPECT_FALSE(Locked(t->LockRecord(2)));
  EXPECT_FALSE(Locked(t->LockFile()));
  EXPECT_TRUE(Locked(t->LockRecord(3)));
  // Released before replying, so the child's file lock can succeed.
  ASSERT_TRUE(t->UnlockAll().ok());
  ch.Send('n');
  ASSERT_EQ(ch.Wait(), 'f');
  // The child's file lock shuts out every record lock here.
  EXPECT_FALSE(Locked(t->LockRecord(5)));
  EXPECT_FALSE(Locked(t->LockFile()));
  ch.Send('n');
  ASSERT_EQ(ch.Wait(), 'a');
  // The child's append shows here without reopening the table.
  EXPECT_EQ(t->RecCount(), 6u);
  ASSERT_TRUE(t->GoTo(6).ok());
  EXPECT_EQ(t->Get(0).num(), 66);
  // The child released everything after appending, so record 6 can be locked.
  EXPECT_TRUE(Locked(t->LockRecord(6)));
  ch.Send('n');
  EXPECT_EQ(child.Join(), 0);
  EXPECT_EQ(U32At(ReadAll(path), 4), 6u);  // the append wrote the count
}

// Whole records appended at once (the repair journal's rows): one write
// after what is there, the count in the header, the current record left
// where it was, and refused while another station holds the table's lock.
TEST_F(TableTest, WholeRecordsAppendedAtOnce) {
  const std::string path = Numbered(3);
  // Builds a 13-byte record image: the flag byte, ID right-aligned in 4 bytes and NAME
  // left-aligned in 8.
  const auto image = [](uint32_t id, const char* name) {
    char buf[16];
    std::snprintf(buf, sizeof buf, " %4u%-8s", id, name);
    return std::string(buf);
  };
  // Two records: 10 is live, and 11 has the deletion flag '*' in place of its leading space.
  const std::string two = image(10, "TEN") + "*" + image(11, "ELEVEN").substr(1);
  // Runs once in each mode and restores the saved file afterwards, so both runs start from the
  // same three records.
  for (const OpenOptions& mode : {kShared, kExclusive}) {
    SCOPED_TRACE(mode.mode == ShareMode::kShared ? "shared" : "exclusive");
    const std::string saved = ReadAll(path);
    auto t = MustOpen(path, mode);
    ASSERT_TRUE(t->GoTo(2).ok());
    ASSERT_TRUE(Locked(t->LockRecord(2)));
    // Record 2 is locked and left with an unwritten change, so the append must write that record
    // and still keep its lock and the position.
    ASSERT_TRUE(t->Put(1, Value::Char("DIRTY")).ok());
    auto first = t->AppendRecords(two);
    ASSERT_TRUE(first.ok()) << first.status().ToString();
    // The returned number is the first appended record: 4, after the existing three.
    EXPECT_EQ(*first, 4u);
    EXPECT_EQ(t->RecCount(), 5u);
    EXPECT_EQ(t->RecNo(), 2u);
    EXPECT_TRUE(t->IsRecordLocked(2));
    EXPECT_EQ(t->Get(1).str(), "DIRTY   ");
    // Text that is not a whole number of 13-byte records is refused.
    EXPECT_FALSE(t->AppendRecords(two.substr(1)).ok()) << "not whole records";
    ASSERT_TRUE(t->Close().ok());
    t = MustOpen(path, kShared);
    ASSERT_EQ(t->RecCount(), 5u);
    ASSERT_TRUE(t->GoTo(2).ok());
    EXPECT_EQ(t->Get(1).str(), "DIRTY   ") << "the dirty record written first";
    ASSERT_TRUE(t->GoTo(5).ok());
    EXPECT_EQ(t->Get(0).num(), 11);
    EXPECT_TRUE(t->Deleted());
    t.reset();
    const std::string f = ReadAll(path);
    EXPECT_EQ(U32At(f, 4), 5u);
    // The two images follow the three original records, byte for byte.
    EXPECT_EQ(f.substr(32 + 2 * 32 + 2 + 3 * 13, 26), two);
    WriteAll(path, saved);
  }

  // A record a kill cut short at the end is no record: written over.
  WriteAll(path, ReadAll(path).substr(0, 32 + 2 * 32 + 2 + 3 * 13) + " 00");
  // The file now holds three records and three stray bytes. The holder keeps the file lock until
  // told 'n', so the append below must fail with kAppendLock.
  ChildProcess holder([&](Channel& ch) {
    auto t = Table::Open(path, kShared);
    if (!t.ok() || !Locked((*t)->LockFile())) return 1;
    ch.Send('f');
    return ch.Wait() == 'n' ? 0 : 2;
  });
  ASSERT_EQ(holder.channel().Wait(), 'f');
  auto t = MustOpen(path, kShared);
  auto refused = t->AppendRecords(two);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.status().gen_code(), GenCode::kAppendLock);
  holder.channel().Send('n');
  ASSERT_EQ(holder.Join(), 0);
  // Once the lock is released, the append starts at record 4 over the stray bytes. The size then
  // counts exactly five records and no end mark.
  auto first = t->AppendRecords(two);
  ASSERT_TRUE(first.ok()) << first.status().ToString();
  EXPECT_EQ(*first, 4u);
  EXPECT_EQ(ReadAll(path).size(), 32 + 2 * 32 + 2 + 5 * 13u);

  IndexOptions by_id;
  by_id.key_expr = "ID";
  ASSERT_TRUE(t->Close().ok());
  t = MustOpen(path);
  // With an index attached, AppendRecords is refused.
  ASSERT_TRUE(t->CreateIndex(dir_.File("nums.ntx"), by_id).ok());
  EXPECT_FALSE(t->AppendRecords(two).ok()) << "no keys would be added";
}

// A record whose write fails (a full disk) is neither lost nor let go: the
// release that writes it reports the failure and releases nothing, the
// record stays dirty and locked against other processes, and the next
// release, once the disk has room, writes it.
TEST_F(TableTest, AFailedRecordWriteIsReportedAndTheRecordKept) {
  const std::string path = Numbered(5);
  // Another station, asked whether it can lock record 2 right now.
  ChildProcess other([&](Channel& ch) {
    auto t = Table::Open(path, kShared);
    if (!t.ok()) return 1;
    // Each '?' is answered 'y' if record 2 could be locked at that moment, releasing it at once,
    // and 'n' if not; any other character ends the loop.
    while (ch.Wait() == '?') {
      auto locked = (*t)->LockRecord(2);
      if (!locked.ok()) return 2;
      if (*locked && !(*t)->UnlockAll().ok()) return 3;
      ch.Send(*locked ? 'y' : 'n');
    }
    return 0;
  });
  auto other_can_lock = [&other] {
    other.channel().Send('?');
    return other.channel().Wait() == 'y';
  };
  // Turns a lock result into a Status so that every release fits one call signature.
  auto status_of = [](Result<bool> r) { return r.ok() ? Status::Ok() : r.status(); };
  // Each case is a different call that must first write the dirty record 2 and so meets the armed
  // fault.
  const struct {
    const char* release;
    std::function<Status(Table&)> call;
  } cases[] = {
      {"UnlockAll", [](Table& t) { return t.UnlockAll(); }},
      {"UnlockRecord", [](Table& t) { return t.UnlockRecord(2); }},
      {"LockRecord of another", [&](Table& t) { return status_of(t.LockRecord(3)); }},
      {"LockFile", [&](Table& t) { return status_of(t.LockFile()); }},
      {"Skip", [](Table& t) { return t.Skip(); }},
  };
  auto t = MustOpen(path, kShared);
  int value = 100;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.release);
    ASSERT_TRUE(Locked(t->LockRecord(2)));
    ASSERT_TRUE(t->GoTo(2).ok());
    ASSERT_TRUE(t->Put(0, Value::Num(++value)).ok());
    // The fault fails the first write to nums.dbf with ENOSPC.
    env::ArmFault({env::Call::kWrite, 1, ENOSPC, "nums.dbf"});
    const Status s = c.call(*t);
    env::DisarmFault();
    EXPECT_EQ(s.os_code(), ENOSPC) << s.ToString();
    // After the failure nothing has moved or been let go: still on record 2 with its lock, no lock
    // taken on 3 or the file, and the other process still shut out.
    EXPECT_EQ(t->RecNo(), 2u);
    EXPECT_TRUE(t->IsRecordLocked(2));
    EXPECT_FALSE(t->IsRecordLocked(3));
    EXPECT_FALSE(t->file_locked());
    EXPECT_FALSE(other_can_lock());
    // With the fault disarmed, the release writes the record, so a fresh reader sees the latest
    // value.
    ASSERT_TRUE(t->UnlockAll().ok());
    EXPECT_TRUE(other_can_lock());
    auto reader = MustOpen(path, kShared);
    ASSERT_TRUE(reader->GoTo(2).ok());
    EXPECT_EQ(reader->Get(0).num(), value);
  }
  ASSERT_TRUE(t->Close().ok());
  other.channel().Send('x');
  EXPECT_EQ(other.Join(), 0);

  // Exclusive: a changed record and a block of appends, both kept until a
  // commit succeeds; a close that cannot write says so.
  t = MustOpen(path);
  // Record 4 is changed, 6 is appended and 4 is changed again, so a commit has both a changed
  // record and an appended block to write.
  ASSERT_TRUE(t->GoTo(4).ok());
  ASSERT_TRUE(t->Put(0, Value::Num(44)).ok());
  ASSERT_TRUE(t->Append().ok());
  ASSERT_TRUE(t->Put(0, Value::Num(66)).ok());
  ASSERT_TRUE(t->GoTo(4).ok());
  ASSERT_TRUE(t->Put(0, Value::Num(444)).ok());
  for (uint64_t nth : {1, 2}) {  // the record, then the appends
    env::ArmFault({env::Call::kWrite, nth, ENOSPC, "nums.dbf"});
    // Each failed commit keeps both pending, so the next commit retries them.
    EXPECT_EQ(t->Commit().os_code(), ENOSPC) << nth;
    env::DisarmFault();
  }
  ASSERT_TRUE(t->Commit().ok());
  ASSERT_TRUE(t->GoTo(1).ok());
  ASSERT_TRUE(t->Put(0, Value::Num(11)).ok());
  // The change of record 1 to 11 fails on close, so the file keeps 1 for it.
  env::ArmFault({env::Call::kWrite, 1, ENOSPC, "nums.dbf"});
  EXPECT_EQ(t->Close().os_code(), ENOSPC);
  env::DisarmFault();
  t = MustOpen(path, kShared);
  EXPECT_EQ(t->RecCount(), 6u);
  for (auto [r, v] : {std::pair<uint32_t, int>{1, 1}, {4, 444}, {6, 66}}) {
    ASSERT_TRUE(t->GoTo(r).ok());
    EXPECT_EQ(t->Get(0).num(), v) << r;
  }
}

TEST_F(TableTest, ExclusiveAppendsAreWrittenInBlocks) {
  const std::string path = dir_.File("big.dbf");
  ASSERT_TRUE(Table::Create(path, {{"ID", 'N', 6}, {"PAD", 'C', 294}}).ok());
  constexpr uint32_t kCount = 20000;  // 6 MB: more than one block
  auto t = MustOpen(path);
  // Each record is 1 + 6 + 294 = 301 bytes.
  for (uint32_t i = 1; i <= kCount; ++i) {
    ASSERT_TRUE(t->Append().ok());
    ASSERT_TRUE(t->Put(0, Value::Num(i)).ok());
  }
  // Reads before Close must find the appended records wherever they fall.
  for (uint32_t r : {1u, 9000u, 19999u, kCount}) {
    ASSERT_TRUE(t->GoTo(r).ok());
    EXPECT_EQ(t->Get(0).num(), r);
  }
  ASSERT_TRUE(t->Close().ok());
  const std::string f = ReadAll(path);
  // Header, two descriptors and terminator pair, every record, and one end mark.
  ASSERT_EQ(f.size(), 32 + 2 * 32 + 2 + kCount * 301 + 1u);
  EXPECT_EQ(U32At(f, 4), kCount);
  EXPECT_EQ(f.back(), '\x1A');
  t = MustOpen(path, kShared);
  EXPECT_EQ(t->RecCount(), kCount);
  ASSERT_TRUE(t->GoBottom().ok());
  EXPECT_EQ(t->Get(0).num(), kCount);
}

// Natural-order passes over an exclusive table read slices of records; what
// this table writes meanwhile must show wherever the pass goes next.
TEST_F(TableTest, PassesSeeTheirOwnChanges) {
  const std::string path = dir_.File("pass.dbf");
  ASSERT_TRUE(Table::Create(path, {{"ID", 'N', 6}, {"PAD", 'C', 500}}).ok());
  constexpr uint32_t kCount = 2000;  // several slices
  auto t = MustOpen(path);
  for (uint32_t i = 1; i <= kCount; ++i) {
    ASSERT_TRUE(t->Append().ok());
    ASSERT_TRUE(t->Put(0, Value::Num(i)).ok());
  }
  // Commit first, so the passes below start from records already written.
  ASSERT_TRUE(t->Commit().ok());
  // Every hundredth record ends up negated; want gives the value expected for record r.
  auto want = [](uint32_t r) { return r % 100 == 0 ? -static_cast<double>(r) : r; };
  ASSERT_TRUE(t->GoTop().ok());
  // A forward pass that negates every hundredth record as it goes.
  for (uint32_t r = 1; r <= 1500; ++r) {
    ASSERT_EQ(t->RecNo(), r);
    ASSERT_EQ(t->GetNumber(0), r);
    if (r % 100 == 0) {
      ASSERT_TRUE(t->Put(0, Value::Num(-static_cast<double>(r))).ok());
    }
    ASSERT_TRUE(t->Skip().ok());
  }
  // r runs from 1500 down to 1; each step back must see the negations made going forward.
  for (uint32_t r = 1501; r-- > 1;) {  // back over the changed ones
    ASSERT_TRUE(t->Skip(-1).ok());
    ASSERT_EQ(t->GetNumber(0), want(r)) << r;
  }
  ASSERT_TRUE(t->GoBottom().ok());
  // A backward pass from the end that negates the hundredths from 2000 down to 100.
  for (uint32_t r = kCount; r > 1; --r) {
    if (r % 100 == 0) {
      ASSERT_TRUE(t->Put(0, Value::Num(-static_cast<double>(r))).ok());
    }
    ASSERT_TRUE(t->Skip(-1).ok());
  }
  ASSERT_TRUE(t->Append().ok());  // appended while the slices are around
  ASSERT_TRUE(t->Put(0, Value::Num(kCount + 1)).ok());
  ASSERT_TRUE(t->GoTop().ok());
  // A forward pass over all the records; after 2000 skips it rests on the appended record 2001.
  for (uint32_t r = 1; r <= kCount; ++r, (void)t->Skip()) ASSERT_EQ(t->GetNumber(0), want(r)) << r;
  EXPECT_EQ(t->GetNumber(0), kCount + 1);
  ASSERT_TRUE(t->Close().ok());
  t = MustOpen(path, kShared);
  for (uint32_t r : {100u, 1500u, 1999u, 2000u}) {
    ASSERT_TRUE(t->GoTo(r).ok());
    EXPECT_EQ(t->GetNumber(0), want(r));
  }
}

TEST_F(TableTest, InvalidFieldListsAreRefused) {
  // Each list is refused: no fields, an empty name, an 11-character name, a leading digit, a
  // hyphen, names differing only in case, an unknown type, zero widths and an N wider than 20.
  // N(3,2) is refused too, while N(20,18), which leaves two places, is accepted. So is the record
  // length limit.
  const std::vector<std::vector<FieldDef>> bad = {
      {},
      {{"", 'C', 1}},
      {{"ELEVENCHARS", 'C', 1}},
      {{"1ST", 'C', 1}},
      {{"A-B", 'C', 1}},
      {{"A", 'C', 1}, {"a", 'N', 2}},
      {{"A", 'X', 1}},
      {{"A", 'C', 0}},
      {{"A", 'N', 0}},
      {{"A", 'N', 21}},
      {{"A", 'N', 3, 2}},
      {{"A", 'C', 65535}},
  };
  for (size_t i = 0; i < bad.size(); ++i) {
    Status s = Table::Create(dir_.File("bad" + std::to_string(i)), bad[i]);
    EXPECT_EQ(s.sub_code(), sub::kCreateTable) << i;
  }
  // 1 + 20 + 65514 = 65535 bytes per record fits the two-byte record length, whereas a lone
  // C(65535) would need 65536.
  EXPECT_TRUE(Table::Create(dir_.File("ok"), {{"A_1", 'N', 20, 18}, {"B", 'C', 65514}}).ok());
}

TEST_F(TableTest, FileNamesIgnoreCase) {
  ASSERT_TRUE(Table::Create(dir_.File("Stock.DBF"), {{"NOTE", 'M'}}).ok());
  // The memo file takes its extension in the table's case.
  EXPECT_EQ(ReadAll(dir_.File("Stock.DBT")).size(), 512u);
  // An open without an extension and in another case finds Stock.DBF. The alias is upper case, and
  // path gives the name as it is on disk.
  auto t = MustOpen(dir_.File("STOCK"));
  EXPECT_EQ(t->alias(), "STOCK");
  EXPECT_EQ(t->path(), dir_.File("Stock.DBF"));
  // Already open exclusively by this process, under another spelling.
  auto again = Table::Open(dir_.File("stock.dbf"), {.mode = ShareMode::kShared, .alias = "KM"});
  EXPECT_EQ(again.status().os_code(), kOsSharingViolation);
  ASSERT_TRUE(t->Close().ok());
  auto named = MustOpen(dir_.File("stock.dbf"), {.mode = ShareMode::kShared, .alias = "km"});
  // The alias option is stored in upper case.
  EXPECT_EQ(named->alias(), "KM");
}

// Damaged files open as far as other programs open them, or fail with 1012;
// nothing crashes.
TEST_F(TableTest, DamagedFiles) {
  const std::string good_path = Numbered(7, "good.dbf");
  const std::string good = ReadAll(good_path);
  // Header length: 32 bytes, two field descriptors, and the terminator with its pad.
  const size_t hl = 32 + 2 * 32 + 2;
  // Each case damages a copy of the good seven-record file and expects it to open with count
  // records or to fail with sub_code. A cut record is dropped, an inflated header count gives way
  // to the file size, and a missing end mark or the 0x07 mark is tolerated.
  struct Case {
    const char* what;
    std::function<std::string(std::string)> damage;
    int sub_code;        // 0: opens
    uint32_t count = 0;  // when it opens
  } cases[] = {
      {"partial last record", [](std::string f) { f.resize(f.size() - 8); return f; }, 0, 6},
      {"header count too high", [](std::string f) { return Poke(f, 4, 99); }, 0, 7},
      {"no end mark", [](std::string f) { f.pop_back(); return f; }, 0, 7},
      {"other product's mark", [](std::string f) { return Poke(f, 0, 0x07); }, 0, 7},
      {"FoxPro table", [](std::string f) { return Poke(f, 0, 0x30); }, sub::kCorruption},
      {"ten bytes", [](std::string f) { return f.substr(0, 10); }, sub::kCorruption},
      {"header longer than file", [](std::string f) { return Poke(f, 9, 0x40); }, sub::kCorruption},
      {"field beyond record", [](std::string f) { return Poke(f, 32 + 32 + 16, 20); }, sub::kCorruption},
      {"unknown type", [](std::string f) { return Poke(f, 32 + 11, 'X'); }, sub::kCorruption},
      {"record length 0", [](std::string f) { return Poke(Poke(f, 10, 0), 11, 0); }, sub::kCorruption},
      {"no fields", [](std::string f) { return Poke(f, 32, 0x0D); }, sub::kCorruption},
      {"terminator without pad",
       [&](std::string f) {
         // Removes the pad byte after the terminator and lowers the header length byte to match,
         // so records start right after the 0x0D.
         f.erase(hl - 1, 1);
         return Poke(f, 8, static_cast<char>(hl - 1));
       },
       0, 7},
  };
  for (const Case& c : cases) {
    // Every case overwrites the same file with its damaged copy.
    const std::string path = dir_.File(std::string("damaged.dbf"));
    WriteAll(path, c.damage(good));
    auto t = Table::Open(path, kShared);
    if (c.sub_code != 0) {
      EXPECT_EQ(t.status().sub_code(), c.sub_code) << c.what;
      continue;
    }
    ASSERT_TRUE(t.ok()) << c.what << ": " << t.status().ToString();
    EXPECT_EQ((*t)->RecCount(), c.count) << c.what;
    ASSERT_TRUE((*t)->GoBottom().ok());
    // ID equals the record number, so the last record's ID confirms the count.
    EXPECT_EQ((*t)->Get(0).num(), c.count) << c.what;
  }
}

TEST_F(TableTest, DamagedFieldBytesReadTolerantly) {
  const std::string path = dir_.File("f.dbf");
  ASSERT_TRUE(Table::Create(path, {{"N", 'N', 6, 2}, {"D", 'D'}, {"M", 'M'}}).ok());
  auto t = MustOpen(path);
  ASSERT_TRUE(t->Append().ok());
  struct Case {
    int field;
    const char* bytes;
  } cases[] = {{0, "12a4"}, {0, "******"}, {0, "  -   "}, {1, "2024013 "}, {1, "20241301"}, {1, "00000000"}, {2, "   x"}};
  for (const Case& c : cases) {
    ASSERT_TRUE(t->PutRaw(c.field, c.bytes).ok());
    // Numeric text is read up to the first bad character, so 12a4 gives 12, while asterisks or a
    // lone minus give 0.
    const Value v = t->Get(c.field);
    if (c.field == 0) {
      EXPECT_EQ(v.num(), std::strcmp(c.bytes, "12a4") == 0 ? 12 : 0) << c.bytes;
    } else if (c.field == 1) {
      // A short date, month 13 or all zeros reads as 0.
      EXPECT_EQ(v.date(), 0) << c.bytes;
    } else {
      // A memo pointer that is not a number reads as empty through Get, but GetMemo reports
      // corruption.
      EXPECT_EQ(v.str(), "");
      EXPECT_EQ(t->GetMemo(2).status().sub_code(), sub::kCorruption);
    }
  }
  ASSERT_TRUE(t->PutRaw(2, "      9999").ok());  // points beyond the memo file
  EXPECT_EQ(t->GetMemo(2).status().sub_code(), sub::kCorruption);
  ASSERT_TRUE(t->Close().ok());
  // Once its memo file is removed, the table with an M field fails to open with kOpenMemo.
  std::remove(dir_.File("f.dbt").c_str());
  EXPECT_EQ(Table::Open(path).status().sub_code(), sub::kOpenMemo);
}

}  // namespace
}  // namespace xb

#include "xbase/dbt.h"

#include <gtest/gtest.h>

#include <string>

#include "xbase/dbt_format.h"
#include "xbase/table.h"
#include "xbase/table_testing.h"

namespace xb {
namespace {

using testing::ReadAll;
using testing::TempDir;
using testing::WriteAll;

std::string U32(uint32_t v) {
  std::string s(4, '\0');
  for (int i = 0; i < 4; ++i) s[static_cast<size_t>(i)] = static_cast<char>(v >> (8 * i));
  return s;
}

TEST(MemoField, Parse) {
  struct Case {
    std::string field;
    int64_t block;  // -1: damage
  } cases[] = {
      {"          ", 0},          {"         5", 5},  {"0000000012", 12},
      {std::string("\0 garbage!", 10), 0},             {"   5      ", -1},
      {"        x1", -1},         {"      -1  ", -1}, {"9999999999", -1},
  };
  for (const Case& c : cases) {
    auto r = ParseMemoField(c.field, "t.dbt");
    if (c.block < 0) {
      EXPECT_EQ(r.status().sub_code(), sub::kCorruption) << c.field;
    } else {
      ASSERT_TRUE(r.ok()) << c.field;
      EXPECT_EQ(*r, static_cast<uint32_t>(c.block)) << c.field;
    }
  }
  char out[10];
  FormatMemoField(5, out);
  EXPECT_EQ(std::string(out, 10), "         5");
  FormatMemoField(0, out);
  EXPECT_EQ(std::string(out, 10), "          ");
}

// The sequence of other xBase programs' memo writes: three memos, then the
// first rewritten shorter, which still goes to a new block at the end.
TEST(Dbt, AppendLayoutMatchesOtherPrograms) {
  TempDir dir;
  const std::string path = dir.File("m.dbt");
  ASSERT_TRUE(DbtFile::Create(path).ok());
  EXPECT_EQ(ReadAll(path), U32(1) + U32(512) + std::string(504, '\0'));

  auto d = DbtFile::Open(path, ShareMode::kShared, false);
  ASSERT_TRUE(d.ok()) << d.status().ToString();
  EXPECT_EQ((*d)->Append("first memo").value(), 1u);
  EXPECT_EQ((*d)->Append(std::string(511, 'x')).value(), 2u);
  EXPECT_EQ((*d)->Append(std::string(512, 'y')).value(), 3u);
  EXPECT_EQ((*d)->Append("short").value(), 5u);
  EXPECT_EQ((*d)->Append("").value(), 0u);  // empty needs no block
  ASSERT_TRUE((*d)->Close().ok());

  std::string want = U32(6) + U32(512) + std::string(504, '\0');
  want += "first memo\x1A\x1A" + std::string(512 - 12, '\0');
  want += std::string(511, 'x') + "\x1A";  // its second 1A was overwritten by the next memo
  want += std::string(512, 'y') + "\x1A\x1A" + std::string(510, '\0');
  want += "short\x1A\x1A";
  EXPECT_EQ(ReadAll(path), want);

  d = DbtFile::Open(path, ShareMode::kExclusive, true);
  ASSERT_TRUE(d.ok());
  std::string text;
  for (auto [block, expect] : {std::pair<uint32_t, std::string>{1, "first memo"},
                               {2, std::string(511, 'x')},
                               {3, std::string(512, 'y')},
                               {5, "short"},
                               {0, ""}}) {
    ASSERT_TRUE((*d)->Read(block, &text).ok());
    EXPECT_EQ(text, expect) << block;
  }
  EXPECT_EQ((*d)->Read(7, &text).sub_code(), sub::kCorruption);  // beyond the end
}

TEST(Dbt, ToleratesOtherWritersAndDamage) {
  TempDir dir;
  const std::string path = dir.File("m.dbt");
  // Block size 0, a signature, a next-free pointing into existing memos and
  // a memo without a terminator at the end of the file.
  std::string bytes = U32(1) + U32(0) + "SIGNATUR" + std::string(496, '\0');
  bytes += "abc\x1A\x1A" + std::string(507, '\0') + "no end";
  WriteAll(path, bytes);
  auto d = DbtFile::Open(path, ShareMode::kExclusive, false);
  ASSERT_TRUE(d.ok());
  std::string text;
  ASSERT_TRUE((*d)->Read(1, &text).ok());
  EXPECT_EQ(text, "abc");
  EXPECT_EQ((*d)->Read(2, &text).sub_code(), sub::kCorruption);
  // A next-free below the end of the file must not overwrite block 2.
  auto b = (*d)->Append("new");
  ASSERT_TRUE(b.ok());
  EXPECT_EQ(*b, 3u);
  ASSERT_TRUE((*d)->Read(3, &text).ok());
  EXPECT_EQ(text, "new");
  EXPECT_EQ(ReadAll(path).substr(1024, 6), "no end");
  EXPECT_EQ((*d)->Append("bad\x1Atext").status().sub_code(), sub::kDataType);
}

// A memo is read no further than the blocks handed out (the next free block)
// and the end of the file: one whose terminator is missing there is damaged,
// whatever bytes follow.
TEST(Dbt, AMemoWithoutItsTerminatorIsDamaged) {
  const std::string header_rest = U32(512) + std::string(504, '\0');
  const std::string first = "abc\x1A\x1A" + std::string(507, '\0');  // block 1
  struct Case {
    const char* what;
    std::string file;
    uint32_t block;
    bool damaged;
    std::string text;
  } cases[] = {
      {"runs into bytes past the next free block", U32(3) + header_rest + first + std::string(512, 'x') + "tail\x1A",
       2, true, ""},
      {"runs to the end of the file", U32(3) + header_rest + first + std::string(300, 'x'), 2, true, ""},
      {"a memo filling its block to the last byte", U32(3) + header_rest + first + std::string(511, 'y') + "\x1A",
       2, false, std::string(511, 'y')},
      {"a next free the header never advanced bounds nothing", U32(0) + header_rest + first + "zz\x1A", 2, false,
       "zz"},
      {"the other memo is whole", U32(3) + header_rest + first + std::string(512, 'x'), 1, false, "abc"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::string path = dir.File("m.dbt");
    WriteAll(path, c.file);
    for (ShareMode mode : {ShareMode::kShared, ShareMode::kExclusive}) {
      auto d = DbtFile::Open(path, mode, true);
      ASSERT_TRUE(d.ok());
      std::string text = "left over";
      const Status s = (*d)->Read(c.block, &text);
      if (c.damaged) {
        EXPECT_EQ(s.sub_code(), sub::kCorruption) << s.ToString();
      } else {
        EXPECT_TRUE(s.ok()) << s.ToString();
      }
      EXPECT_EQ(text, c.text);
    }
  }
}

TEST(Dbt, RebuiltFileHasSingleTerminators) {
  TempDir dir;
  const std::string path = dir.File("p.dbt");
  auto r = DbtRebuilder::Create(path);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ((*r)->Add("a").value(), 1u);
  EXPECT_EQ((*r)->Add(std::string(511, 'b')).value(), 2u);  // 511 + 1A fills one block
  EXPECT_EQ((*r)->Add(std::string(512, 'c')).value(), 3u);  // takes two
  EXPECT_EQ((*r)->Add("").value(), 0u);
  EXPECT_EQ((*r)->Add("d").value(), 5u);
  ASSERT_TRUE((*r)->Finish().ok());
  std::string want = U32(6) + U32(512) + std::string(504, '\0');
  want += "a\x1A" + std::string(510, '\0');
  want += std::string(511, 'b') + "\x1A";
  want += std::string(512, 'c') + "\x1A" + std::string(511, '\0');
  want += "d\x1A";
  EXPECT_EQ(ReadAll(path), want);
}

// The memo pointer in the record and the DBT bytes after the same sequence
// through a table.
TEST(Dbt, TableMemoRewriteGrowsTheFile) {
  TempDir dir;
  const std::string path = dir.File("notes.dbf");
  ASSERT_TRUE(Table::Create(path, {{"ID", 'N', 3}, {"NOTE", 'M'}}).ok());
  auto t = Table::Open(path, {.mode = ShareMode::kExclusive});
  ASSERT_TRUE(t.ok()) << t.status().ToString();
  Table& tb = **t;
  const char* texts[] = {"first memo", nullptr, nullptr};
  std::string x(511, 'x'), y(512, 'y');
  for (const std::string& s : {std::string(texts[0]), x, y}) {
    ASSERT_TRUE(tb.Append().ok());
    ASSERT_TRUE(tb.Put("NOTE", Value::Memo(s)).ok());
  }
  ASSERT_TRUE(tb.GoTo(1).ok());
  ASSERT_TRUE(tb.Put("NOTE", Value::Char("short")).ok());
  EXPECT_EQ(tb.FieldBytes(1), "         5");
  ASSERT_TRUE(tb.GoTo(3).ok());
  EXPECT_EQ(tb.GetMemo(1).value(), y);
  ASSERT_TRUE(tb.GoTo(2).ok());
  ASSERT_TRUE(tb.Put("NOTE", Value::Char("")).ok());  // clearing blanks the pointer only
  EXPECT_EQ(tb.FieldBytes(1), "          ");
  EXPECT_EQ(tb.Put("NOTE", Value::Num(1)).sub_code(), sub::kDataType);
  ASSERT_TRUE(tb.Close().ok());
  const std::string dbt = ReadAll(dir.File("notes.dbt"));
  EXPECT_EQ(dbt.size(), 0xA07u);
  EXPECT_EQ(dbt.substr(0, 4), U32(6));
  EXPECT_EQ(dbt.substr(0xA00), "short\x1A\x1A");
  EXPECT_EQ(dbt.substr(0x200, 12), "first memo\x1A\x1A");  // the old text stays until PACK
}

}  // namespace
}  // namespace xb

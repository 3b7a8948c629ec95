/*
 * Tests the memory-file byte layout against images built by hand, the tolerant reading of images
 * from other writers, the rejection of damaged images and the matching of names against masks. It
 * then tests RestoreMem and SaveMem on a session with nested procedures, in temporary directories,
 * and the warehouse parameter file reached through directory keys inside a test installation.
 * MemSessionTest gives each test its own temporary directory and shell fixture.
 */
#include "shell/memfile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "shell/errors.h"
#include "shell/menus.h"
#include "shell/shell_testing.h"
#include "xbase/dates.h"

namespace shell {
namespace {

using testing::InDirectory;
using testing::ShellFixture;
using xb::testing::ReadAll;
using xb::testing::TempDir;
using xb::Value;

// Bytes as a hex dump lists them.
std::string Hex(std::string_view hex) {
  std::string out;
  // Spaces are skipped and each two-digit pair becomes one byte; a lone final digit is ignored.
  for (size_t i = 0; i + 1 < hex.size();) {
    if (hex[i] == ' ') {
      ++i;
      continue;
    }
    out.push_back(static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
    i += 2;
  }
  return out;
}

// A 32-byte header as another xBase program writes it.
std::string Header(std::string_view name, char type, unsigned char b16, unsigned char b17) {
  std::string h(32, '\0');
  // The rest of the name bytes stay zero from the constructor, as a padded name would be.
  h.replace(0, name.size(), name);
  h[11] = static_cast<char>(type | 0x80);
  h[16] = static_cast<char>(b16);
  h[17] = static_cast<char>(b17);
  return h;
}

void WriteFile(const std::string& path, std::string_view bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

TEST(MemFormatTest, TheWorkedExamplesByteForByte) {
  EXPECT_EQ(EncodeMem({{"mN2", Value::Num(-7)}}),
            Hex("4D 4E 32 00 00 00 00 00 00 00 00 CE 00 00 00 00 0A 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"
                "00 00 00 00 00 00 1C C0 1A"));
  const std::string image = EncodeMem({{"S300", Value::Char(std::string(300, 'x'))}});
  // The 300-character text gives a 32-byte header, the text plus its closing zero (301 bytes) and
  // the 0x1A.
  ASSERT_EQ(image.size(), 32u + 301 + 1);
  // 301 stored low byte first.
  EXPECT_EQ(image.substr(16, 2), Hex("2D 01"));
  EXPECT_EQ(image[32 + 300], '\0');
  EXPECT_EQ(image.back(), '\x1A');
}

// The image of a file another xBase program wrote, built by hand from the
// layout: what we write for the same variables is the same bytes.
TEST(MemFormatTest, OurFileIsTheSameAsAPeersFile) {
  std::string peer;
  peer += Header("MKCMC", 'C', 5, 0) + "1412" + '\0';
  peer += Header("MKCWARTOSC", 'N', 13, 2) + Hex("CD CC CC CC CC DC 5E 40");  // 123.45
  peer += Header("MKCSTAN", 'N', 17, 2) + Hex("00 00 00 00 00 00 00 00");     // N 17.2 field value 0
  peer += Header("MKCDATA", 'D', 1, 0) + Hex("00 00 00 80 70 C5 42 41");      // 2024-03-15 = 2460385
  peer += Header("MKCPUSTA", 'D', 1, 0) + std::string(8, '\0');              // empty date
  peer += Header("MKC_JM", 'L', 1, 0) + '\x01';
  peer += Header("MKCPICIND", 'C', 1, 0) + '\0';  // empty text
  peer += '\x1A';

  // "mkcStan" checks that names are written in upper case; its width 17 and decimals 2 must reach
  // bytes 16 and 17 unchanged.
  const std::vector<MemVariable> ours = {
      {"MKCMC", Value::Char("1412")},
      {"MKCWARTOSC", Value::Num(123.45, -1, 2)},
      {"mkcStan", Value::Num(0, 17, 2)},
      {"MKCDATA", Value::Date(xb::JulianFromYmd(2024, 3, 15))},
      {"MKCPUSTA", Value::Date(0)},
      {"MKC_JM", Value::Logical(true)},
      {"MKCPICIND", Value::Char("")},
  };
  EXPECT_EQ(EncodeMem(ours), peer);

  std::vector<MemVariable> read;
  ASSERT_TRUE(DecodeMem(peer, &read).ok());
  // A decoded image must encode back to the same bytes, so width, decimals and empty values must
  // all survive the round trip.
  EXPECT_EQ(EncodeMem(read), peer) << "read and written again, unchanged";
  ASSERT_EQ(read.size(), ours.size());
  EXPECT_EQ(read[1].value.num(), 123.45);
  EXPECT_EQ(read[1].value.width(), 13);
  EXPECT_EQ(read[1].value.dec(), 2);
  EXPECT_EQ(read[2].name, "MKCSTAN");
  EXPECT_EQ(read[3].value.date(), 2460385);
}

TEST(MemFormatTest, WhatOtherWritersLeaveIsRead) {
  // Garbage in the reserved bytes, a type letter without its high bit, a
  // name filling all eleven bytes, a timestamp, no closing 0x1A.
  std::string h = Header("ABC", 'N', 10, 0);
  // Bytes 12 to 15 and 18 to 31 are never read by DecodeMem, so garbage in them must not change
  // the result.
  for (int i : {12, 13, 14, 15, 20, 31}) h[i] = '\x55';
  std::string file = h + Hex("00 00 00 00 00 00 1C C0");
  std::string plain = Header("FLAG", 'L', 1, 0);
  // The type letter without the high bit, and the value 2, which must still read as true.
  plain[11] = 'L';
  file += plain + '\x02';
  // All eleven name bytes are used and no zero ends the name.
  file += Header("ELEVENCHARS", 'C', 2, 0) + "z" + '\0';
  file += Header("STAMP", 'T', 8, 0) + Hex("E1 8A 25 00 10 27 00 00");  // day 2460385, 10 s
  std::vector<MemVariable> vars;
  ASSERT_TRUE(DecodeMem(file, &vars).ok());
  ASSERT_EQ(vars.size(), 4u);
  EXPECT_EQ(vars[0].value.num(), -7);
  EXPECT_TRUE(vars[1].value.logical());
  EXPECT_EQ(vars[2].name, "ELEVENCHARS");
  EXPECT_EQ(vars[3].value.date(), 2460385);

  // Only the first ten characters of a name are written.
  EXPECT_EQ(EncodeMem({{"ELEVENCHARS", Value::Char("z")}}).substr(0, 11), std::string("ELEVENCHAR\0", 11));
  // Texts past the format's limit are cut to 65,534 bytes.
  const std::string big = EncodeMem({{"BIG", Value::Char(std::string(70000, 'b'))}});
  // 65,534 text bytes plus the closing zero gives a length field of 65,535.
  EXPECT_EQ(big.substr(16, 2), Hex("FF FF"));
  ASSERT_TRUE(DecodeMem(big, &vars).ok());
  EXPECT_EQ(vars[0].value.str().size(), 65534u);
}

TEST(MemFormatTest, DamagedImagesAreErrors) {
  const std::string good = EncodeMem({{"A", Value::Char("abc")}, {"B", Value::Num(1)}});
  // The cut points fall inside A's header (10), right after it (32), inside A's four value bytes
  // (35), and inside B's eight-byte value (36 + 32 + 4).
  for (size_t cut : {size_t{10}, size_t{32}, size_t{35}, size_t{36 + 32 + 4}}) {
    std::vector<MemVariable> vars;
    EXPECT_FALSE(DecodeMem(good.substr(0, cut), &vars).ok()) << "cut at " << cut;
  }
  // 'Q' is not a type that DecodeMem knows, so the image is damaged even though it is complete.
  std::string unknown = Header("X", 'Q', 1, 0) + "?\x1A";
  std::vector<MemVariable> vars;
  EXPECT_FALSE(DecodeMem(unknown, &vars).ok());
  // Dropping the last byte removes only the 0x1A, and both variables stay whole.
  EXPECT_TRUE(DecodeMem(good.substr(0, good.size() - 1), &vars).ok()) << "no 0x1A is fine";
  EXPECT_TRUE(DecodeMem("", &vars).ok());
}

TEST(MemFormatTest, NameMasks) {
  const struct {
    const char* name;
    const char* mask;
    bool match;
  } cases[] = {
      {"MKCMC", "MKC*", true},     {"MKC", "MKC*", true},      {"XMKC", "MKC*", false},
      {"mkcmc", "MKC*", true},     {"DODBELL", "dod*", true},  {"PRNTF", "DOD*", false},
      {"MKCMC", "", true},         {"MKCMC", "*", true},       {"MKCMC", "MK?MC", true},
      {"MKCMC", "MK?", false},     {"MKC_DJM", "*_*M", true},  {"MKCMC", "*C*C", true},
  };
  // The cases cover a prefix mask, case folding, an empty mask, "?" and several stars; "MK?" fails
  // because two characters of the name are left over.
  for (const auto& c : cases) EXPECT_EQ(NameMatches(c.name, c.mask), c.match) << c.name << " " << c.mask;
}

class MemSessionTest : public ::testing::Test {
 protected:
  TempDir dir_;
  ShellFixture f_;
};

// The file holds a variable the session already has (MKCMC) and two it does not; NS checks that
// restoring leaves other variables alone.
TEST_F(MemSessionTest, RestoreAddsAndOverwritesAndLeavesTheRest) {
  Session& s = f_.session();
  const std::string path = dir_.File("kcmem.mem");
  WriteFile(path, EncodeMem({{"MKCMC", Value::Char("1412")}, {"MKCKMCENA", Value::Char("R")},
                             {"MKC_DJM", Value::Num(2)}}));
  Procedure main(s, "MZKTL3");
  s.vars().Private("MKCMC", Value::Char("9401"));
  s.vars().Private("NS", Value::Char("MZ"));
  {
    // Restored from a called procedure: what was visible is overwritten
    // there, what is new belongs to that procedure.
    Procedure called(s, "SETDRVRGET");
    ASSERT_TRUE(RestoreMem(s, path));
    EXPECT_EQ(s.vars().Text("MKCKMCENA"), "R");
  }
  // Leaving the called procedure removes the variable it gained, but the overwrite of main's
  // private stays.
  EXPECT_EQ(s.vars().Text("MKCMC"), "1412");
  EXPECT_EQ(s.vars().Text("NS"), "MZ");
  EXPECT_FALSE(s.vars().Exists("MKCKMCENA"));

  ASSERT_TRUE(RestoreMem(s, path));
  EXPECT_EQ(s.vars().Get("MKC_DJM").num(), 2);
  // A missing file returns false and raises no error.
  EXPECT_FALSE(RestoreMem(s, dir_.File("missing.mem")));
}

TEST_F(MemSessionTest, AFileThatCannotBeReadIsARunTimeError) {
  Session& s = f_.session();
  const std::string path = dir_.File("kcmem.mem");
  std::string image = EncodeMem({{"MKCMC", Value::Char("1412")}, {"MKCWAL0", Value::Char("PLN")}});
  // Removing the last six bytes cuts MKCWAL0's value, so the image is damaged after MKCMC has been
  // decoded whole.
  WriteFile(path, image.substr(0, image.size() - 6));
  s.vars().Private("MKCMC", Value::Char("9401"));
  try {
    RestoreMem(s, path);
    ADD_FAILURE() << "no error";
  } catch (const RuntimeError& e) {
    EXPECT_EQ(e.info().filename, path);
    EXPECT_EQ(e.info().gen_code, xb::GenCode::kCorruption);
  }
  // MKCMC was decodable, but because the image is decoded whole before any variable is set, its
  // old value stays.
  EXPECT_EQ(s.vars().Text("MKCMC"), "9401") << "nothing of a damaged file is restored";
}

TEST_F(MemSessionTest, SaveWritesTheVisibleVariablesOfTheMask) {
  Session& s = f_.session();
  s.vars().Public("MKCMC", Value::Char("9401"));
  Procedure main(s, "MCOBL");
  // The saved value must be this private, not the public it hides.
  s.vars().Private("MKCMC", Value::Char("1501"));  // hides the public
  s.vars().Private("MKCWAL0", Value::Char("PLN"));
  s.vars().Private("MKCNIC", Value());              // no value: not saved
  s.vars().Private("ROBMIES", Value::Char("1501"));
  const std::string path = dir_.File("kcmem.mem");
  // The old file is longer than the new image, so any old bytes left after the new data would fail
  // the comparison below.
  WriteFile(path, "old contents, longer than the new file will be .................................");
  ASSERT_EQ(::chmod(path.c_str(), 0664), 0);
  SaveMem(s, path, "mkc*");
  EXPECT_EQ(ReadAll(path), EncodeMem({{"MKCMC", Value::Char("1501")}, {"MKCWAL0", Value::Char("PLN")}}));
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0664u) << "the replaced file's mode stays";
  // One entry means the temporary file was renamed away and not left behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_.path()), {}), 1) << "no file left beside it";
}

TEST_F(MemSessionTest, ASaveThatCannotWriteIsARunTimeError) {
  Session& s = f_.session();
  s.vars().Public("MKCMC", Value::Char("1501"));
  // The directory is missing, so the temporary file cannot be created. That errno is not one of
  // the in-place fallbacks, so every try fails, and the test waits through all the pauses before
  // the error is raised.
  EXPECT_THROW(SaveMem(s, dir_.File("no/such/dir/kcmem.mem"), "MKC*"), RuntimeError);
}

// The warehouse parameters in the directory of key "05_BA1": before a data
// set is chosen that is the current directory.
TEST(WarehouseParametersTest, KcmemSetsTheMonthTheFrameShows) {
  testing::Installation inst;
  InDirectory cwd(inst.root());
  // Before a data set is chosen, the key has no directory, so the file is looked up in the current
  // directory, which is the installation root.
  WriteFile(inst.root() + "/KCMEM.MEM", EncodeMem({{"MKCMC", Value::Char("1412")}}));
  ShellFixture f("{Wait}{Esc}T", inst.root());
  MZKTL3(f.session());
  EXPECT_EQ(f.WaitLine(0, 0).substr(0, 15), "MZKTL M-C 14.12");

  ShellFixture without("{Wait}{Esc}T", inst.root());
  std::filesystem::remove(inst.root() + "/KCMEM.MEM");
  MZKTL3(without.session());
  // Without the file, MKCMC keeps the value it had before the restore, and the frame shows that
  // value.
  EXPECT_EQ(without.WaitLine(0, 0).substr(0, 15), "MZKTL M-C 94.01");
}

TEST(WarehouseParametersTest, TheDirectoryOfTheKeyIsUsed) {
  testing::Installation inst;
  std::filesystem::create_directories(inst.root() + "/DANE/BA1");
  WriteFile(inst.root() + "/DANE/BA1/kcmem.mem", EncodeMem({{"MKCMC", Value::Char("1503")}}));
  ShellFixture f("", inst.root());
  Session& s = f.session();
  // The hook returns a DOS-style path, and the test expects it to map to DANE/BA1 under the
  // installation root.
  s.hooks().directory_path = [](std::string_view key) {
    return key == "05_BA1" ? std::string("F:\\dane\\ba1\\") : std::string();
  };
  Procedure main(s, "MZKTL3");
  s.vars().Private("MKCMC", Value::Char("9401"));
  ASSERT_TRUE(RestoreWarehouseParameters(s));
  EXPECT_EQ(s.vars().Text("MKCMC"), "1503");
  s.vars().Set("MKCMC", Value::Char("1504"));
  SaveWarehouseParameters(s);
  std::vector<MemVariable> vars;
  ASSERT_TRUE(ReadMemFile(inst.root() + "/DANE/BA1/kcmem.mem", &vars).ok());
  ASSERT_EQ(vars.size(), 1u);
  EXPECT_EQ(vars[0].value.str(), "1504");

  // The ".." parts climb above the root, so DataSetFile returns nothing and the restore returns
  // false.
  s.hooks().directory_path = [](std::string_view) { return std::string("\\..\\..\\etc\\"); };
  EXPECT_FALSE(RestoreWarehouseParameters(s)) << "a directory outside the installation";
}

}  // namespace
}  // namespace shell

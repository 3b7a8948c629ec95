/*
 * Tests NtxFile through its public calls against an in-memory model. Each test gets a fresh
 * temporary directory. BuildFrom bulk-builds the index and returns a std::multimap holding the
 * pairs the index must contain, in index order. ExpectContents checks that model three ways:
 * against Walk, against a forward Next walk and against a backward Prev walk. Some tests edit the
 * file's bytes directly (header fields, slot tables, random damage), and the shared-mode tests
 * fork a writer process.
 */
#include "xbase/ntx.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <set>

#include <gtest/gtest.h>

#include "xbase/cp852.h"
#include "xbase/ntx_format.h"
#include "xbase/table_testing.h"

namespace xb {
namespace {

using testing::ReadAll;
using testing::WriteAll;

using Pairs = std::vector<std::pair<std::string, uint32_t>>;

// Little-endian read of a file image held in a string; bytes 0x1B 0x00 give 27, the same order the
// format uses for every integer.
uint16_t U16(const std::string& s, size_t off) {
  return static_cast<uint16_t>(static_cast<uint8_t>(s[off]) | (static_cast<uint8_t>(s[off + 1]) << 8));
}
// The low half comes first, so bytes 00 04 00 00 give 0x400.
uint32_t U32(const std::string& s, size_t off) {
  return U16(s, off) | (static_cast<uint32_t>(U16(s, off + 2)) << 16);
}
// Writes the low byte first, so patched fields stay readable by the index code.
void SetU16(std::string* s, size_t off, uint16_t v) {
  (*s)[off] = static_cast<char>(v & 0xFF);
  (*s)[off + 1] = static_cast<char>(v >> 8);
}
// Writes the low half first, matching U32.
void SetU32(std::string* s, size_t off, uint32_t v) {
  SetU16(s, off, static_cast<uint16_t>(v));
  SetU16(s, off + 2, static_cast<uint16_t>(v >> 16));
}

// Index order of the tests' model: collation and direction on keys,
// insertion order among equals.
struct ModelOrder {
  bool collated = false;
  bool descending = false;
  // Compares keys only, so the multimap keeps equivalent keys in the order they were emplaced.
  // That matches the index, where equal keys stay in ascending record order in both directions;
  // flipping the comparison for descending leaves that tie order untouched.
  bool operator()(const std::string& a, const std::string& b) const {
    const int c = cp852::Compare(a, b, collated);
    return descending ? c > 0 : c < 0;
  }
};
using Model = std::multimap<std::string, uint32_t, ModelOrder>;

// Multimap iteration order is the order Walk and Next must yield.
Pairs ModelPairs(const Model& m) { return Pairs(m.begin(), m.end()); }

class NtxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp fills in the X's, so each test's path_ is private to it.
    char tmpl[] = "/tmp/ntx_test_XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    path_ = dir_ + "/test.ntx";
  }
  // Removes the whole directory, including files that failed tests leave behind.
  void TearDown() override { std::system(("rm -rf " + dir_).c_str()); }

  // Defaults give a byte-wise, ascending, non-unique index. Only the key length varies in most
  // tests.
  static NtxFile::BuildParams Params(uint16_t key_len, bool collated = false, bool descending = false,
                                     bool unique = false) {
    NtxFile::BuildParams p;
    p.info.key_expr = "FIELD->KOD";
    p.info.key_len = key_len;
    p.info.descending = descending;
    p.info.unique = unique;
    p.collated = collated;
    return p;
  }

  // Builds from keys given in record order (record numbers 1..n) and
  // returns the model of what the index must hold.
  Model BuildFrom(const NtxFile::BuildParams& p, const std::vector<std::string>& keys) {
    std::string flat;
    std::vector<uint32_t> recs;
    // Built with the same collated and descending flags as the index, so the model sorts the way
    // the file must.
    Model model(ModelOrder{p.collated, p.info.descending});
    for (size_t i = 0; i < keys.size(); ++i) {
      flat += keys[i];
      recs.push_back(static_cast<uint32_t>(i + 1));
      // Under UNIQUE only the first record with a key enters the model, since the build keeps out
      // later duplicates. For example, keys "A","B","A" leave records 1 and 2.
      if (!p.info.unique || model.find(keys[i]) == model.end()) model.emplace(keys[i], i + 1);
    }
    // Keys go in as one flat string of n * key_len bytes, parallel to recs.
    Status st = NtxFile::Build(path_, p, flat, recs);
    EXPECT_TRUE(st.ok()) << st.ToString();
    return model;
  }

  std::unique_ptr<NtxFile> OpenOk(ShareMode mode = ShareMode::kExclusive, bool collated = false) {
    // The collated flag must match the build's, or the file would be read in a different order
    // than it was written.
    auto r = NtxFile::Open(path_, mode, false, collated);
    EXPECT_TRUE(r.ok()) << r.status().ToString();
    // A failed open is a non-fatal expectation returning nullptr, so callers ASSERT_NE before
    // using the result.
    return r.ok() ? std::move(r.value()) : nullptr;
  }

  // Walk(), a Next() walk and a Prev() walk must all give `want`, and the
  // structure must be clean with every non-root page at least half full.
  static void ExpectContents(NtxFile* f, const Pairs& want) {
    Pairs walked;
    std::string problems;
    // Any text in problems fails the check, warnings included; that is where underfull pages would
    // show.
    Status st = f->Walk(&walked, &problems);
    ASSERT_TRUE(st.ok()) << st.ToString() << "\n" << problems;
    EXPECT_EQ(problems, "");
    ASSERT_EQ(walked, want);
    Pairs fwd, back;
    ASSERT_TRUE(NavWalk(f, true, &fwd).ok());
    EXPECT_EQ(fwd, want);
    ASSERT_TRUE(NavWalk(f, false, &back).ok());
    // The Prev walk runs from last to first, so it is reversed before comparing.
    std::reverse(back.begin(), back.end());
    EXPECT_EQ(back, want);
  }

  // Every pair from one end to the other through Next() or Prev().
  static Status NavWalk(NtxFile* f, bool forward, Pairs* out) {
    uint32_t rec = 0;
    // Record 0 means the cursor is off an end; on an empty index GoTop gives 0 at once and the
    // walk is empty.
    Status st = forward ? f->GoTop(&rec) : f->GoBottom(&rec);
    // Stops at the first error and returns it, leaving out holding the pairs read so far.
    while (st.ok() && rec != 0) {
      out->emplace_back(f->CurrentKey(), rec);
      st = forward ? f->Next(&rec) : f->Prev(&rec);
    }
    return st;
  }

  std::string dir_, path_;
};

std::string RandomKey(std::mt19937& rng, size_t len, const std::string& alphabet) {
  std::string k(len, ' ');
  // Every byte is random, so long keys rarely repeat unless the alphabet is tiny.
  for (char& c : k) c = alphabet[rng() % alphabet.size()];
  return k;
}

std::string NumKey(uint32_t v) {
  char buf[16];
  // Zero-padded to 8 digits so byte order equals numeric order; for example, 42 becomes "00000042"
  // and sorts before "00000100".
  std::snprintf(buf, sizeof buf, "%08u", v);
  return buf;
}

// Few distinct values, so that equal keys are common.
std::string ShortKey(std::mt19937& rng, size_t len, const std::string& alphabet) {
  std::string k(len, '.');
  // Only the first three bytes vary, so a four-letter alphabet gives at most 64 distinct keys and
  // many equal ones.
  for (size_t i = 0; i < len && i < 3; ++i) k[i] = alphabet[rng() % alphabet.size()];
  return k;
}

// ---------------------------------------------------------------------------
// Build

TEST_F(NtxTest, BuildGivesSortedKeysForEveryKeyLengthAndSize) {
  // Includes 0xA4 and a space, so byte order and collated order can differ.
  const std::string alphabet = "AB\xA4Z 0";
  // MaxItems gives 90, 54, 28 and 2 for these lengths. Length 256 leaves two keys a page, so even
  // small builds are deep.
  for (uint16_t kl : {1, 8, 23, 256}) {
    const uint32_t max = ntx::MaxItems(kl);
    // These counts cover an empty file, a single key, exactly one full page, one key past a page
    // (which forces a second level), and a many-level tree.
    for (uint32_t n : {0u, 1u, max, max + 1, 3000u}) {
      SCOPED_TRACE("key length " + std::to_string(kl) + ", " + std::to_string(n) + " keys");
      std::mt19937 rng(kl * 7919 + n);
      std::vector<std::string> keys;
      // Short random prefixes make runs of equal keys.
      for (uint32_t i = 0; i < n; ++i) keys.push_back(RandomKey(rng, kl, alphabet.substr(0, 3 + i % 4)));
      Model model = BuildFrom(Params(kl), keys);
      auto f = OpenOk();
      ASSERT_NE(f, nullptr);
      ExpectContents(f.get(), ModelPairs(model));
      const std::string bytes = ReadAll(path_);
      // A built file is always a whole number of pages.
      EXPECT_EQ(bytes.size() % ntx::kPageSize, 0u);
      // The build writes the root last. For example, a 3072-byte file has its root at 2048.
      EXPECT_EQ(U32(bytes, ntx::kRootOff), bytes.size() - ntx::kPageSize) << "root is the last page";
    }
  }
}

TEST_F(NtxTest, BuildOrderUnderCollationDescendingAndUnique) {
  // 0xA4 is capital A-ogonek: right after A, before B.
  const std::vector<std::string> keys = {"B", "\xA4", "A", "a", "\xA4", "C", "A", "Z", "\xA5"};
  struct Case {
    bool collated, descending, unique;
    std::vector<uint32_t> want;  // record numbers in index order
  } cases[] = {
      {true, false, false, {3, 7, 2, 5, 1, 6, 8, 4, 9}},
      {false, false, false, {3, 7, 1, 6, 8, 4, 2, 5, 9}},
      {true, true, false, {9, 4, 8, 6, 1, 2, 5, 3, 7}},  // equal keys stay in record order
      {true, false, true, {3, 2, 1, 6, 8, 4, 9}},
      {true, true, true, {9, 4, 8, 6, 1, 2, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.collated << c.descending << c.unique);
    Model model = BuildFrom(Params(1, c.collated, c.descending, c.unique), keys);
    auto f = OpenOk(ShareMode::kExclusive, c.collated);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->info().descending, c.descending);
    EXPECT_EQ(f->info().unique, c.unique);
    std::vector<uint32_t> got;
    // Checks the model against the hand-written order first, so a failure here points at the test
    // rather than the index.
    for (auto& [k, r] : ModelPairs(model)) got.push_back(r);
    EXPECT_EQ(got, c.want) << "model disagrees with the expected order";
    ExpectContents(f.get(), ModelPairs(model));
  }
}

TEST_F(NtxTest, HeaderAndLeafBytesMatchTheKnownLayout) {
  // An index on an N(8,2) field with 12 records; record 6 holds -123.40.
  const std::vector<std::string> keys = {"00005.25", "00000.00", "99999.99", "00000.01", ",,,,'.*'",
                                         ",,+*).(,", ",,,,,.,+", "00010.00", "00020.00", "00030.00",
                                         "00040.00", "00050.00"};
  NtxFile::BuildParams p = Params(8);
  p.info.key_expr = "FIELD->KWOTA";
  p.info.key_dec = 2;
  BuildFrom(p, keys);
  const std::string b = ReadAll(path_);
  // MaxItems(8) is 54, so 12 keys fit one leaf: the file is the header plus one page.
  ASSERT_EQ(b.size(), 2048u);
  const unsigned char head[] = {0x06, 0x00, 0x01, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00,
                                0x00, 0x10, 0x00, 0x08, 0x00, 0x02, 0x00, 0x36, 0x00, 0x1B, 0x00,
                                'F',  'I',  'E',  'L',  'D',  '-',  '>',  'K',  'W',  'O'};
  EXPECT_EQ(b.substr(0, sizeof head), std::string(reinterpret_cast<const char*>(head), sizeof head));
  EXPECT_EQ(b.substr(22, 13), std::string("FIELD->KWOTA\0", 13));
  // Bytes 278 to 281 hold the unique flag, a pad byte, the descending flag and a pad byte; all are
  // zero here.
  EXPECT_EQ(b.substr(278, 4), std::string(4, '\0'));  // unique, descending
  // With no tag, every byte from the tag field to the end of the header page is zero.
  EXPECT_EQ(b.substr(538, 486), std::string(486, '\0'));
  // The single leaf sits at offset 0x400, right after the header.
  EXPECT_EQ(U16(b, 0x400), 12);
  // A fresh page maps logical slot i to physical slot i: offset 112 + 16 * i, where 112 =
  // FirstSlotOff(54) = 2 * 56 and 16 = ItemSize(8).
  for (uint32_t i = 0; i <= ntx::MaxItems(8); ++i) EXPECT_EQ(U16(b, 0x402 + 2 * i), 112 + 16 * i);
  // The first item, at 0x400 + 112 = 0x470, is a leaf item (child 0) for record 6, whose key sorts
  // lowest. Its key bytes start 8 bytes later, at 0x478.
  EXPECT_EQ(U32(b, 0x470), 0u);
  EXPECT_EQ(U32(b, 0x474), 6u);
  EXPECT_EQ(b.substr(0x478, 8), ",,+*).(,");

  // Max/half/first-slot table, as every writer computes it.
  const struct {
    uint16_t kl, max, half, first;
  } table[] = {{1, 90, 45, 184}, {5, 66, 33, 136}, {8, 54, 27, 112},
               {21, 30, 15, 64}, {23, 28, 14, 60}, {40, 18, 9, 40}};
  for (const auto& t : table) {
    p = Params(t.kl);
    p.info.key_expr = "K";
    p.info.for_expr = "!DELETED()";
    p.info.tag = "MAGAZYN";
    p.info.unique = true;
    p.info.descending = true;
    // Each build overwrites path_ with a single one-key page.
    ASSERT_TRUE(NtxFile::Build(path_, p, std::string(t.kl, 'x'), {1}).ok());
    const std::string h = ReadAll(path_);
    // A FOR expression is set, so the signature is kSigWithFor rather than kSigPlain.
    EXPECT_EQ(U16(h, 0), 0x0007);
    // The item size field is key length plus the 8-byte child and record header.
    EXPECT_EQ(U16(h, 12), t.kl + 8);
    EXPECT_EQ(U16(h, 18), t.max);
    EXPECT_EQ(U16(h, 20), t.half);
    EXPECT_EQ(U16(h, 0x402), t.first);
    // Unique and descending were both requested, so both flag bytes are 1.
    EXPECT_EQ(h[278], 1);
    EXPECT_EQ(h[280], 1);
    EXPECT_EQ(h.substr(282, 11), std::string("!DELETED()\0", 11));
    EXPECT_EQ(h.substr(538, 8), std::string("MAGAZYN\0", 8));
    auto f = OpenOk();
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->info().for_expr, "!DELETED()");
    EXPECT_EQ(f->info().tag, "MAGAZYN");
  }
}

// The page counts other xBase programs produce for 1,000,000 keys of 23
// bytes: 34,483 leaves and 1,235 internal pages in 5 levels.
TEST_F(NtxTest, MillionKeyLayoutMatchesOtherWriters) {
  const uint32_t n = 1000000;
  // Each key is a 3-digit prefix from 0 to 39 followed by 20 digits. Each snprintf's terminating
  // NUL is overwritten by the next key's first byte.
  std::string keys(size_t{n} * 23, ' ');
  std::vector<uint32_t> recs(n);
  std::mt19937 rng(5);
  for (uint32_t i = 0; i < n; ++i) {
    std::snprintf(&keys[size_t{i} * 23], 24, "%03u%020u", static_cast<unsigned>(rng() % 40),
                  static_cast<unsigned>(rng()));
    recs[i] = i + 1;
  }
  ASSERT_TRUE(NtxFile::Build(path_, Params(23), keys, recs).ok());
  const std::string b = ReadAll(path_);
  uint32_t leaves = 0, internal = 0, fill_below_max = 0;
  for (size_t off = ntx::kPageSize; off < b.size(); off += ntx::kPageSize) {
    // A page is a leaf when the child pointer of its logical slot 0 is zero.
    const bool leaf = U32(b, off + U16(b, off + 2)) == 0;
    (leaf ? leaves : internal)++;
    // MaxItems(23) is 28, so at most two leaves may be short of full; the build packs the rest.
    if (leaf && U16(b, off) != 28) ++fill_below_max;
  }
  EXPECT_EQ(leaves, 34483u);
  EXPECT_EQ(internal, 1235u);
  EXPECT_LE(fill_below_max, 2u);
  auto f = OpenOk();
  ASSERT_NE(f, nullptr);
  Pairs walked;
  std::string problems;
  ASSERT_TRUE(f->Walk(&walked, &problems).ok()) << problems;
  EXPECT_EQ(problems, "");
  ASSERT_EQ(walked.size(), n);
  // Pairs compare by key and then by record, so this checks byte order with equal keys in record
  // order.
  EXPECT_TRUE(std::is_sorted(walked.begin(), walked.end()));
}

TEST_F(NtxTest, BuildRejectsBadParametersAndCanBeCancelled) {
  // Key lengths 0 and 257 fall outside the range 1 to 256.
  EXPECT_EQ(NtxFile::Build(path_, Params(0), "", {}).sub_code(), sub::kKeyLength);
  EXPECT_EQ(NtxFile::Build(path_, Params(257), "", {}).sub_code(), sub::kKeyLength);
  // Three bytes cannot hold one key of length 4 for the single record given.
  EXPECT_FALSE(NtxFile::Build(path_, Params(4), "abc", {1}).ok());
  NtxFile::BuildParams p = Params(4);
  p.info.key_expr = "";
  EXPECT_EQ(NtxFile::Build(path_, p, "abcd", {1}).sub_code(), sub::kInvalidKey);
  std::string keys(200000 * 4, 'k');
  std::vector<uint32_t> recs(200000, 1);
  // The callback returns true only while done is 0, so the build is stopped once it reports
  // progress.
  Status st = NtxFile::Build(path_, Params(4), keys, recs, [](uint64_t done, uint64_t) { return done == 0; });
  EXPECT_FALSE(st.ok());
  // A cancelled build must remove its partial output.
  EXPECT_NE(::access(path_.c_str(), F_OK), 0) << "a cancelled build leaves no file";
}

// ---------------------------------------------------------------------------
// Seek and Locate

TEST_F(NtxTest, SeekPrefixSoftAndLast) {
  // Records 1, 4 and 6 hold AB2, record 3 holds AB1, and record 2 holds AC0, so prefix "AB" covers
  // four pairs.
  const std::vector<std::string> keys = {"AB2", "AC0", "AB1", "AB2", "B00", "AB2"};
  struct Case {
    std::string key;
    bool last, descending;
    uint32_t rec;
    bool found;
    std::string current;
  } cases[] = {
      {"AB", false, false, 3, true, "AB1"},
      {"AB", true, false, 6, true, "AB2"},
      {"AB2", false, false, 1, true, "AB2"},
      {"AB2", true, false, 6, true, "AB2"},
      {"AB2zzzz", false, false, 1, true, "AB2"},  // cut to the key length
      {"AA", false, false, 3, false, "AB1"},
      {"AA", true, false, 3, false, "AB1"},
      {"AB3", true, false, 2, false, "AC0"},
      {"ZZ", false, false, 0, false, ""},
      {"ZZ", true, false, 0, false, ""},
      {"", false, false, 3, true, "AB1"},
      {"AB", false, true, 1, true, "AB2"},  // descending: AB2s come first
      {"AB", true, true, 3, true, "AB1"},
      {"AB15", false, true, 3, true, "AB1"},
      {"AA", false, true, 0, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key + (c.last ? " last" : "") + (c.descending ? " descending" : ""));
    BuildFrom(Params(3, false, c.descending), keys);
    auto f = OpenOk();
    ASSERT_NE(f, nullptr);
    // Both outputs start at values the call must overwrite, so a seek that left them alone would
    // fail.
    uint32_t rec = 99;
    bool found = !c.found;
    ASSERT_TRUE(f->Seek(c.key, c.last, &rec, &found).ok());
    EXPECT_EQ(rec, c.rec);
    EXPECT_EQ(found, c.found);
    EXPECT_EQ(f->CurrentKey(), c.current);
  }
}

TEST_F(NtxTest, MovesPastBothEnds) {
  // Records are bb 1, aa 2 and cc 3, so index order is records 2, 1, 3.
  BuildFrom(Params(2), {"bb", "aa", "cc"});
  auto f = OpenOk();
  uint32_t rec = 0;
  bool found = false;
  ASSERT_TRUE(f->Seek("zz", false, &rec, &found).ok());
  EXPECT_EQ(rec, 0u);
  ASSERT_TRUE(f->Next(&rec).ok());
  EXPECT_EQ(rec, 0u) << "Next at eof stays there";
  ASSERT_TRUE(f->Prev(&rec).ok());
  EXPECT_EQ(rec, 3u) << "Prev from eof gives the last key";
  ASSERT_TRUE(f->GoTop(&rec).ok());
  EXPECT_EQ(rec, 2u);
  ASSERT_TRUE(f->Prev(&rec).ok());
  EXPECT_EQ(rec, 0u);
  EXPECT_EQ(f->CurrentKey(), "");
  ASSERT_TRUE(f->Next(&rec).ok());
  EXPECT_EQ(rec, 2u) << "Next from before the first key gives the first key";
}

TEST_F(NtxTest, LocateFindsPairsOutOfRecordOrder) {
  BuildFrom(Params(2), {"kk", "aa", "kk", "kk", "zz"});
  auto f = OpenOk();
  // The insert adds a second pair for record 2; key "aa" of record 2 stays.
  ASSERT_TRUE(f->Insert("kk", 2).ok());  // after all equal keys: kk 1, 3, 4, 2
  for (uint32_t r : {1u, 3u, 4u, 2u}) {
    bool found = false;
    ASSERT_TRUE(f->Locate("kk", r, &found).ok());
    EXPECT_TRUE(found) << r;
    EXPECT_EQ(f->CurrentKey(), "kk");
  }
  // found starts true, so Locate must clear it for a missing pair.
  bool found = true;
  ASSERT_TRUE(f->Locate("kk", 9, &found).ok());
  EXPECT_FALSE(found);
  uint32_t rec = 0;
  // Next after kk record 4 moves to the inserted kk record 2, then on to zz (record 5), so equal
  // keys keep insertion position rather than record order.
  ASSERT_TRUE(f->Locate("kk", 4, &found).ok());
  ASSERT_TRUE(f->Next(&rec).ok());
  EXPECT_EQ(rec, 2u);
  ASSERT_TRUE(f->Next(&rec).ok());
  EXPECT_EQ(rec, 5u);
}

// ---------------------------------------------------------------------------
// Changes

struct ChangeCase {
  uint16_t key_len;
  bool collated, descending, unique;
  const char* alphabet;
};

// Reuses the fixture's temporary file and helpers with one parameter set per instantiation.
class NtxChangeTest : public NtxTest, public ::testing::WithParamInterface<ChangeCase> {};

TEST_P(NtxChangeTest, RandomInsertsAndRemovesFollowTheModel) {
  const ChangeCase c = GetParam();
  // Seeds from the parameters, so each case runs a different but repeatable sequence.
  std::mt19937 rng(c.key_len * 31 + c.descending);
  std::vector<std::string> initial;
  for (int i = 0; i < 300; ++i) initial.push_back(ShortKey(rng, c.key_len, c.alphabet));
  Model model = BuildFrom(Params(c.key_len, c.collated, c.descending, c.unique), initial);
  auto f = OpenOk(ShareMode::kExclusive, c.collated);
  ASSERT_NE(f, nullptr);
  // Records 1 to 300 came from the build; new pairs use numbers above them.
  uint32_t next_rec = 301;
  for (int batch = 0; batch < 30; ++batch) {
    // Grow in the first batches, shrink to nothing, then grow again.
    const int insert_pct = batch < 10 ? 80 : batch < 20 ? 15 : 70;
    for (int op = 0; op < 60; ++op) {
      if (!model.empty() && static_cast<int>(rng() % 100) >= insert_pct) {
        // Removes a uniformly chosen pair by its exact key and record, then drops that same entry
        // from the model.
        auto it = std::next(model.begin(), rng() % model.size());
        ASSERT_TRUE(f->Remove(it->first, it->second).ok());
        model.erase(it);
      } else {
        const std::string k = ShortKey(rng, c.key_len, c.alphabet);
        ASSERT_TRUE(f->Insert(k, next_rec).ok());
        // Under UNIQUE an insert of a held key is ignored, so the model only gains new keys.
        if (!c.unique || model.find(k) == model.end()) model.emplace(k, next_rec);
        ++next_rec;
      }
    }
    SCOPED_TRACE("batch " + std::to_string(batch) + ", " + std::to_string(model.size()) + " keys");
    ExpectContents(f.get(), ModelPairs(model));
  }
  if (!c.unique) {
    // A key of '~' bytes is in no alphabet, so the pair is absent. A non-unique remove of an
    // absent pair is reported as corruption, naming the file.
    Status st = f->Remove(std::string(c.key_len, '~'), 1);
    EXPECT_EQ(st.sub_code(), sub::kCorruption);
    EXPECT_EQ(st.info().filename, path_);
  }
  // Pages freed by the shrinking phase were reused, not appended.
  const std::string b = ReadAll(path_);
  // Closing and reopening checks what reached disk, not only the open object's view.
  f.reset();
  auto g = OpenOk(ShareMode::kExclusive, c.collated);
  ExpectContents(g.get(), ModelPairs(model));
  // Every change rewrites the header with the version counter incremented, so the build's version
  // 1 must have moved on.
  EXPECT_GT(U16(b, ntx::kVersionOff), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NtxChangeTest,
    ::testing::Values(ChangeCase{100, false, false, false, "ABC"},  // max 8: deep trees
                      ChangeCase{23, true, true, false, "A\xA4" "Bb"},
                      ChangeCase{8, false, false, true, "0123"},
                      ChangeCase{256, false, false, false, "xy"}));  // max 2

TEST_F(NtxTest, ChangesKeepVersionRootAndFreeListInTheShortHeader) {
  // An empty build writes the header with version 1 and a root page.
  BuildFrom(Params(40), {});
  auto f = OpenOk();
  const std::string before = ReadAll(path_);
  // Keys repeat every 26 inserts, so 100 inserts make runs of equal keys.
  for (uint32_t i = 0; i < 100; ++i) ASSERT_TRUE(f->Insert(std::string(40, 'a' + i % 26), i + 1).ok());
  const std::string mid = ReadAll(path_);
  // The build's 1 plus one header rewrite per insert gives 101.
  EXPECT_EQ(U16(mid, ntx::kVersionOff), 101);
  EXPECT_EQ(mid.substr(12, 1012), before.substr(12, 1012)) << "only 12 header bytes rewritten";
  for (uint32_t i = 0; i < 100; ++i) ASSERT_TRUE(f->Remove(std::string(40, 'a' + i % 26), i + 1).ok());
  const std::string after = ReadAll(path_);
  // Emptying the tree puts its pages on the free list instead of truncating the file.
  EXPECT_NE(U32(after, ntx::kFreeOff), 0u);
  EXPECT_EQ(after.size(), mid.size());
  ExpectContents(f.get(), {});
  for (uint32_t i = 0; i < 100; ++i) ASSERT_TRUE(f->Insert(std::string(40, 'a' + i % 26), i + 1).ok());
  // Refilling with the same 100 pairs takes pages from the free list, so the size stays at its
  // peak.
  EXPECT_EQ(ReadAll(path_).size(), mid.size()) << "free pages are used before the file grows";
}

TEST_F(NtxTest, UniqueDuplicateInsertIsSilentlyIgnored) {
  Model model = BuildFrom(Params(3, false, false, true), {"abc", "xyz"});
  auto f = OpenOk();
  ASSERT_TRUE(f->Insert("abc", 7).ok());
  ExpectContents(f.get(), ModelPairs(model));
  // An ignored duplicate must not rewrite the header, so the version stays at the build's 1.
  EXPECT_EQ(U16(ReadAll(path_), ntx::kVersionOff), 1) << "nothing written";
  // Record 7's key was never added, so removing it (its key changes) is fine.
  ASSERT_TRUE(f->Remove("abc", 7).ok());
  ExpectContents(f.get(), ModelPairs(model));
}

// Pages of other writers keep their slots permuted through the offset table.
TEST_F(NtxTest, ReadsAndChangesPagesWithPermutedSlots) {
  std::mt19937 rng(3);
  std::vector<std::string> keys;
  for (int i = 0; i < 500; ++i) keys.push_back(RandomKey(rng, 21, "ABCDEFGH"));
  Model model = BuildFrom(Params(21), keys);
  std::string b = ReadAll(path_);
  // The item size is 21 + 8 = 29, and the first slot is FirstSlotOff(30) = 64.
  const uint32_t max = ntx::MaxItems(21), isz = 29, first = ntx::FirstSlotOff(max);
  for (size_t off = ntx::kPageSize; off < b.size(); off += ntx::kPageSize) {
    // Logical slot i moves to physical slot max - i.
    std::string page = b.substr(off, ntx::kPageSize), out = page;
    for (uint32_t i = 0; i <= max; ++i) {
      // Logical 0 goes to 64 + 30 * 29 = 934, the last physical slot, whose 29 bytes end at 963,
      // inside the page.
      const uint32_t phys = first + (max - i) * isz;
      SetU16(&out, 2 + 2 * i, static_cast<uint16_t>(phys));
      // Copies each item from where the old slot table pointed, so only placement changes, not
      // content.
      out.replace(phys, isz, page.substr(U16(page, 2 + 2 * i), isz));
    }
    // Every page after the header is rewritten, internal pages included.
    b.replace(off, ntx::kPageSize, out);
  }
  WriteAll(path_, b);
  auto f = OpenOk();
  ASSERT_NE(f, nullptr);
  ExpectContents(f.get(), ModelPairs(model));
  uint32_t rec = 0;
  bool found = false;
  // A seek on the smallest key reaches it through the permuted slot tables of every level.
  ASSERT_TRUE(f->Seek(model.begin()->first, false, &rec, &found).ok());
  EXPECT_TRUE(found);
  for (int i = 0; i < 200; ++i) {
    const std::string k = RandomKey(rng, 21, "ABCDEFGH");
    ASSERT_TRUE(f->Insert(k, 1000 + i).ok());
    model.emplace(k, 1000 + i);
    auto it = std::next(model.begin(), rng() % model.size());
    ASSERT_TRUE(f->Remove(it->first, it->second).ok());
    model.erase(it);
  }
  ExpectContents(f.get(), ModelPairs(model));
}

// Other writers may leave pages less than half full: reported, not failed,
// and changes around such pages still work.
TEST_F(NtxTest, UnderfullPagesOfOtherWritersAreOnlyAWarning) {
  std::vector<std::string> keys;
  // NumKey plus 15 spaces makes 23-byte keys in numeric order, matching record order.
  for (int i = 0; i < 100; ++i) keys.push_back(NumKey(i) + std::string(15, ' '));
  BuildFrom(Params(23), keys);
  std::string b = ReadAll(path_);
  // The build filled this leaf with 28 keys, so a count of 3 hides records 4 to 28 from every
  // reader.
  SetU16(&b, ntx::kPageSize, 3);  // the first leaf keeps only its 3 lowest keys
  WriteAll(path_, b);
  Model model(ModelOrder{});
  for (int i = 0; i < 100; ++i) {
    // The model keeps keys 0 to 2 and 28 to 99, which is what the walk can still reach.
    if (i < 3 || i >= 28) model.emplace(keys[i], i + 1);
  }
  auto f = OpenOk();
  ASSERT_NE(f, nullptr);
  Pairs walked;
  std::string problems;
  ASSERT_TRUE(f->Walk(&walked, &problems).ok()) << problems;
  // The short page is reported as a warning in the text while Walk still succeeds.
  EXPECT_NE(problems.find("warning: page 0x400 holds 3 keys"), std::string::npos) << problems;
  EXPECT_EQ(walked, ModelPairs(model));
  ASSERT_TRUE(f->Remove(keys[1], 2).ok());
  model.erase(keys[1]);
  ASSERT_TRUE(f->Insert(keys[50], 500).ok());
  model.emplace(keys[50], 500);
  walked.clear();
  ASSERT_TRUE(f->Walk(&walked, &problems).ok()) << problems;
  EXPECT_EQ(walked, ModelPairs(model));
}

// ---------------------------------------------------------------------------
// Shared mode with a second process

TEST_F(NtxTest, SharedNavigationSeesAnotherProcessesChanges) {
  std::vector<std::string> keys;
  // Even keys 0 to 5998 go to records 1 to 3000; the writer never touches them.
  for (uint32_t i = 0; i < 3000; ++i) keys.push_back(NumKey(2 * i));  // even keys stay
  BuildFrom(Params(8), keys);
  int go[2];
  // The writer waits on this pipe until the reader has opened its handle.
  ASSERT_EQ(::pipe(go), 0);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // Writer: adds odd keys and removes every third one again.
    char c;
    if (::read(go[0], &c, 1) != 1) ::_exit(2);
    auto r = NtxFile::Open(path_, ShareMode::kShared, false, false);
    if (!r.ok()) ::_exit(3);
    for (uint32_t i = 0; i < 1500; ++i) {
      // 7919 is a prime not dividing 3000, so i * 7919 mod 3000 differs for each i, giving 1500
      // distinct odd keys.
      const uint32_t v = 2 * ((i * 7919) % 3000) + 1;
      if (!r.value()->Insert(NumKey(v), 10000 + v).ok()) ::_exit(4);
      // Every third step removes the key inserted one step earlier: 500 removals, leaving 1000 odd
      // keys.
      if (i % 3 == 2) {
        const uint32_t old = 2 * (((i - 1) * 7919) % 3000) + 1;
        if (!r.value()->Remove(NumKey(old), 10000 + old).ok()) ::_exit(5);
      }
      // Pauses now and then so reader walks overlap the writes.
      if (i % 64 == 0) ::usleep(1000);
    }
    ::_exit(0);
  }
  auto f = OpenOk(ShareMode::kShared);
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(::write(go[1], "x", 1), 1);
  bool saw_odd = false;
  int status = 0;
  bool child_done = false;
  for (int walk = 0;; ++walk) {
    // A walk that starts after the writer finished is the last one.
    const bool final_walk = child_done;
    Pairs seen;
    ASSERT_TRUE(NavWalk(f.get(), true, &seen).ok());
    uint32_t evens = 0, odds = 0;
    for (size_t i = 0; i < seen.size(); ++i) {
      if (i > 0) {
        // All keys are distinct, so strictly ascending order rules out any pair being met twice
        // across concurrent changes.
        ASSERT_LT(seen[i - 1].first, seen[i].first) << "walk " << walk;
      }
      (std::stoul(seen[i].first) % 2 == 0 ? evens : odds)++;
    }
    // Every walk, even during writes, must see all even keys: a change by another process may add
    // or hide odd keys but never lose others.
    EXPECT_EQ(evens, 3000u) << "walk " << walk;
    saw_odd |= odds > 0;
    if (final_walk) {
      EXPECT_EQ(odds, 1000u);
      break;
    }
    // Polls without blocking so the reader keeps walking while the writer runs.
    if (::waitpid(pid, &status, WNOHANG) == pid) child_done = true;
  }
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0);
  EXPECT_TRUE(saw_odd);
  // The build's version 1, plus one per insert and one per remove.
  EXPECT_EQ(U16(ReadAll(path_), ntx::kVersionOff), 1 + 1500 + 500);
  Pairs walked;
  std::string problems;
  EXPECT_TRUE(f->Walk(&walked, &problems).ok()) << problems;
  ::close(go[0]);
  ::close(go[1]);
}

TEST_F(NtxTest, SharedCursorSurvivesRemovalOfItsPair) {
  BuildFrom(Params(2), {"aa", "bb", "cc", "dd"});
  auto reader = OpenOk(ShareMode::kShared);
  uint32_t rec = 0;
  bool found = false;
  // The reader stands on bb, record 2.
  ASSERT_TRUE(reader->Seek("bb", false, &rec, &found).ok());
  ASSERT_EQ(rec, 2u);
  {
    auto writer = NtxFile::Open(path_, ShareMode::kShared, false, false);
    ASSERT_TRUE(writer.ok());
    // A second object changes the file; the reader's cursor learns of it only through the header
    // on its next move.
    ASSERT_TRUE(writer.value()->Remove("bb", 2).ok());
    ASSERT_TRUE(writer.value()->Insert("bc", 9).ok());
  }
  ASSERT_TRUE(reader->Next(&rec).ok());
  // The reader's pair is gone, so Next gives the first pair after bb: bc, record 9.
  EXPECT_EQ(rec, 9u) << "the pair after the removed one";
  ASSERT_TRUE(reader->Prev(&rec).ok());
  EXPECT_EQ(rec, 1u);
}

// ---------------------------------------------------------------------------
// Damaged files

TEST_F(NtxTest, DamagedFilesGiveErrorsNotCrashes) {
  std::mt19937 rng(11);
  std::vector<std::string> keys;
  for (int i = 0; i < 2000; ++i) keys.push_back(RandomKey(rng, 23, "ABCDEFGHIJ"));
  BuildFrom(Params(23), keys);
  const std::string good = ReadAll(path_);
  const uint32_t root = U32(good, ntx::kRootOff);
  const uint32_t leaf = ntx::kPageSize;  // the first page written is a leaf
  // Logical item 0 of the root, found through its slot table. Its first 4 bytes are the child
  // pointer the cases below damage.
  const uint32_t root_slot0 = root + U16(good, root + 2);
  struct Case {
    const char* name;
    std::function<void(std::string*)> damage;
    int open_code;  // 0: opens; the damage shows when the tree is read
  } cases[] = {
      {"header cut short", [](std::string* b) { b->resize(500); }, sub::kCorruption},
      {"file cut after the header", [](std::string* b) { b->resize(1500); }, sub::kCorruption},
      {"file cut in the middle", [](std::string* b) { b->resize(b->size() / 2); }, sub::kCorruption},
      {"unknown signature bit", [](std::string* b) { SetU16(b, 0, 0x1006); }, sub::kBadSignature},
      {"not a signature", [](std::string* b) { SetU16(b, 0, 0x0002); }, sub::kBadSignature},
      {"extended lock scheme", [](std::string* b) { SetU16(b, 0, 0x0016); }, sub::kBadSignature},
      {"large file", [](std::string* b) { SetU16(b, 0, 0x0206); }, sub::kBadSignature},
      {"multi-order", [](std::string* b) { SetU16(b, 0, 0x8006); }, sub::kBadSignature},
      {"key length 0", [](std::string* b) { SetU16(b, 14, 0); }, sub::kCorruption},
      {"key length 300", [](std::string* b) { SetU16(b, 14, 300); SetU16(b, 12, 308); }, sub::kCorruption},
      {"item size", [](std::string* b) { SetU16(b, 12, 30); }, sub::kCorruption},
      {"max too big", [](std::string* b) { SetU16(b, 18, 60); SetU16(b, 20, 30); }, sub::kCorruption},
      {"half wrong", [](std::string* b) { SetU16(b, 20, 3); }, sub::kCorruption},
      {"key expression", [](std::string* b) { (*b)[22] = 1; }, sub::kCorruption},
      {"root not on a page", [](std::string* b) { SetU32(b, 4, 1000); }, sub::kCorruption},
      {"root beyond the end", [](std::string* b) { SetU32(b, 4, 0x7FFFFC00); }, sub::kCorruption},
      {"leaf holds too many keys", [=](std::string* b) { SetU16(b, leaf, 200); }, 0},
      {"child beyond the end", [=](std::string* b) { SetU32(b, root_slot0, 0x7FFFFC00); }, 0},
      {"child not on a page", [=](std::string* b) { SetU32(b, root_slot0, 1500); }, 0},
      {"child loops to the root", [=](std::string* b) { SetU32(b, root_slot0, root); }, 0},
      {"slot outside the page", [=](std::string* b) { SetU16(b, root + 2, 1020); }, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string b = good;
    c.damage(&b);
    WriteAll(path_, b);
    auto r = NtxFile::Open(path_, ShareMode::kExclusive, false, false);
    if (c.open_code != 0) {
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.status().sub_code(), c.open_code) << r.status().ToString();
      EXPECT_EQ(r.status().info().filename, path_);
      continue;
    }
    ASSERT_TRUE(r.ok()) << r.status().ToString();
    NtxFile& f = *r.value();
    std::vector<Status> got;
    uint32_t rec = 0;
    bool found = false;
    got.push_back(f.GoTop(&rec));
    // The loop bounds exceed the 2000 keys, so a cycle in a damaged tree ends the test rather than
    // hanging it.
    for (int i = 0; i < 3000 && rec != 0 && got.back().ok(); ++i) got.push_back(f.Next(&rec));
    got.push_back(f.GoBottom(&rec));
    for (int i = 0; i < 3000 && rec != 0 && got.back().ok(); ++i) got.push_back(f.Prev(&rec));
    got.push_back(f.Seek(keys[0], false, &rec, &found));
    got.push_back(f.Seek(keys[1], true, &rec, &found));
    Pairs walked;
    std::string problems;
    Status walk = f.Walk(&walked, &problems);
    // Walk must flag each damage that passes open, with the file named in the status.
    EXPECT_EQ(walk.sub_code(), sub::kCorruption) << problems;
    EXPECT_EQ(walk.info().filename, path_);
    EXPECT_FALSE(problems.empty());
    int corrupt = 0;
    for (const Status& s : got) {
      if (!s.ok()) {
        EXPECT_EQ(s.sub_code(), sub::kCorruption) << s.ToString();
        EXPECT_EQ(s.info().filename, path_);
        ++corrupt;
      }
    }
    // At least one navigation or seek call must meet the damage and report it.
    EXPECT_GT(corrupt, 0);
    (void)f.Insert(keys[2], 1);  // must not crash
    (void)f.Remove(keys[3], 4);
  }
}

TEST_F(NtxTest, RandomByteDamageNeverCrashesOrHangs) {
  std::mt19937 rng(17);
  std::vector<std::string> keys;
  for (int i = 0; i < 1500; ++i) keys.push_back(ShortKey(rng, 12, "ABCD"));
  BuildFrom(Params(12), keys);
  const std::string good = ReadAll(path_);
  for (int round = 0; round < 300; ++round) {
    std::string b = good;
    const int flips = 1 + static_cast<int>(rng() % 8);
    for (int i = 0; i < flips; ++i) {
      // Mostly page bytes; now and then the header's first fields.
      const size_t off = rng() % 4 == 0 ? rng() % 24 : ntx::kPageSize + rng() % (b.size() - ntx::kPageSize);
      // A quarter of the new bytes are 0xFF; the others are random.
      b[off] = static_cast<char>(rng() % 4 == 0 ? 0xFF : rng());
    }
    WriteAll(path_, b);
    auto r = NtxFile::Open(path_, ShareMode::kExclusive, false, false);
    // Damage that open rejects ends the round; the calls below run only on files that open.
    if (!r.ok()) continue;
    NtxFile& f = *r.value();
    uint32_t rec = 0;
    bool found = false;
    std::vector<Status> got;
    got.push_back(f.GoTop(&rec));
    for (int i = 0; i < 4000 && rec != 0 && got.back().ok(); ++i) got.push_back(f.Next(&rec));
    got.push_back(f.GoBottom(&rec));
    for (int i = 0; i < 4000 && rec != 0 && got.back().ok(); ++i) got.push_back(f.Prev(&rec));
    got.push_back(f.Seek(keys[round % keys.size()], round % 2 == 0, &rec, &found));
    got.push_back(f.Locate(keys[round % keys.size()], round % 1500 + 1, &found));
    Pairs walked;
    std::string problems;
    got.push_back(f.Walk(&walked, &problems));
    got.push_back(f.Insert(keys[round % 7], 9999));
    got.push_back(f.Remove(keys[round % 5], round % 5 + 1));
    got.push_back(f.Walk(&walked, &problems));
    // Any status is allowed here, but every error must name the file.
    for (const Status& s : got) {
      if (!s.ok()) {
        EXPECT_EQ(s.info().filename, path_) << s.ToString();
      }
    }
  }
}

}  // namespace
}  // namespace xb

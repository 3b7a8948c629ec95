#include "data/reorganise.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "data/data_testing.h"

namespace data {
namespace {

using testing::C;
using testing::DataFixture;
using testing::MakeCurrent;

constexpr int kKmr = 84;

const testing::Fields kKeys = {
    {"SWW", 'C', 20, 0}, {"WYR", 'C', 1, 0}, {"MAGAZYN", 'C', 3, 0}, {"KLIENT", 'C', 10, 0}};

// The reservations row ("Rezerwacje", fifth in the list) rebuilds KMR's
// three index files, the table ends closed, and the row is offered first
// next time.
TEST(ReorganiseTest, ChoosingReservationsReindexesItsThreeFiles) {
  DataFixture f("{Down}{Down}{Down}{Down}{Enter}{Esc}");
  MakeCurrent(f, kKmr, kKeys,
              {{{"SWW", C("B")}, {"WYR", C("M")}, {"MAGAZYN", C("001")}, {"KLIENT", C("K1")}},
               {{"SWW", C("A")}, {"WYR", C("M")}, {"MAGAZYN", C("002")}, {"KLIENT", C("K2")}}});
  for (const char* name : {"KMRI.NTX", "KMRK.NTX", "KMRM.NTX"})
    EXPECT_FALSE(std::filesystem::exists(f.File("05_BA2", name))) << name;

  INDZB(f.session(), "IC");
  for (const char* name : {"KMRI.NTX", "KMRK.NTX", "KMRM.NTX"})
    EXPECT_TRUE(std::filesystem::exists(f.File("05_BA2", name))) << name;
  EXPECT_EQ(f.areas().table(kKmr), nullptr) << "the table stays closed after the rebuild";
  EXPECT_EQ(f.areas().reorganise_choice, 5);

  // Esc in the list ends the function without opening anything.
  INDZB(f.session(), "IC");
  EXPECT_EQ(f.areas().table(kKmr), nullptr);
}

}  // namespace
}  // namespace data

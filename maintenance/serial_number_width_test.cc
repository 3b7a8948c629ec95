// The width of the serial-number field: widened in every file of the
// warehouse system (a missing one created with it), and refused where it
// would cut a serial number stored.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "checks/module.h"
#include "data/data_testing.h"
#include "data/table_ids.h"
#include "maintenance/serial_number_width.h"
#include "session/session.h"
#include "xbase/table.h"
#include "xbase/table_testing.h"

namespace maintenance {
namespace {

using data::testing::C;
using data::ids::kObp;

// OBRP holds three lines: serial numbers SN1 and SN-0000042, and a third with none. The cases
// below show its NRSER as 10 wide before any run. The directory_path hook is set to the same
// directories as drive_path.
struct SerialFixture {
  SerialFixture() {
    const auto dirs = f.session().hooks().drive_path;
    checks::ConnectModule(f.session());
    f.session().hooks().drive_path = dirs;
    f.session().hooks().directory_path = dirs;
    f.session().vars().Public("NSSS", C(""));
    data::testing::MakeCurrent(f, kObp, LineFields(),
                               {{{"SWW", C("A")}, {"NRSER", C("SN1")}},
                                {{"SWW", C("B")}, {"NRSER", C("SN-0000042")}},
                                {{"SWW", C("C")}}});
  }
  static data::testing::Fields LineFields() {
    return {{"WYR", 'C', 1, 0}, {"MAGAZYN", 'C', 3, 0}, {"RODZDOK", 'C', 2, 0}, {"PRZYROZ", 'C', 1, 0}, {"NRDOK", 'C', 10, 0}, {"WYR1", 'C', 1, 0}, {"MAG1", 'C', 3, 0}, {"SWW", 'C', 10, 0}, {"DATAD", 'D', 8, 0}, {"ILOSC", 'N', 15, 3}, {"POZYCJA", 'C', 3, 0}};
  }
  // 0 means the file does not exist, -1 that it has no NRSER field, which keeps the two apart from
  // a real width.
  int Width(const std::string& key, const char* file) {
    const std::string path = f.File(key, file);
    if (!std::filesystem::exists(path)) return 0;
    auto t = data::testing::Inspect(path);
    const xb::FieldDef* nrser = data::testing::FieldOf(*t, "NRSER");
    return nrser ? nrser->len : -1;
  }
  data::testing::DataFixture f;
};

// KMP is missing: it is created with the new width, with the keys its
// index is built on that every such file has besides the dictionary's list.
TEST(SerialNumberWidthTest, WidensEveryFileAndCreatesAMissingOneWithTheNewWidth) {
  SerialFixture s;
  // DOKP exists empty and ARCHP holds one line, while KMP does not exist yet and must be created.
  data::testing::MakeCurrent(s.f, data::ids::kDop, SerialFixture::LineFields());
  data::testing::MakeCurrent(s.f, data::ids::kArp, SerialFixture::LineFields(), {{{"NRSER", C("A1")}}});
  const std::string before = xb::testing::ReadAll(s.f.File("05_DO1", "OBRP.DBF"));
  // "020" fills the three-digit box, and the two later Enters confirm the messages that follow.
  s.f.shell().Keys("020{Enter}{Wait}{Enter}{Wait}{Enter}");
  DLNRSER(s.f.session());
  EXPECT_EQ(s.Width("05_DO1", "OBRP.DBF"), 20);
  EXPECT_EQ(s.Width("05_DO1", "DOKP.DBF"), 20);
  EXPECT_EQ(s.Width("09_MAG", "OBRP.DBF"), 20) << "the archive lines in the archive directory";
  EXPECT_EQ(s.Width("05_BA2", "KMP.DBF"), 20);
  {
    auto kmp = data::testing::Inspect(s.f.File("05_BA2", "KMP.DBF"));
    for (const char* key : {"WYR", "MAGAZYN", "SWW", "NRKOL", "STANAKT"}) {
      EXPECT_NE(data::testing::FieldOf(*kmp, key), nullptr) << key;
    }
    EXPECT_EQ(kmp->RecCount(), 0u);
  }
  EXPECT_TRUE(std::filesystem::exists(s.f.File("05_BA2", "KMP.NTX")));
  EXPECT_TRUE(s.f.shell().EverShown("OBRP,DOKP,ARCHP,KMP"));
  auto obp = data::testing::Inspect(s.f.File("05_DO1", "OBRP.DBF"));
  // Widening pads each serial number with blanks to 20: "SN1" gets 17 and "SN-0000042" gets 10,
  // and the empty one is 20 blanks.
  EXPECT_EQ(data::testing::Column(*obp, "NRSER"),
            (std::vector<std::string>{"SN1" + std::string(17, ' '), "SN-0000042" + std::string(10, ' '),
                                      std::string(20, ' ')}));
  EXPECT_EQ(data::testing::Column(*obp, "SWW")[1].substr(0, 1), "B");
  // The bytes must differ, so the file really was rebuilt and not left alone.
  EXPECT_NE(xb::testing::ReadAll(s.f.File("05_DO1", "OBRP.DBF")), before);
}

TEST(SerialNumberWidthTest, AWidthShorterThanASerialNumberStoredIsRefused) {
  const struct {
    const char* keys;
    int width;  // of OBRP afterwards
    bool refused;
  } cases[] = {
      {"009{Enter}{Wait}{Enter}{Wait}{Enter}", 10, true},
      {"010{Enter}{Wait}{Enter}{Wait}{Enter}", 10, false},
      {"{Esc}", 10, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.keys);
    SerialFixture s;
    const std::string before = xb::testing::ReadAll(s.f.File("05_DO1", "OBRP.DBF"));
    s.f.shell().Keys(c.keys);
    DLNRSER(s.f.session());
    EXPECT_EQ(s.Width("05_DO1", "OBRP.DBF"), c.width);
    EXPECT_EQ(s.f.shell().EverShown("najdłuższy (10 znaków) w zbiorze OBRP rekord 2: SN-0000042"), c.refused);
    if (c.refused) {
      // After a refusal the file must be the same byte for byte, not merely the same width.
      EXPECT_EQ(xb::testing::ReadAll(s.f.File("05_DO1", "OBRP.DBF")), before);
      EXPECT_TRUE(s.f.shell().EverShown("Długość pola nie zmieniona."));
    }
  }
}

// Widening to 30 and then narrowing to 12 goes through the narrowing rebuild. 12 still holds the
// 10 characters, so the number is kept with 2 blanks.
TEST(SerialNumberWidthTest, ANarrowerWidthKeepsEverySerialNumber) {
  SerialFixture s;
  s.f.shell().Keys("030{Enter}{Wait}{Enter}{Wait}{Enter}");
  DLNRSER(s.f.session());
  ASSERT_EQ(s.Width("05_DO1", "OBRP.DBF"), 30);
  s.f.shell().Keys("012{Enter}{Wait}{Enter}{Wait}{Enter}");
  DLNRSER(s.f.session());
  EXPECT_EQ(s.Width("05_DO1", "OBRP.DBF"), 12);
  auto obp = data::testing::Inspect(s.f.File("05_DO1", "OBRP.DBF"));
  EXPECT_EQ(data::testing::Column(*obp, "NRSER")[1], "SN-0000042  ");
}

}  // namespace
}  // namespace maintenance

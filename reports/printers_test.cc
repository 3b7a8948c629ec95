/*
 * Tests the printer functions against a scratch installation, its own registry store and a
 * FakePrintSystem that records submitted jobs. Keystroke scripts given to the fixture drive the
 * dialogs, and the tests check the screens shown, the registry values, the INI file and the
 * current printer. BreakRegistry switches the store off to exercise the WPRNRAP.INI fallback, and
 * resetting MZ_REGISTRY turns it back on. The environment variables a test changes are put back at
 * its end.
 */
#include "reports/printers.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "console/text.h"
#include "platform/print_queue_testing.h"
#include "platform/registry.h"
#include "shell/datasets.h"
#include "shell/shell_testing.h"

namespace reports {
namespace {

using console::Text;
using platform::testing::FakePrintSystem;
using shell::testing::Installation;
using shell::testing::ShellFixture;
using xb::Value;
using xb::testing::ReadAll;
using xb::testing::TempDir;
using xb::testing::WriteAll;

std::optional<std::string> RegistryText(std::string_view name) {
  // A fresh Registry is opened on each call, so it follows whatever default path MZ_REGISTRY gives
  // at that moment.
  return platform::Registry(platform::Registry::DefaultPath()).ReadText(name);
}

// A session on a scratch installation with its own registry store and a
// fake print system of three printers, "magazyn" the default.
struct PrinterFixture {
  // f is declared after fake, inst and scratch, so those members are built before f uses
  // inst.root().
  explicit PrinterFixture(const char* script = "") : f(script, inst.root()) {
    fake.SetPrinters({"biuro", "magazyn", "kreślarka"}, "magazyn");
    ConnectPrinters(f.session());
  }
  shell::Session& s() { return f.session(); }
  void RunSetup() {
    // Found only because the constructor ran ConnectPrinters.
    const shell::Callback* setup = s().callbacks().Find("SETUP");
    ASSERT_NE(setup, nullptr);
    std::vector<Value> args = {Value::Char("MZ")};
    (*setup)(s(), args);
  }
  // The store made unusable: its directory is a plain file.
  void BreakRegistry() {
    // "plik" is a plain file, so the store's directory "plik/..." cannot be made and every store
    // access fails.
    WriteAll(scratch.File("plik"), "");
    ::setenv("MZ_REGISTRY", scratch.File("plik/registry").c_str(), 1);
  }

  FakePrintSystem fake;
  Installation inst;
  TempDir scratch;
  ShellFixture f;
};

TEST(PrintersTest, ConfigurationRoundTripsThroughTheRegistryAndBadValuesGiveDefaults) {
  PrinterFixture p;
  PrinterConfig c;
  c.name = "kreślarka";
  c.page_length = 72;
  c.page_width = 136;
  c.continuous = false;
  // Every field differs from its default, so a field that failed to round-trip would show.
  c.normal_sequence = "\x12";
  c.condensed_sequence = "\x1bM\x0f";
  // The lowercase spelling must come back normalised as "CP852".
  c.charset = "cp852";
  c.raw = true;
  ASSERT_TRUE(SavePrinterConfig(c).ok());
  // The condensed sequence is stored as its decimal byte codes.
  EXPECT_EQ(RegistryText("DRUKARKI\\kreślarka\\SKONDENSOWANY"), "27,77,15");
  const PrinterConfig back = LoadPrinterConfig("kreślarka");
  EXPECT_EQ(back.page_length, 72);
  EXPECT_EQ(back.page_width, 136);
  EXPECT_FALSE(back.continuous);
  EXPECT_EQ(back.normal_sequence, "\x12");
  EXPECT_EQ(back.condensed_sequence, "\x1bM\x0f");
  EXPECT_EQ(back.charset, "CP852");
  EXPECT_TRUE(back.raw);

  platform::Registry reg(platform::Registry::DefaultPath());
  for (const auto& [value, text] : std::vector<std::pair<const char*, const char*>>{
           {"DLUGOSC", "abc"}, {"SZEROKOSC", "0"}, {"CIAGLY", "x"}, {"KODOWANIE", "EBCDIC"}, {"NORMALNY", "27,300"}}) {
    ASSERT_TRUE(reg.WriteText(std::string("DRUKARKI\\biuro\\") + value, text));
  }
  const PrinterConfig defaults = LoadPrinterConfig("biuro");
  EXPECT_EQ(defaults.name, "biuro");
  EXPECT_EQ(defaults.page_length, 66);
  EXPECT_EQ(defaults.page_width, 80);
  EXPECT_TRUE(defaults.continuous);
  EXPECT_EQ(defaults.charset, "UTF-8");
  EXPECT_EQ(defaults.normal_sequence, "");
  EXPECT_FALSE(defaults.raw);

  // A config without a queue name cannot be saved.
  EXPECT_FALSE(SavePrinterConfig(PrinterConfig{}).ok());
  p.BreakRegistry();
  EXPECT_FALSE(SavePrinterConfig(c).ok());
  // With the store broken, loading falls back to the defaults.
  EXPECT_EQ(LoadPrinterConfig("kreślarka").page_length, 66);
}

TEST(PrintersTest, TheDefaultPrinterIsTheSystemsWithItsStoredConfiguration) {
  PrinterFixture p;
  PrinterConfig c;
  c.name = "magazyn";
  c.page_length = 72;
  ASSERT_TRUE(SavePrinterConfig(c).ok());
  EXPECT_EQ(CurrentPrinter(p.s()).name, "magazyn");
  EXPECT_EQ(CurrentPrinter(p.s()).page_length, 72);

  // When the system has no default, reloading leaves no current printer.
  p.fake.SetPrinters({"biuro"}, std::nullopt);
  ReloadDefaultPrinter(p.s());
  EXPECT_EQ(CurrentPrinter(p.s()).name, "");
  // A failing print system yields an empty list and no default, not an error.
  p.fake.SetFailing(true);
  EXPECT_TRUE(SystemPrinters().empty());
  EXPECT_FALSE(SystemDefaultPrinter().has_value());
}

TEST(PrintersTest, APrintFileReachesTheQueueInItsCharacterSetAndTheCopyIsRemoved) {
  FakePrintSystem fake;
  TempDir tmp, files;
  const char* saved_tmp = std::getenv("TMPDIR");
  const std::string saved = saved_tmp ? saved_tmp : "";
  ::setenv("TMPDIR", tmp.path().c_str(), 1);
  const std::string page = Text("Zażółć gęślą jaźń\r\nKONIEC ZESTAWIENIA\r\n\f");
  const std::string path = files.File("WYDRUK.PRN");
  WriteAll(path, page);

  PrinterConfig utf8;
  utf8.name = "biuro";
  ASSERT_TRUE(SendToPrinter(utf8, path).ok());
  // The CP852 job must be the page bytes unchanged, and being raw it adds "-o raw".
  PrinterConfig cp852 = utf8;
  cp852.charset = "CP852";
  cp852.raw = true;
  ASSERT_TRUE(SendToPrinter(cp852, path).ok());
  PrinterConfig none;
  // No queue name, an unknown character set and a missing print file must each fail.
  EXPECT_FALSE(SendToPrinter(none, path).ok());
  PrinterConfig unknown = utf8;
  unknown.charset = "EBCDIC";
  EXPECT_FALSE(SendToPrinter(unknown, path).ok());
  EXPECT_FALSE(SendToPrinter(utf8, files.File("BRAK.PRN")).ok());
  fake.SetFailing(true);
  const xb::Status st = SendToPrinter(utf8, path);
  ASSERT_FALSE(st.ok());
  // The failing print system's message must come back in the status.
  EXPECT_NE(st.ToString().find("does not exist"), std::string::npos) << st.ToString();

  const auto jobs = fake.Jobs();
  // Only the two good sends reached the print system.
  ASSERT_EQ(jobs.size(), 2u);
  EXPECT_EQ(jobs[0].data, "Zażółć gęślą jaźń\r\nKONIEC ZESTAWIENIA\r\n\f");
  EXPECT_EQ(jobs[0].args.at(1), "biuro");
  EXPECT_EQ(jobs[1].data, page);
  EXPECT_EQ(jobs[1].args.at(2), "-o");
  EXPECT_EQ(jobs[1].args.at(3), "raw");
  // The converted copies were removed.
  EXPECT_TRUE(std::filesystem::is_empty(tmp.path())) << "the converted copies are removed";
  EXPECT_EQ(ReadAll(path), page) << "the print file itself stays";
  if (saved_tmp) ::setenv("TMPDIR", saved.c_str(), 1);
  else ::unsetenv("TMPDIR");
}

TEST(PrintersTest, ChoosingAPrinterShowsTheSystemsPrintersAndStoresItsProperties) {
  // The default is highlighted first; Down to "kreślarka", a page of 72.
  PrinterFixture p("{Wait}{Down}{Enter}{Wait}72{Enter}{PgDn}");
  EXPECT_TRUE(ChoosePrinter(p.s()));
  EXPECT_TRUE(p.f.EverShown("magazyn (domyślna)"));
  EXPECT_TRUE(p.f.EverShown("Ustawienia drukarki kreślarka"));
  EXPECT_TRUE(p.f.EverShown("Długość strony (wiersze):"));
  EXPECT_EQ(CurrentPrinter(p.s()).name, "kreślarka");
  EXPECT_EQ(CurrentPrinter(p.s()).page_length, 72);
  EXPECT_EQ(RegistryText("DRUKARKI\\kreślarka\\DLUGOSC"), "72");
  EXPECT_FALSE(p.f.term().ran_dry());

  // Esc in the properties goes back to the list; Esc there leaves it.
  PrinterFixture back("{Wait}{Enter}{Wait}{Esc}{Wait}{Esc}");
  EXPECT_FALSE(ChoosePrinter(back.s()));
  EXPECT_FALSE(back.f.term().ran_dry());
  EXPECT_FALSE(RegistryText("DRUKARKI\\magazyn\\DLUGOSC").has_value());

  PrinterFixture none("{Wait}{Enter}");
  // The printer list is emptied after construction but before the dialog opens.
  none.fake.SetPrinters({}, std::nullopt);
  EXPECT_FALSE(ChoosePrinter(none.s()));
  EXPECT_TRUE(none.f.EverShown("Brak drukarek w systemie."));
}

TEST(PrintersTest, APrinterRememberedForAListIsUsedForItAlone) {
  // Entries: "Drukarka domyślna systemu", biuro, magazyn, kreślarka.
  PrinterFixture p("{Wait}{Down}{Enter}");
  RememberPrinterForList(p.s(), "KONTR_UJ2");
  EXPECT_TRUE(p.f.EverShown("Drukarka dla zestawienia KONTR_UJ2:"));
  EXPECT_EQ(RegistryText("ZESTAWIENIE-DRUKARKA\\KONTR_UJ2"), "biuro");
  EXPECT_EQ(CurrentPrinter(p.s()).name, "biuro");
  // A list with nothing remembered gets the default "magazyn".
  UsePrinterForList(p.s(), "KONTR_DUP");
  EXPECT_EQ(CurrentPrinter(p.s()).name, "magazyn");
  UsePrinterForList(p.s(), "KONTR_UJ2");
  EXPECT_EQ(CurrentPrinter(p.s()).name, "biuro");

  // Per data set: the set's number joins the list's name.
  p.s().vars().Public("FLAGPRNZEST", Value::Logical(true));
  // Setting par[1] to 7 makes the current set 7, as the key check that follows confirms.
  shell::DataSets(p.s()).current.par[1] = Value::Num(7);
  EXPECT_EQ(ListPrinterKey(p.s(), "KONTR_UJ2"), "KONTR_UJ2_7");
  UsePrinterForList(p.s(), "KONTR_UJ2");
  // Nothing is remembered under the per-set key yet, so the default is used.
  EXPECT_EQ(CurrentPrinter(p.s()).name, "magazyn");
  ASSERT_TRUE(StorePrinterForList(p.s(), "KONTR_UJ2", "kreślarka").ok());
  EXPECT_EQ(RegistryText("ZESTAWIENIE-DRUKARKA\\KONTR_UJ2_7"), "kreślarka");
  p.s().vars().Public("FLAGPRNZEST", Value::Logical(false));

  // The first entry forgets the choice; the list highlighted what it had.
  p.f.Keys("{Wait}{Home}{Enter}");
  RememberPrinterForList(p.s(), "KONTR_UJ2");
  // The last screen still shows "biuro", the choice the list had before.
  EXPECT_NE(p.f.ScreenText(p.f.WaitScreen(-1)).find("biuro"), std::string::npos);
  EXPECT_FALSE(RegistryText("ZESTAWIENIE-DRUKARKA\\KONTR_UJ2").has_value());
  EXPECT_EQ(CurrentPrinter(p.s()).name, "magazyn");
  EXPECT_FALSE(p.f.term().ran_dry());
}

TEST(PrintersTest, WithoutTheRegistryTheListsPrinterIsKeptInWprnrapIni) {
  // Two Downs select "magazyn".
  PrinterFixture p("{Wait}{Down}{Down}{Enter}");
  p.BreakRegistry();
  RememberPrinterForList(p.s(), "KONTR_UJ2");
  const std::string ini = ReadAll(p.inst.File("WPRNRAP.INI"));
  EXPECT_NE(ini.find("[ZESTAWIENIE-DRUKARKA]"), std::string::npos) << ini;
  EXPECT_NE(ini.find("KONTR_UJ2=magazyn"), std::string::npos) << ini;
  // The fallback to the INI file shows the operator no error.
  EXPECT_FALSE(p.f.EverShown("Nie można"));
  // A name that would break into lines of its own never reaches the file.
  EXPECT_FALSE(StorePrinterForList(p.s(), "KONTR_DUP", "biuro\r\n[SYSTEM]").ok());
  EXPECT_EQ(ReadAll(p.inst.File("WPRNRAP.INI")), ini);

  p.fake.SetPrinters({"biuro", "magazyn"}, "biuro");
  // KONTR_UJ2 still comes from the file; KONTR_DUP gets the new default "biuro".
  UsePrinterForList(p.s(), "KONTR_UJ2");
  EXPECT_EQ(CurrentPrinter(p.s()).name, "magazyn");
  UsePrinterForList(p.s(), "KONTR_DUP");
  EXPECT_EQ(CurrentPrinter(p.s()).name, "biuro");

  // Once the registry works again a new choice goes there and the file's
  // older one no longer stands in its way.
  ::setenv("MZ_REGISTRY", p.scratch.File("registry").c_str(), 1);
  // Forgetting now goes through the store, and because the file exists its stale key is removed as
  // well.
  ASSERT_TRUE(StorePrinterForList(p.s(), "KONTR_UJ2", "").ok());
  EXPECT_EQ(ReadAll(p.inst.File("WPRNRAP.INI")).find("KONTR_UJ2="), std::string::npos);
  EXPECT_FALSE(RememberedPrinter(p.s(), "KONTR_UJ2").has_value());
}

TEST(PrintersTest, SetupWithoutASystemDefaultForgetsThePrinterAndWarnsWhenAsked) {
  const char* kWarning = "Nie zdefiniowano drukarki domyślnej dla systemu QX-VELT";
  for (const bool flag : {true, false}) {
    // When the flag is true, the extra Enter dismisses the warning.
    PrinterFixture p(flag ? "{Wait}{Enter}{Wait}{PgDn}{Wait}{Enter}" : "{Wait}{Enter}{Wait}{PgDn}");
    p.fake.SetPrinters({"biuro", "magazyn"}, std::nullopt);
    p.s().vars().Set("FLAGPRNDFLT", Value::Logical(flag));
    p.RunSetup();
    EXPECT_EQ(p.f.EverShown(kWarning), flag) << flag;
    EXPECT_EQ(CurrentPrinter(p.s()).name, "") << flag;
    // The stored page length is the default 66, since only PgDn confirmed the properties.
    EXPECT_EQ(RegistryText("DRUKARKI\\biuro\\DLUGOSC"), "66") << "the chosen printer's configuration is stored";
    EXPECT_FALSE(p.f.term().ran_dry()) << flag;
  }
}

TEST(PrintersTest, SetupAsksAgainAfterEscInThePropertiesAndEndsOnEscOrWithoutPrinters) {
  // Properties left: the warning, then the list again; left there: the
  // warning once more and the end.
  PrinterFixture p("{Wait}{Enter}{Wait}{Esc}{Wait}{Enter}{Wait}{Esc}{Wait}{Enter}");
  // A single printer and no system default, so every round ends with the warning.
  p.fake.SetPrinters({"biuro"}, std::nullopt);
  p.RunSetup();
  EXPECT_FALSE(p.f.term().ran_dry());
  // Five waits: the list, the properties, the warning, the list again and the final warning.
  EXPECT_EQ(p.f.waits().size(), 5u);
  EXPECT_NE(p.f.ScreenText(p.f.WaitScreen(2)).find("Nie zdefiniowano drukarki"), std::string::npos);
  EXPECT_NE(p.f.ScreenText(p.f.WaitScreen(3)).find("Wybierz drukarkę:"), std::string::npos);

  // With a default the printer chosen leaves the default current.
  PrinterFixture chosen("{Wait}{Enter}{Wait}{PgDn}");
  chosen.RunSetup();
  EXPECT_EQ(CurrentPrinter(chosen.s()).name, "magazyn");
  EXPECT_FALSE(chosen.f.EverShown("Nie zdefiniowano"));

  // With no printers at all, both messages are shown and SETUP ends.
  PrinterFixture none("{Wait}{Esc}{Wait}{Esc}");
  none.fake.SetPrinters({}, std::nullopt);
  none.RunSetup();
  EXPECT_TRUE(none.f.EverShown("Brak drukarek w systemie."));
  EXPECT_TRUE(none.f.EverShown("Nie zdefiniowano drukarki domyślnej"));
  EXPECT_FALSE(none.f.term().ran_dry());
}

}  // namespace
}  // namespace reports

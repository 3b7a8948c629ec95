/*
 * Reads and writes the named parameters kept in two INI files under the installation.
 * FindParameter resolves a name against the definitions file, ignoring case. ReadParameter and
 * WriteParameter then use the definition's POZIOM to choose the operator's section or "SYSTEM" in
 * the values file. Writes go through UpdateIniFile under the file's lock.
 * EnsureParameterDefinitions seeds the definitions file when it has no sections at all.
 */
#include "shell/wpar.h"

#include "console/text.h"
#include "shell/alert.h"
#include "shell/ini.h"
#include "xbase/cp852.h"

namespace shell {

namespace {

constexpr const char* kSystemSection = "SYSTEM";

// When the session cannot give the path of an installation file, every function here gives up:
// nothing is found, nothing is read and false is returned.
std::optional<std::string> DefinitionsFile(Session& session) { return session.InstallFile("WPARDEF.INI"); }
std::optional<std::string> ValuesFile(Session& session) { return session.InstallFile("WPARVAL.INI"); }

// The identifier is upper-cased in CP852, so "adam" and "ADAM" both go to the section
// "UZYTK_ADAM".
std::string OperatorSection(std::string_view ident) { return "UZYTK_" + xb::cp852::Upper(ident); }

// Any level holding 'U' is kept per operator, so both "U" and "UH" count, while "S" does not.
bool PerOperator(const ParameterDefinition& def) { return def.level.find('U') != std::string::npos; }

// A line end inside a value would start a line of its own in the file:
// another key, or another section, for every program that reads it.
bool FitsOneLine(std::string_view s) { return s.find_first_of("\r\n") == std::string_view::npos; }

}  // namespace

const std::vector<ParameterDefinition>& DefaultParameterDefinitions() {
  static const std::vector<ParameterDefinition> defs = {
      {"CARD", "U", "5", "A", ""},     {"MENU", "U", "5", "A", ""},   {"PARAMS", "U", "5", "A", ""},
      {"CALEND", "U", "5", "A", ""},   {"MAIL", "U", "5", "A", ""},   {"SHORT", "U", "5", "A", ""},
      {"PRINTERS", "U", "5", "A", ""}, {"PASSWORDS", "S", "0", "A", ""}, {"WINFONT", "U", "5", "A", ""},
      {"PRNRAP", "UH", "5", "A", ""},
  };
  return defs;
}

bool EnsureParameterDefinitions(Session& session) {
  const std::optional<std::string> path = DefinitionsFile(session);
  if (!path) return false;
  // Under the file's lock: two stations starting together write it once.
  return UpdateIniFile(*path, [](IniFile& ini) {
    // A file with any section is left alone. Returning false here leaves the file unchanged while
    // the call still succeeds.
    if (!ini.Sections().empty()) return false;
    for (const ParameterDefinition& d : DefaultParameterDefinitions()) {
      ini.Set(d.name, "POZIOM", d.level);
      ini.Set(d.name, "UPRAWNIENIA", d.rights);
      ini.Set(d.name, "TYP_DANYCH", d.type);
      ini.Set(d.name, "WARTOSC", d.value);
    }
    return true;
  });
}

std::optional<ParameterDefinition> FindParameter(Session& session, std::string_view name) {
  const std::optional<std::string> path = DefinitionsFile(session);
  // A name that is empty, holds a line end, or holds '[', ']' or '=' cannot be a section of the
  // file, so it is refused before the file is read.
  if (!path || name.empty() || !FitsOneLine(name) || name.find_first_of("[]=") != std::string_view::npos) {
    return std::nullopt;
  }
  const std::optional<IniFile> ini = ReadIniFile(*path);
  // The section is looked up ignoring case, so "printers" finds the section "PRINTERS".
  if (!ini || !ini->HasSection(name)) return std::nullopt;
  ParameterDefinition d;
  // Written under the spelling of the definition, whatever the caller's.
  for (const std::string& section : ini->Sections()) {
    if (xb::cp852::Upper(section) == xb::cp852::Upper(name)) d.name = section;
  }
  d.level = ini->Get(name, "POZIOM").value_or("");
  d.rights = ini->Get(name, "UPRAWNIENIA").value_or("");
  d.type = ini->Get(name, "TYP_DANYCH").value_or("");
  d.value = ini->Get(name, "WARTOSC").value_or("");
  return d;
}

std::optional<std::string> ReadParameter(Session& session, std::string_view name, std::string_view ident) {
  const std::optional<ParameterDefinition> def = FindParameter(session, name);
  if (!def) return std::nullopt;
  const std::optional<std::string> path = ValuesFile(session);
  // A values file that is missing or cannot be read is not an error: the lookup falls through to
  // the definition's WARTOSC.
  const std::optional<IniFile> values = path ? ReadIniFile(*path) : std::nullopt;
  if (values) {
    if (PerOperator(*def) && !ident.empty()) {
      if (auto v = values->Get(OperatorSection(ident), name)) return v;
    }
    // For PRINTERS read as "EWA", who has no section of her own, the value comes from SYSTEM.
    if (auto v = values->Get(kSystemSection, name)) return v;
  }
  return def->value;
}

bool WriteParameter(Session& session, std::string_view name, std::string_view value, std::string_view ident) {
  const std::optional<ParameterDefinition> def = FindParameter(session, name);
  if (!def) {
    MYALERT(session, console::Text("Próba zapisu niezdefiniowanego parametru: ") + std::string(name));
    return false;
  }
  const std::optional<std::string> path = ValuesFile(session);
  if (!path || !FitsOneLine(value) || !FitsOneLine(ident)) return false;
  // PASSWORDS has level "S", so its value goes to SYSTEM even when an operator is named.
  const std::string section = PerOperator(*def) && !ident.empty() ? OperatorSection(ident) : kSystemSection;
  return UpdateIniFile(*path, [&](IniFile& ini) {
    // The key is written in the definition's spelling, so writing "printers" stores "PRINTERS=".
    ini.Set(section, def->name, value);
    return true;
  });
}

std::map<std::string, std::string> ReadOperatorParameters(Session& session, std::string_view ident) {
  std::map<std::string, std::string> out;
  const std::optional<std::string> path = ValuesFile(session);
  const std::optional<IniFile> values = path ? ReadIniFile(*path) : std::nullopt;
  // An empty identifier gives an empty map rather than reading a section named only "UZYTK_".
  if (!values || ident.empty()) return out;
  const std::string section = OperatorSection(ident);
  for (const std::string& key : values->Keys(section)) out[key] = values->Get(section, key).value_or("");
  return out;
}

}  // namespace shell

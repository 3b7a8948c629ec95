// The framework's named parameters: their definitions in
// "\QX\INSTAL\WPARDEF.INI" and their values in "\QX\INSTAL\WPARVAL.INI".
//
// WPARDEF.INI has one section per parameter with the keys POZIOM (where
// its values live: "S" system-wide, "U" per operator, "UH" per operator),
// UPRAWNIENIA (the rights level it belongs to), TYP_DANYCH ("A": the array
// text form) and WARTOSC (the value when none is stored).  WPARVAL.INI
// keeps system-wide values in section "SYSTEM" and an operator's own in
// "UZYTK_" + identifier, one key per parameter.
//
// Only defined parameters can be written: writing any other is refused
// with a message, so a mistyped name never leaves a value nobody reads.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "session/session.h"

namespace shell {

struct ParameterDefinition {
  std::string name;
  std::string level;   // POZIOM
  std::string rights;  // UPRAWNIENIA
  std::string type;    // TYP_DANYCH
  std::string value;   // WARTOSC
};

// The ten parameters a new installation is given.
const std::vector<ParameterDefinition>& DefaultParameterDefinitions();

// Creates WPARDEF.INI with the ten definitions when it is missing; an
// existing file is left as it is.  False when it cannot be written.
bool EnsureParameterDefinitions(Session& session);
std::optional<ParameterDefinition> FindParameter(Session& session, std::string_view name);

// The value for the operator `ident` (empty: the system-wide value): the
// operator's own when the parameter is kept per operator, else the
// system-wide one, else the definition's WARTOSC.  Nothing for a parameter
// that is not defined.
std::optional<std::string> ReadParameter(Session& session, std::string_view name, std::string_view ident = {});
// Writes into the operator's section when the parameter is kept per
// operator and `ident` is given, else into "SYSTEM".  An undefined
// parameter is refused with "Próba zapisu niezdefiniowanego parametru: "
// + name.  A value holding a line end is not written: it would break the
// file for every reader.  False then and when the file cannot be written.
bool WriteParameter(Session& session, std::string_view name, std::string_view value, std::string_view ident = {});

// The operator's own values, read again after a login and after every
// choice of data set: parameter name (as written there) -> value.
std::map<std::string, std::string> ReadOperatorParameters(Session& session, std::string_view ident);

}  // namespace shell

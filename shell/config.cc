/*
 * Exposes the module identity strings of the session as procedures that read one field each and
 * may replace it. Every accessor hands one field of session.identity() to Access, so a change is
 * kept in the identity for the rest of the session; the two framework values are read only.
 * RegisterConfigProcedures binds each accessor, plus GCFGINFO and INFOPROGRAMU, under its name.
 */
#include "shell/config.h"

#include <string>

#include "shell/info.h"

namespace shell {

namespace {

// Every value of the namespace is text, so only text replaces one.
xb::Value Access(std::string& field, const xb::Value& value) {
  // A non-text argument, nil included, leaves the field as it was; the result is a copy of the
  // field after any change.
  if (value.is_char()) field = value.str();
  return xb::Value::Char(field);
}

}  // namespace

xb::Value GCFGNS(Session& s, const xb::Value& v) { return Access(s.identity().system_code, v); }
xb::Value GCFGNSS(Session& s, const xb::Value& v) { return Access(s.identity().module_code, v); }
xb::Value GCFGNSSS(Session& s, const xb::Value& v) { return Access(s.identity().title, v); }
xb::Value GCFGNSSSS(Session& s, const xb::Value& v) { return Access(s.identity().month_field, v); }
xb::Value GCFGINTERNAL(Session& s, const xb::Value& v) { return Access(s.identity().version, v); }
xb::Value GCFGDATETIME(Session& s, const xb::Value& v) { return Access(s.identity().build_stamp, v); }
xb::Value GCFGLIBINTERNAL(Session& s) { return xb::Value::Char(s.identity().lib_version); }
xb::Value GCFGLIBDATETIME(Session& s) { return xb::Value::Char(s.identity().lib_stamp); }

void RegisterConfigProcedures(Session& session) {
  using ConfigAccessor = xb::Value (*)(Session&, const xb::Value&);
  const struct {
    const char* name;
    ConfigAccessor fn;
  } accessors[] = {{"GCFGNS", GCFGNS},         {"GCFGNSS", GCFGNSS},           {"GCFGNSSS", GCFGNSSS},
                   {"GCFGNSSSS", GCFGNSSSS},   {"GCFGINTERNAL", GCFGINTERNAL}, {"GCFGDATETIME", GCFGDATETIME}};
  // A procedure another part registered under one of these names stays.
  Callbacks& cb = session.callbacks();
  // Names already present in the callbacks are skipped rather than overwritten.
  const auto keep = [&cb](const char* name) { return cb.Has(name); };
  for (const auto& a : accessors) {
    if (keep(a.name)) continue;
    cb.Register(a.name, [fn = a.fn](Session& s, std::vector<xb::Value>& args) {
      // A call without arguments passes nil and so only reads; arguments after the first are
      // ignored.
      return fn(s, args.empty() ? xb::Value() : args[0]);
    });
  }
  if (!keep("GCFGLIBINTERNAL")) {
    cb.Register("GCFGLIBINTERNAL", [](Session& s, std::vector<xb::Value>&) { return GCFGLIBINTERNAL(s); });
  }
  if (!keep("GCFGLIBDATETIME")) {
    cb.Register("GCFGLIBDATETIME", [](Session& s, std::vector<xb::Value>&) { return GCFGLIBDATETIME(s); });
  }
  if (!keep("GCFGINFO")) {
    // The info procedures return nil to the caller.
    cb.Register("GCFGINFO", [](Session& s, std::vector<xb::Value>&) {
      GCFGINFO(s);
      return xb::Value();
    });
  }
  if (!keep("INFOPROGRAMU")) {
    cb.Register("INFOPROGRAMU", [](Session& s, std::vector<xb::Value>&) {
      INFOPROGRAMU(s);
      return xb::Value();
    });
  }
}

}  // namespace shell

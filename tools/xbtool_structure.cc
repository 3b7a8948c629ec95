// info and create: a table's structure out and in.
#include <cctype>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>

#include "tools/xbtool.h"
#include "xbase/dates.h"
#include "xbase/os_file.h"

namespace xbtool {

namespace {

// Returns "(none)" when YmdFromJulian rejects the day number, so the info line still prints text
// instead of a made-up date.
std::string FormatDate(int32_t julian) {
  int y = 0, m = 0, d = 0;
  if (!xb::YmdFromJulian(julian, &y, &m, &d)) return "(none)";
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", y, m, d);
  return buf;
}

// getline drops a trailing empty part, so "A,C," would give only two parts; the extra push makes
// it three, letting a trailing comma count as an empty field.
std::vector<std::string> SplitComma(const std::string& line) {
  std::vector<std::string> parts;
  std::stringstream ss(line);
  std::string part;
  while (std::getline(ss, part, ',')) parts.push_back(Trim(part));
  if (!line.empty() && line.back() == ',') parts.emplace_back();
  return parts;
}

// The five-digit cap keeps v at most 99999, so it cannot overflow before the max test; leading
// zeros count toward the five, so "000012" is refused.
bool ParseUint(const std::string& s, unsigned max, unsigned* out) {
  if (s.empty() || s.size() > 5) return false;
  unsigned v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + static_cast<unsigned>(c - '0');
  }
  if (v > max) return false;
  *out = v;
  return true;
}

// One structure line NAME,TYPE,WIDTH,DECIMALS; WIDTH may be left out for D,
// L and M, DECIMALS whenever it is 0.
bool ParseFieldLine(const std::string& line, xb::FieldDef* f, std::string* why) {
  std::vector<std::string> p = SplitComma(line);
  if (p.size() < 2 || p.size() > 4) {
    *why = "expected NAME,TYPE,WIDTH,DECIMALS";
    return false;
  }
  f->name = p[0];
  // Names are upper-cased with ASCII arithmetic, so "nazwa" becomes NAZWA; the check below then
  // rejects anything outside A-Z, 0-9 and _.
  for (char& c : f->name) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  bool name_ok = !f->name.empty() && f->name.size() <= 10 && f->name[0] >= 'A' && f->name[0] <= 'Z';
  for (char c : f->name) {
    name_ok = name_ok && ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_');
  }
  if (!name_ok) {
    *why = "field name '" + p[0] + "': 1 to 10 letters, digits or _, starting with a letter";
    return false;
  }
  if (p[1].size() != 1) {
    *why = "type '" + p[1] + "': one of C N D L M";
    return false;
  }
  // Only the length of the type text is checked here; the letter is upper-cased, so "c" reads as
  // C.
  f->type = static_cast<char>(std::toupper(static_cast<unsigned char>(p[1][0])));
  unsigned width = 0, dec = 0;
  const std::string width_text = p.size() > 2 ? p[2] : "";
  const std::string dec_text = p.size() > 3 ? p[3] : "";
  // Default widths are D 8, L 1 and M 10; any other type, such as C or N, must give its width.
  if (width_text.empty()) {
    switch (f->type) {
      case 'D': width = 8; break;
      case 'L': width = 1; break;
      case 'M': width = 10; break;
      default:
        *why = "width missing";
        return false;
    }
  } else if (!ParseUint(width_text, 65535, &width) || width == 0) {
    *why = "width '" + width_text + "'";
    return false;
  }
  if (!dec_text.empty() && !ParseUint(dec_text, 255, &dec)) {
    *why = "decimals '" + dec_text + "'";
    return false;
  }
  // ParseUint capped width at 65535 and decimals at 255, so both fit uint16_t and uint8_t
  // unchanged.
  f->len = static_cast<uint16_t>(width);
  f->dec = static_cast<uint8_t>(dec);
  return true;
}

}  // namespace

int CmdInfo(const Args& args) {
  if (args.size() != 1) return Usage("info");
  auto opened = OpenTable(args[0], xb::ShareMode::kShared, /*read_only=*/true);
  if (!opened.ok()) return Fail(opened.status());
  xb::Table& t = **opened;

  // The version is the first byte of the file, read directly; it stays 0 when the file cannot be
  // opened here.
  unsigned char version = 0;
  if (std::ifstream in(t.path(), std::ios::binary); in) {
    version = static_cast<unsigned char>(in.get());
  }
  std::printf("table: %s\n", t.path().c_str());
  std::printf("version: 0x%02X\n", version);
  std::printf("last update: %s\n", FormatDate(t.last_update()).c_str());
  std::printf("header length: %u\n", t.header_length());
  std::printf("record length: %u\n", t.record_length());
  std::printf("fields: %zu\n", t.fields().size());
  std::printf("  %-10s  %-4s  %5s  %3s\n", "NAME", "TYPE", "WIDTH", "DEC");
  for (const xb::FieldDef& f : t.fields()) {
    std::printf("  %-10s  %-4c  %5u  %3u\n", f.name.c_str(), f.type, f.len, f.dec);
  }
  std::printf("records: %u\n", t.RecCount());
  xb::Status st = t.Close();
  return st.ok() ? kExitOk : Fail(st);
}

int CmdCreate(const Args& args) {
  if (args.size() != 2) return Usage("create");
  const std::string& path = args[0];
  // FileExistsCi finds the table under any spelling of its name, so create refuses to replace it,
  // and the message gives the path ResolvePathCi returns.
  if (xb::FileExistsCi(path)) {
    return Fail(xb::ResolvePathCi(path) + " already exists; remove it first to replace it");
  }
  std::ifstream in(args[1]);
  if (!in) return Fail("cannot read structure file " + args[1]);

  std::vector<xb::FieldDef> fields;
  std::set<std::string> names;
  std::string line;
  int lineno = 0;
  while (std::getline(in, line)) {
    ++lineno;
    // A CR left by CRLF line ends is dropped before trimming; blank lines and lines starting with
    // # are skipped, but lineno still counts them so messages point at the real line.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::string text = Trim(line);
    if (text.empty() || text[0] == '#') continue;
    xb::FieldDef f;
    std::string why;
    if (!ParseFieldLine(text, &f, &why)) {
      return Fail(args[1] + ":" + std::to_string(lineno) + ": " + why);
    }
    // The check runs on the upper-cased name, so nazwa and NAZWA clash as the same field.
    if (!names.insert(f.name).second) {
      return Fail(args[1] + ":" + std::to_string(lineno) + ": field " + f.name + " given twice");
    }
    fields.push_back(f);
  }
  if (fields.empty()) return Fail(args[1] + ": no fields");
  xb::Status st = xb::Table::Create(xb::ResolvePathCi(path), fields);
  return st.ok() ? kExitOk : Fail(st);
}

}  // namespace xbtool

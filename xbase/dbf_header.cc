/*
 * Builds and parses the DBF header. NormaliseFields validates a field list and assigns record
 * offsets. BuildHeader lays those fields out as header bytes, and StampHeader rewrites the date
 * and record count in place. ParseHeader works in two steps: a first call on at least 32 bytes
 * checks the fixed part and reports the full header length through *need, and a second call on
 * that many bytes reads the descriptors. All multi-byte integers are little-endian.
 */
#include "xbase/dbf_header.h"

#include <cstring>
#include <set>

#include "xbase/dbf_format.h"
#include "xbase/dbt_format.h"

namespace xb {

namespace {

// Creation failures carry the create code and the path for the caller's message.
Status CreateError(const std::string& what, const std::string& path) {
  return Status::Error(GenCode::kCreate, sub::kCreateTable, what, path, "create");
}

// Open failures are reported as corruption with the path.
Status Corrupt(const std::string& what, const std::string& path) {
  return Status::Error(GenCode::kCorruption, sub::kCorruption, "Corruption detected: " + what, path,
                       "open");
}

// Little-endian: bytes 0x62 0x00 read as 98.
uint16_t GetU16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t GetU32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}
void PutU16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
void PutU32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// A name starts with a letter; digits and '_' may follow.
bool IsNameChar(char c, bool first) {
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) return true;
  return !first && ((c >= '0' && c <= '9') || c == '_');
}

}  // namespace

int HeaderYear(uint8_t byte) {
  // A byte of 100 or more was written as year-1900: 124 gives 2024. Smaller bytes are year % 100,
  // split at 80: 24 gives 2024 and 95 gives 1995.
  if (byte >= 100) return 1900 + byte;
  return byte < 80 ? 2000 + byte : 1900 + byte;
}

Status NormaliseFields(const std::vector<FieldDef>& in, std::vector<FieldDef>* out,
                       const std::string& path) {
  // If the list fails, out keeps the fields accepted before the offending one.
  out->clear();
  if (in.empty()) return CreateError("A table needs at least one field", path);
  if (in.size() > dbf::kMaxFields) return CreateError("Too many fields", path);
  std::set<std::string> names;
  uint32_t offset = 1;  // after the deletion flag
  for (const FieldDef& f : in) {
    FieldDef d = f;
    const std::string label = "field '" + f.name + "': ";
    if (d.name.empty() || d.name.size() > dbf::kFieldNameMax)
      return CreateError(label + "name must have 1 to 10 characters", path);
    for (size_t i = 0; i < d.name.size(); ++i) {
      if (!IsNameChar(d.name[i], i == 0)) return CreateError(label + "invalid name", path);
      // Names are upper-cased before the duplicate check, so "name" and "NAME" collide.
      if (d.name[i] >= 'a' && d.name[i] <= 'z') d.name[i] = static_cast<char>(d.name[i] - 32);
    }
    if (!names.insert(d.name).second) return CreateError(label + "duplicate name", path);
    if (d.type >= 'a' && d.type <= 'z') d.type = static_cast<char>(d.type - 32);
    switch (d.type) {
      case 'C':
        if (d.len == 0) return CreateError(label + "width must be 1 to 65535", path);
        d.dec = 0;
        break;
      case 'N':
        if (d.len < 1 || d.len > dbf::kMaxNumericWidth)
          return CreateError(label + "width must be 1 to 20", path);
        // For width 5, decimals up to 3 are allowed (3+1 < 5); 4 is rejected.
        if (d.dec != 0 && d.dec + 1 >= d.len)
          return CreateError(label + "decimals must be 0 or less than width - 1", path);
        break;
      case 'D': d.len = dbf::kDateLen; d.dec = 0; break;
      case 'L': d.len = dbf::kLogicalLen; d.dec = 0; break;
      case 'M': d.len = dbf::kMemoLen; d.dec = 0; break;
      default: return CreateError(label + "type must be C, N, D, L or M", path);
    }
    // Offsets count from the deletion flag at byte 0, so the first field starts at 1.
    d.offset = offset;
    offset += d.len;
    // The running end is checked after each field, so the error comes as soon as the sum exceeds
    // the u16 record length.
    if (offset > dbf::kMaxRecordLen) return CreateError("Record longer than 65535 bytes", path);
    out->push_back(std::move(d));
  }
  return Status::Ok();
}

void StampHeader(uint8_t* h, int year, int month, int day, uint32_t count) {
  // Year 2024 is stored as 124, which HeaderYear reads back as 2024.
  h[dbf::kYearOff] = static_cast<uint8_t>(year - 1900);
  h[dbf::kMonthOff] = static_cast<uint8_t>(month);
  h[dbf::kDayOff] = static_cast<uint8_t>(day);
  PutU32(h + dbf::kRecCountOff, count);
}

std::string BuildHeader(const std::vector<FieldDef>& fields, int year, int month, int day) {
  // Two fields give 32+64+2 = 98 bytes.
  const uint32_t header_len = dbf::HeaderLength(static_cast<uint32_t>(fields.size()));
  std::string h(header_len, '\0');
  uint8_t* p = reinterpret_cast<uint8_t*>(h.data());
  bool memo = false;
  uint32_t record_len = 1;
  for (size_t i = 0; i < fields.size(); ++i) {
    const FieldDef& f = fields[i];
    uint8_t* d = p + dbf::kHeaderSize + dbf::kDescriptorSize * i;
    // The name is copied without a terminator. The string starts zero-filled and normalised names
    // are at most 10 bytes, so byte 10 stays NUL.
    std::memcpy(d + dbf::kFieldNameOff, f.name.data(), f.name.size());
    d[dbf::kFieldTypeOff] = static_cast<uint8_t>(f.type);
    d[dbf::kFieldLenOff] = static_cast<uint8_t>(f.len & 0xFF);
    // A C field's width above 255 keeps its high byte where decimals go.
    d[dbf::kFieldDecOff] = f.type == 'C' ? static_cast<uint8_t>(f.len >> 8) : f.dec;
    memo = memo || f.type == 'M';
    record_len += f.len;
  }
  // Any M field switches the version byte to the memo form.
  p[dbf::kVersionOff] = memo ? dbf::kVersionMemo : dbf::kVersionPlain;
  StampHeader(p, year, month, day, 0);
  PutU16(p + dbf::kHeaderLenOff, header_len);
  PutU16(p + dbf::kRecordLenOff, record_len);
  // The terminator and pad occupy the last two counted header bytes.
  p[header_len - 2] = dbf::kHeaderTerminator;
  p[header_len - 1] = dbf::kHeaderPad;
  return h;
}

Status ParseHeader(std::string_view bytes, uint64_t file_size, const std::string& path,
                   DbfHeader* out, size_t* need) {
  *need = 0;
  if (bytes.size() < dbf::kHeaderSize) return Corrupt("file shorter than a table header", path);
  const uint8_t* p = reinterpret_cast<const uint8_t*>(bytes.data());
  DbfHeader h;
  h.version = p[dbf::kVersionOff];
  if (!dbf::IsAcceptedVersion(h.version)) return Corrupt("not a dBASE III table (version byte)", path);
  h.year = HeaderYear(p[dbf::kYearOff]);
  h.month = p[dbf::kMonthOff];
  h.day = p[dbf::kDayOff];
  h.header_count = GetU32(p + dbf::kRecCountOff);
  h.header_len = GetU16(p + dbf::kHeaderLenOff);
  h.record_len = GetU16(p + dbf::kRecordLenOff);
  // The smallest valid header is 32+32+1 = 65 bytes: one descriptor and a terminator.
  if (h.header_len < dbf::kHeaderSize + dbf::kDescriptorSize + 1)
    return Corrupt("header length too small", path);
  if (h.header_len > file_size) return Corrupt("header longer than the file", path);
  if (h.record_len < 2) return Corrupt("record length too small", path);
  // The fixed part has been checked and passed. The caller now reads header_len bytes and calls
  // again.
  if (bytes.size() < h.header_len) {
    *need = h.header_len;
    return Status::Ok();
  }
  // For a header of 98 bytes, (98-32)/32 = 2 slots. The loop stops early at a descriptor starting
  // with 0x0D, or after the last slot if there is none.
  const uint32_t slots = (h.header_len - dbf::kHeaderSize) / dbf::kDescriptorSize;
  uint32_t offset = 1;
  for (uint32_t i = 0; i < slots; ++i) {
    const uint8_t* d = p + dbf::kHeaderSize + dbf::kDescriptorSize * i;
    if (d[0] == dbf::kHeaderTerminator) break;
    FieldDef f;
    // Byte 10 is forced to end the name: some writers leave garbage there.
    size_t n = 0;
    while (n < dbf::kFieldNameMax && d[n] != 0) ++n;
    f.name.assign(reinterpret_cast<const char*>(d), n);
    for (char& c : f.name)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    f.type = static_cast<char>(d[dbf::kFieldTypeOff]);
    f.len = d[dbf::kFieldLenOff];
    f.dec = d[dbf::kFieldDecOff];
    const std::string label = "field " + std::to_string(i + 1) + " '" + f.name + "': ";
    switch (f.type) {
      case 'C':
        // Reverses BuildHeader's split: 44 + 256·1 = 300.
        f.len = static_cast<uint16_t>(f.len + 256 * f.dec);
        f.dec = 0;
        break;
      case 'N':
      case 'F':
        // Opening is looser than creating: width 5 with decimals 4 opens, but NormaliseFields
        // would refuse it.
        if (f.dec != 0 && f.dec >= f.len) return Corrupt(label + "decimals not below width", path);
        break;
      case 'D':
        if (f.len != dbf::kDateLen) return Corrupt(label + "date width not 8", path);
        break;
      case 'L':
        if (f.len != dbf::kLogicalLen) return Corrupt(label + "logical width not 1", path);
        break;
      case 'M':
        if (f.len != dbt::kFieldLen) return Corrupt(label + "memo width not 10", path);
        break;
      default:
        return Corrupt(label + "unknown field type", path);
    }
    if (f.len == 0) return Corrupt(label + "zero width", path);
    f.offset = offset;
    offset += f.len;
    // Fields may leave unused bytes at the end of the record, but may not run past it.
    if (offset > h.record_len) return Corrupt(label + "beyond the record length", path);
    h.fields.push_back(std::move(f));
  }
  // A terminator in the first slot leaves no fields, so the table is rejected.
  if (h.fields.empty()) return Corrupt("no fields", path);
  *out = std::move(h);
  return Status::Ok();
}

}  // namespace xb

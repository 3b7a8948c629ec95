// The DBF header and field descriptors: checking a field list before a
// table is created, writing the header bytes, and reading a header written
// by any of the programs that share our tables.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "xbase/status.h"
#include "xbase/table.h"

namespace xb {

struct DbfHeader {
  uint8_t version = 0;
  int year = 0, month = 0, day = 0;  // last update, year in full
  uint32_t header_count = 0;         // record count the header claims
  uint16_t header_len = 0;
  uint16_t record_len = 0;
  std::vector<FieldDef> fields;      // offsets set, C lengths above 255 folded in
};

// Checks and normalises a field list for a new table: names upper-cased,
// the fixed lengths of D/L/M filled in, offsets computed.  Fails (1004) with
// the offending field named.
Status NormaliseFields(const std::vector<FieldDef>& in, std::vector<FieldDef>* out,
                       const std::string& path);

// The full header of a new table of `fields` (normalised): 32 bytes,
// descriptors, 0x0D 0x00.  The date is today's, the count zero.
std::string BuildHeader(const std::vector<FieldDef>& fields, int year, int month, int day);

// Puts the date of last update and the record count into the first 32
// header bytes.
void StampHeader(uint8_t* header32, int year, int month, int day, uint32_t count);

// Reads the header from the first bytes of the file (`bytes` holds at least
// 32 bytes, or the whole file when shorter).  When more header bytes are
// needed than given, *need is set to the header length and OK returned with
// no fields; call again with that many bytes.  Damage fails with 1012.
Status ParseHeader(std::string_view bytes, uint64_t file_size, const std::string& path,
                   DbfHeader* out, size_t* need);

// The full year of a header year byte: year - 1900 from us, year % 100 from
// some other writers.
int HeaderYear(uint8_t byte);

}  // namespace xb

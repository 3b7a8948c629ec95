// The numbering of warehouse documents: one registry record (table NR,
// DOKNR.DBF) per series of warehouse, document type and direction holds the
// last number issued.  Document entry on every workstation issues numbers
// from it at the same time, so issuing holds the registry's file lock from
// the seek to the write of the new number, and checks the document tables
// inside that lock.
//
// The series comes from the caller's document, given by the memory
// variables R_WYR, R_MAGAZYN, TYP_DOK and R_PRZYROZ; RODZ_DOK "D" (or
// absent) says the caller enters pending documents (DO), anything else that
// it works on posted turnovers (OB).  Texts are CP852.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace shell {
class Session;
}

namespace maintenance {

// The Esc character: what NOWY_NR gives when no number was issued.
inline constexpr char kNoNumber = '\x1b';

// A series: record kind, warehouse, type and direction (7 characters), and
// the direction on its own.
struct Series {
  std::string key;
  std::string direction;
};

// UST_KLNR: the series of the caller's document.  NK, which the register
// accepts without a rule of its own, takes the document's own direction as
// IN and IW do: a receipt and an issue then never share a series, and the
// check against the documents looks under the direction the document has.
Series UST_KLNR(shell::Session& session);

// The successor (step +1) or predecessor (step -1) of a number: the run of
// digits before the trailing non-digits counts, blanks in front of it
// becoming zeros.  An overflow asks the operator, with a proposal when the
// number's shape allows one; declined, the number comes back unchanged.
// A number without digits comes back unchanged.
std::string NAST_NUM(shell::Session& session, std::string_view number, int step);
// The proposal for the overflow of `number` (whose numeric part is all
// nines); nothing when its shape allows none.
std::optional<std::string> OverflowProposal(std::string_view number);

// F_NRDOK1: a number typed by the operator must be filled and hold a run of
// at least three digits; refusals are told.
bool F_NRDOK1(shell::Session& session, std::string_view number);

// NOWY_NR: issues the next free number of the series `series_key` (the
// caller's series when empty), padded to 10, and stores it as the series'
// last number.  kNoNumber (alone) when nothing was issued: Esc while
// waiting for the registry, a damaged index, or a number that cannot be
// advanced; the registry is then unchanged.
std::string NOWY_NR(shell::Session& session, std::string_view series_key = {});

// SPR_NUM: true when no document header of the caller's series carries the
// number.
bool SPR_NUM(shell::Session& session, std::string_view number);

// ZWR_NR: gives back the series' last number (only when it is `number`).
void ZWR_NR(shell::Session& session, std::string_view number);

// ZMIEN_NR: records `used` as the series' last number when the registry
// holds no greater number than `proposed` (creating the series when it has
// no record).
void ZMIEN_NR(shell::Session& session, std::string_view proposed, std::string_view used);

// Registers the operations by name.
void ConnectDocumentNumbers(shell::Session& session);

}  // namespace maintenance

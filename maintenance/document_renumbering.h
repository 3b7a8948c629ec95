// Two repairs of the posted turnover documents (headers OB, lines OBP).
//
// NRDOKUM gives the documents of one series (warehouse, type, direction)
// within a range of numbers new numbers from a given start on, keeps the
// counterpart's reference of a two-sided MM transfer and sets the series'
// last number in the registry.  A document is renumbered whole or not at
// all: its header, its lines and its counterpart are locked first, and the
// header is written last, so that a run cut short leaves at most one
// document with part of its lines moved, which a second run with the same
// range completes (or the journal's undo takes back).
//
// KAS1501 deletes the lines of the booking month 1501 that repeat the line
// before them.
#pragma once

#include "checks/check.h"

namespace shell {
class Session;
}

namespace maintenance {

checks::CheckSpec DocumentRenumbering();
checks::CheckSpec DuplicateLines1501();

void NRDOKUM(shell::Session& session);
void KAS1501(shell::Session& session);

void ConnectDocumentRenumbering(shell::Session& session);

}  // namespace maintenance

// The check of the two-sided inter-warehouse transfers: every "MM" document
// names its counterpart in the other warehouse (MAG1 and NRFAKTURY), and the
// two halves must hold the same quantities of the same items.  Counterparts
// that are missing, halves of different lengths and lines whose quantities
// differ go to the check report; nothing is changed.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "checks/check.h"

namespace shell {
class Session;
}

namespace checks {

CheckSpec TwoSidedTransfersCheck();

void KONTR_MM(shell::Session& session);

// One line of a transfer's half: its item and quantity as stored, the
// number read from it (nothing when the text is no number).
struct TransferLine {
  std::string item;
  std::string quantity_text;
  std::optional<double> quantity;
};

// POROWTAB: the lines of document A against those of its counterpart B.
// For each line of A the first line of B with the same item is compared;
// a quantity that differs is one report line (A's line by its place in A)
// and one more in *differences.  An item of A that B lacks is not a
// difference.  False, with nothing reported, when the two have different
// numbers of lines.  The identities are warehouse + number + direction
// (3 + 10 + 1 characters).
bool POROWTAB(CheckIo& io, const std::vector<TransferLine>& a, const std::vector<TransferLine>& b,
              std::string_view identity_a, std::string_view identity_b, int* differences);

// Registers KONTR_MM.
void ConnectTwoSidedTransfers(shell::Session& session);

}  // namespace checks

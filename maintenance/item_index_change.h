// The change of an item index in one data set (ZMSWW): every table that
// refers to the item gives it the new index, which must not exist yet; and
// the merge of one item into another (RAZEMSWW): the joined item's cards
// added to the main item's and deleted, its other records given the main
// index.  Both go through every table of the run exclusively, or change
// nothing; every record change is in the repair journal.
#pragma once

#include "checks/check.h"

namespace shell {
class Session;
}

namespace maintenance {

checks::CheckSpec ItemIndexChange();
checks::CheckSpec ItemIndexMerge();

// Registers ZMSWW and RAZEMSWW.
void ConnectItemIndexChange(shell::Session& session);

}  // namespace maintenance

// The planted faults of the two-sided inter-warehouse transfers: a
// receiving half that holds one piece more on its first line than its
// issue, and one that lacks the issue's last line.  The check of the
// transfers finds each from both halves (rules mmilosc=DOC/LINE, the line
// counted in the half's order, and mmpoz=DOC); a transfer without its
// counterpart (mm=DOC) is planted with the other faults of the documents.
#include <string>
#include <vector>

#include "tools/mzdemo.h"

namespace mzdemo {

void TransferFaults::Receive(int64_t written, const std::string& issue, const std::string& receipt,
                             std::vector<int64_t>* quantities) {
  if (!quantity_planted_ && !quantities->empty() && written >= lines_ / 3) {
    quantity_planted_ = true;
    ++(*quantities)[0];
    notes_.push_back("MM_ILOSC\tmmilosc=" + issue + "/1\tmmilosc=" + receipt + "/1\t# transfer " + issue +
                     ": its receipt " + receipt + " holds one piece more on line 1");
    return;
  }
  if (!length_planted_ && quantities->size() >= 2 && written >= 2 * lines_ / 3) {
    length_planted_ = true;
    quantities->pop_back();
    notes_.push_back("MM_POZYCJE\tmmpoz=" + issue + "\tmmpoz=" + receipt + "\t# transfer " + issue + " of " +
                     std::to_string(quantities->size() + 1) + " lines: its receipt " + receipt +
                     " lacks the last one");
  }
}

}  // namespace mzdemo

#include "util/record_list.h"

namespace util {

int EWIDTAB(shell::Session&, const ListWindow&) { return 0; }
void UWAGA(shell::Session&, std::string_view) {}
void ConnectRecordList(shell::Session&) {}

}  // namespace util

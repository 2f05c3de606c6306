// A build without SQLite (the Windows build: Debian has no SQLite for MinGW-w64): a records
// file cannot be opened, and the tool says so.
#include "records/SqlStore.h"

namespace tq::records {

std::unique_ptr<SqlConnection> OpenSqlite(const std::string& path, OpenMode, std::string& error) {
    error = path + ": this build of the tool keeps no records (it was built without SQLite)";
    return nullptr;
}

bool HaveRecordFiles() {
    return false;
}

}  // namespace tq::records

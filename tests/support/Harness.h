#pragma once
// A window on a fake port with scripted dialogs, in a temporary program folder.
#include <filesystem>
#include <string>

#include "app/FrmMain.h"
#include "tests/support/FakeCommPort.h"
#include "tests/support/ScriptedDialogs.h"

namespace tq::test {

// A fresh, empty temporary folder, removed when the object goes.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::string str() const { return path_.string(); }
    // Writes a file below the folder (bytes as given) and returns its path.
    std::string write(const std::string& name, const std::string& bytes) const;
    std::string read(const std::string& name) const;

  private:
    std::filesystem::path path_;
};

struct Harness {
    TempDir dir;
    FakeCommPort port;
    ScriptedDialogs dialogs;
    FrmMain frm{port, dialogs, dir.str()};

    // Writes comm.set (as given) and runs start-up.
    void load(const std::string& commSet = "4,19200\r\n") {
        if (!commSet.empty()) dir.write("comm.set", commSet);
        frm.Form_Load();
    }
};

}  // namespace tq::test

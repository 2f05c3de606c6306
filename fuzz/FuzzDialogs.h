#pragma once
// Dialogs for the fuzz targets: every box is answered OK, every file dialog is cancelled.
#include <optional>
#include <string>

#include "app/Dialogs.h"

namespace tq::fuzz {

class NoDialogs : public Dialogs {
  public:
    int boxes = 0;
    MsgResult msgBox(const MsgBoxRequest&) override {
        ++boxes;
        return MsgResult::Ok;
    }
    std::optional<std::string> showSave(const FileDialogRequest&) override { return std::nullopt; }
    std::optional<std::string> showOpen(const FileDialogRequest&) override { return std::nullopt; }
};

}  // namespace tq::fuzz

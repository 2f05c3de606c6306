#pragma once
// Message boxes and file dialogs, behind an interface: the Qt front end shows real ones,
// tests script the answers.
#include <optional>
#include <string>

#include "app/Reasons.h"

namespace tq {

enum class MsgButtons { Ok, OkCancel };
enum class MsgIcon { None, Information, Exclamation, Critical, Question };
enum class MsgResult { Ok, Cancel };

// Title of boxes that have none of their own.
inline constexpr const char* kAppTitle = "TQ4710K";

struct MsgBoxRequest {
    std::string text;
    MsgButtons buttons = MsgButtons::Ok;
    MsgIcon icon = MsgIcon::None;
    std::optional<std::string> title;  // nullopt: the application title
    Reason reason = Reason::None;      // which field or check the box is about
};

// The common dialog's settings for one ShowSave or ShowOpen.
struct FileDialogRequest {
    std::string initDir;
    int flags = 0;
    std::string filter;  // "desc|pattern|desc|pattern"
    std::string title;   // empty: the dialog's default title
    bool cancelError = false;
};

class Dialogs {
  public:
    virtual ~Dialogs() = default;
    virtual MsgResult msgBox(const MsgBoxRequest& box) = 0;
    // The chosen file name, or nullopt when the operator cancels.
    virtual std::optional<std::string> showSave(const FileDialogRequest& req) = 0;
    virtual std::optional<std::string> showOpen(const FileDialogRequest& req) = 0;
};

// Dialog flags of the common dialog.
inline constexpr int cdlOFNOverwritePrompt = 0x2;
inline constexpr int cdlOFNHideReadOnly = 0x4;  // no read-only check box
inline constexpr int cdlOFNNoChangeDir = 0x8;
inline constexpr int cdlOFNPathMustExist = 0x800;
inline constexpr int cdlOFNFileMustExist = 0x1000;

}  // namespace tq

#pragma once
// Message boxes and file dialogs of the window on Qt Widgets.
#include <QString>
#include <QStringList>
#include <functional>

#include "app/Dialogs.h"
#include "link/AtomicFile.h"

class QWidget;

namespace tq {

class QtDialogs : public Dialogs {
  public:
    explicit QtDialogs(QWidget* parent = nullptr) : parent_(parent) {}

    // The window the boxes belong to (centred on it, modal to it).
    void setParent(QWidget* parent) { parent_ = parent; }
    // Runs before a box or dialog opens: brings the window up to date, so that the operator
    // sees what the handler has done so far.
    std::function<void()> beforeShow;

    MsgResult msgBox(const MsgBoxRequest& box) override;
    std::optional<std::string> showSave(const FileDialogRequest& req) override;
    std::optional<std::string> showOpen(const FileDialogRequest& req) override;

    // "desc|pattern|desc|pattern" as name filters of a QFileDialog: "desc (patterns)", a
    // pattern list "a;b" as "a b", and "*.*" as "*" (every file, also one without a dot).
    static QStringList nameFilters(const std::string& filter);

  private:
    std::optional<std::string> showFile(const FileDialogRequest& req, bool save);
    QWidget* parent_;
};

// Saves bytes to path (SaveFile); a save that fails is said in a critical box: text with the
// path for %1 and the reason for %2, under the title. Whether the file was saved.
bool SaveOrSay(Dialogs& dialogs, const std::string& path, std::string_view bytes,
               const QString& text, const QString& title);

}  // namespace tq

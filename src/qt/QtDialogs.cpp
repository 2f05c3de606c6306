/*
 * Shows message boxes and file dialogs as modal Qt widgets and turns their answers into the
 * results of the Dialogs interface. Every box or dialog lives for one call and blocks in exec(),
 * which runs a nested event loop, so other handlers can run before the call returns. beforeShow,
 * when set, runs first. Opening and saving share showFile(), for which nameFilters() converts the
 * filter string. SaveOrSay() works through whichever Dialogs it is given and opens a box only when
 * the save fails.
 */
#include "QtDialogs.h"

#include <QFileDialog>
#include <QMessageBox>

#include "app/Reasons.h"

namespace tq {

namespace {

QMessageBox::Icon toQt(MsgIcon icon) {
    switch (icon) {
        case MsgIcon::Information:
            return QMessageBox::Information;
        case MsgIcon::Exclamation:
            return QMessageBox::Warning;
        case MsgIcon::Critical:
            return QMessageBox::Critical;
        case MsgIcon::Question:
            return QMessageBox::Question;
        case MsgIcon::None:
            break;
    }
    return QMessageBox::NoIcon;
}

}  // namespace

MsgResult QtDialogs::msgBox(const MsgBoxRequest& box) {
    if (beforeShow) beforeShow();
    QMessageBox mb(parent_);
    mb.setWindowTitle(QString::fromStdString(box.title.value_or(kAppTitle)));
    // With plain text Qt does not guess the format: a path or reason that looks like markup is
    // shown as written.
    mb.setTextFormat(Qt::PlainText);
    mb.setText(QString::fromStdString(box.text));
    mb.setIcon(toQt(box.icon));
    if (box.buttons == MsgButtons::OkCancel) {
        mb.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
        // Esc and the window's close button answer as this button, so dismissing the box is a
        // Cancel here and an Ok in a box that has Ok alone.
        mb.setEscapeButton(QMessageBox::Cancel);
    } else {
        mb.setStandardButtons(QMessageBox::Ok);
        mb.setEscapeButton(QMessageBox::Ok);
    }
    mb.setDefaultButton(QMessageBox::Ok);
    const int answer = mb.exec();
    if (box.buttons == MsgButtons::OkCancel && answer != QMessageBox::Ok) return MsgResult::Cancel;
    return MsgResult::Ok;
}

QStringList QtDialogs::nameFilters(const std::string& filter) {
    const QStringList parts = QString::fromStdString(filter).split(QLatin1Char('|'));
    QStringList out;
    // Takes whole pairs: for "A|*.a|B" the loop ends after i = 0, since 2 + 1 is not below 3, and
    // "B" is dropped.
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        QString desc = parts[i].trimmed();
        const QString pattern = parts[i + 1].trimmed();
        QStringList patterns;
        for (const QString& p : pattern.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
            const QString t = p.trimmed();
            patterns << (t == QLatin1String("*.*") ? QStringLiteral("*") : t);
        }
        if (patterns.isEmpty()) patterns << QStringLiteral("*");
        // A description that already names its pattern in brackets keeps only one bracket.
        const QString named = QLatin1Char('(') + pattern + QLatin1Char(')');
        // Compared with the pattern as given, before "*.*" became "*": "All (*.*)|*.*" loses its
        // bracket here and comes out as "All (*)".
        if (desc.endsWith(named)) desc.chop(named.size());
        desc = desc.trimmed();
        out << desc + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) + QLatin1Char(')');
    }
    if (out.isEmpty()) out << QStringLiteral("* (*)");
    return out;
}

std::optional<std::string> QtDialogs::showFile(const FileDialogRequest& req, bool save) {
    if (beforeShow) beforeShow();
    QFileDialog dlg(parent_);
    dlg.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    if (!req.initDir.empty()) dlg.setDirectory(QString::fromStdString(req.initDir));
    if (!req.title.empty()) dlg.setWindowTitle(QString::fromStdString(req.title));
    dlg.setNameFilters(nameFilters(req.filter));
    if (save) {
        dlg.setFileMode(QFileDialog::AnyFile);
        // Qt's option is the opposite of the flag: without the flag an existing file is accepted
        // with no question.
        dlg.setOption(QFileDialog::DontConfirmOverwrite, !(req.flags & cdlOFNOverwritePrompt));
    } else {
        dlg.setFileMode((req.flags & cdlOFNFileMustExist) ? QFileDialog::ExistingFile
                                                          : QFileDialog::AnyFile);
    }
    if (dlg.exec() != QDialog::Accepted) return std::nullopt;
    const QStringList files = dlg.selectedFiles();
    if (files.isEmpty() || files.front().isEmpty()) return std::nullopt;
    return files.front().toStdString();
}

std::optional<std::string> QtDialogs::showSave(const FileDialogRequest& req) {
    return showFile(req, true);
}

std::optional<std::string> QtDialogs::showOpen(const FileDialogRequest& req) {
    return showFile(req, false);
}

bool SaveOrSay(Dialogs& dialogs, const std::string& path, std::string_view bytes,
               const QString& text, const QString& title) {
    const FileResult r = SaveFile(path, bytes);
    if (r) return true;
    MsgBoxRequest box;
    // The two-argument arg() fills both places in one pass, so a "%2" inside the path is not
    // replaced by the reason.
    box.text = text.arg(QString::fromStdString(path), QString::fromStdString(SaveFailureText(r)))
                   .toStdString();
    box.icon = MsgIcon::Critical;
    box.title = title.toStdString();
    dialogs.msgBox(box);
    return false;
}

}  // namespace tq

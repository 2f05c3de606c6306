/*
 * Mirrors the form's result text, port state, counters and progress in a text panel, a counter box
 * and a status bar. Data goes one way, from the form to the widgets. Nothing here subscribes to
 * the form, so follow() has to be called again after its state has changed; it compares each text
 * with the one last shown and touches only the widgets that differ. fresh_ overrides that
 * comparison after setVisible().
 */
#include "ExtendedView.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QStatusBar>
#include <QTextCursor>
#include <QVBoxLayout>

#include "FrameStyle.h"
#include "views/Progress.h"

namespace tq {

namespace {

// The pair must be replaced first; otherwise each "\r\n" would turn into two line ends.
QString toDisplay(const std::string& s) {
    QString t = QString::fromStdString(s);
    t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    t.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return t;
}

// "COM4 19200,N,8,1 已打开"
std::string PortText(const FrmMain& f) {
    // A CommRate of 0 is shown as 9600.
    const QString state =
        f.MSComm1.portOpen() ? tq::ExtendedView::tr("已打开") : tq::ExtendedView::tr("已关闭");
    return tq::ExtendedView::tr("串口 COM%1  %2,N,8,1  %3")
        .arg(f.MSComm1.commPort())
        .arg(f.CommRate == 0 ? 9600 : f.CommRate)
        .arg(state)
        .toStdString();
}

}  // namespace

// Members are initialised in the order the class declares them, so panel_, counters_ and status_
// must be declared before the widgets that take them as parent.
ExtendedView::ExtendedView(const FrmMain& frm, QWidget& parent)
    : QObject(&parent),
      frm_(frm),
      panel_(new QGroupBox(tr("命令结果"), &parent)),
      text_(new QPlainTextEdit(panel_)),
      counters_(new QGroupBox(tr("运行计数"), &parent)),
      errCounter_(new QLabel(counters_)),
      counter_(new QLabel(counters_)),
      status_(new QStatusBar(&parent)),
      port_(new QLabel(status_)),
      progress_(new QLabel(status_)) {
    panel_->setObjectName(QStringLiteral("extTextPanel"));
    text_->setObjectName(QStringLiteral("extTXTSN"));
    text_->setReadOnly(true);
    text_->setLineWrapMode(QPlainTextEdit::NoWrap);
    ShowWholeLines(*text_);
    QPalette pal = text_->palette();
    pal.setColor(QPalette::Base, QColor(224, 224, 224));  // as TXTSN
    text_->setPalette(pal);
    auto* box = new QVBoxLayout(panel_);
    box->setContentsMargins(6, 4, 6, 6);
    box->addWidget(text_);
    counters_->setObjectName(QStringLiteral("extCounters"));
    errCounter_->setObjectName(QStringLiteral("extErrCounter"));
    counter_->setObjectName(QStringLiteral("extCounter"));
    auto* rows = new QFormLayout(counters_);
    rows->setContentsMargins(6, 2, 6, 4);
    rows->setVerticalSpacing(2);
    rows->addRow(tr("误码率"), errCounter_);
    rows->addRow(tr("测试统计"), counter_);
    counters_->hide();
    status_->setObjectName(QStringLiteral("extStatusBar"));
    status_->setSizeGripEnabled(false);
    port_->setObjectName(QStringLiteral("extPort"));
    progress_->setObjectName(QStringLiteral("extProgress"));
    status_->addWidget(port_);
    status_->addWidget(progress_, 1);
    panel_->hide();
    status_->hide();
}

// The panel must be shown before follow(), which returns at once while it is hidden. fresh_ makes
// that call rewrite every widget, even where the text is unchanged.
void ExtendedView::setVisible(bool visible) {
    panel_->setVisible(visible);
    counters_->setVisible(visible);
    status_->setVisible(visible);
    fresh_ = true;
    if (visible) follow();
}

void ExtendedView::follow() {
    // isVisibleTo asks whether the panel would show once its parent does, so the widgets are also
    // filled before the window is on screen.
    if (!panel_->isVisibleTo(panel_->parentWidget())) return;
    const std::string& text = frm_.TXTSN.Text;
    if (fresh_ || text != shownText_) {
        // Appending needs the shown text to be an unchanged beginning of the new one, and not to
        // end in '\r'. That '\r' is already displayed as a line end: going from "A\r" to "A\r\nB"
        // by appending would give an empty line between A and B, so the whole text is set again.
        const bool appended = !fresh_ && text.size() > shownText_.size() &&
                              text.compare(0, shownText_.size(), shownText_) == 0 &&
                              (shownText_.empty() || shownText_.back() != '\r');
        if (appended) {
            // Inserting at the end keeps the text already there, where setPlainText would replace
            // it all and drop the reader's selection.
            QTextCursor cursor(text_->document());
            cursor.movePosition(QTextCursor::End);
            cursor.insertText(toDisplay(text.substr(shownText_.size())));
        } else {
            text_->setPlainText(toDisplay(text));
        }
        // The last line in sight as lines arrive.
        text_->verticalScrollBar()->setValue(text_->verticalScrollBar()->maximum());
        shownText_ = text;
    }
    const std::string port = PortText(frm_);
    if (fresh_ || port != shownPort_) {
        port_->setText(QString::fromStdString(port));
        shownPort_ = port;
    }
    if (fresh_ || frm_.lblErrCounter.Caption != shownErr_) {
        shownErr_ = frm_.lblErrCounter.Caption;
        errCounter_->setText(QString::fromStdString(shownErr_));
    }
    if (fresh_ || frm_.lblCounter.Caption != shownCount_) {
        shownCount_ = frm_.lblCounter.Caption;
        counter_->setText(QString::fromStdString(shownCount_));
    }
    const std::string progress = ProgressText(frm_);
    if (fresh_ || progress != shownProgress_) {
        progress_->setText(QString::fromStdString(progress));
        shownProgress_ = progress;
    }
    // Cleared only here, since each comparison above has to see it.
    fresh_ = false;
}

}  // namespace tq

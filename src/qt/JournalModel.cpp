/*
 * Presents the traffic journal as a filtered table that keeps only sequence numbers, in ascending
 * order, and looks each entry up when a view asks for it. follow() brings the rows up to date: it
 * drops those the journal no longer holds, then appends the finished entries that pass the filter.
 * shownEnd_ is the first sequence number not yet examined, and both follow() and setFilter() rely
 * on it, so that no entry is shown twice. Changes to the rows stand between the begin and end
 * calls that Qt's model rules require.
 */
#include "JournalModel.h"

#include <QBrush>
#include <QColor>
#include <QFont>
#include <QFontDatabase>
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <ctime>
#include <limits>

#include "app/FrmMain.h"
#include "link/CommPort.h"
#include "link/HexText.h"
#include "link/ModuleCommands.h"

namespace tq {

namespace {

// The table shows the first bytes of an entry (what its column has room for), then "…";
// the copy, the export and the tool tip have them all.
constexpr std::size_t kShownBytes = 32;

// An event leaves the first switch and is named by its code in the second; a code without a name
// of its own is shown as a number.
QString DirectionText(const JournalEntry& e) {
    switch (e.kind) {
        case TrafficKind::Sent:
            return e.written ? tq::JournalModel::tr("发送") : tq::JournalModel::tr("发送失败");
        case TrafficKind::Received:
            return tq::JournalModel::tr("接收");
        case TrafficKind::Echo:
            return tq::JournalModel::tr("回显");
        case TrafficKind::Dropped:
            return tq::JournalModel::tr("丢弃");
        case TrafficKind::Event:
            break;
    }
    switch (e.event) {
        case comEventBreak:
            return tq::JournalModel::tr("事件：中断");
        case comEventFrame:
            return tq::JournalModel::tr("事件：帧错误");
        case comEventOverrun:
            return tq::JournalModel::tr("事件：溢出");
        case comEventRxOver:
            return tq::JournalModel::tr("事件：接收缓冲区溢出");
        case comEventRxParity:
            return tq::JournalModel::tr("事件：校验错误");
        case comEventDeviceGone:
            return tq::JournalModel::tr("事件：设备断开");
        case comEventDeviceBack:
            return tq::JournalModel::tr("事件：设备重新连接");
        case comEventAlarmRaised:
            return tq::JournalModel::tr("事件：报警发生");
        case comEventAlarmAcknowledged:
            return tq::JournalModel::tr("事件：报警已确认");
        case comEventAlarmCleared:
            return tq::JournalModel::tr("事件：报警清除");
        default:
            return tq::JournalModel::tr("事件：%1").arg(e.event);
    }
}

// The label of the command table's row for the code.
QString CommandText(std::int16_t cmd) {
    // Zero stands for no command, and a code without a row in the command table is shown as its
    // number.
    if (cmd == 0) return tq::JournalModel::tr("无");
    if (const CommandRow* row = RowOfCode(cmd)) {
        return QString::fromUtf8(TextOf(row->label));
    }
    return QString::number(cmd);
}

// Each byte takes two digits and a blank, and the two spare places hold the ending, so 32 bytes
// reserve 98 characters.
QString HexText(const JournalEntry& e) {
    const std::size_t n = std::min(e.kept(), kShownBytes);
    QString s;
    s.reserve(static_cast<int>(3 * n + 2));
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint8_t b = e.byteAt(i);
        if (i) s += QLatin1Char(' ');
        s += QLatin1Char(HexChar(b >> 4u));
        s += QLatin1Char(HexChar(b));
    }
    // Compared with the full length and not with the kept bytes, so the ending also appears when
    // the journal stored less than the whole entry.
    if (n < e.length) s += tq::JournalModel::tr(" …");
    return s;
}

// Rounds down for a negative a as well, where C++ division rounds towards zero: -1 by 60000 gives
// -1, not 0. The divisor must be positive.
std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {
    return a >= 0 ? a / b : -((-a + b - 1) / b);
}

// Tries the pattern at each offset of the kept bytes; bytes beyond those cannot be found. An empty
// pattern matches at once.
bool Contains(const JournalEntry& e, const Bytes& pattern) {
    const std::size_t n = e.kept();
    if (pattern.size() > n) return false;
    for (std::size_t at = 0; at + pattern.size() <= n; ++at) {
        std::size_t i = 0;
        while (i < pattern.size() && e.byteAt(at + i) == pattern[i]) ++i;
        if (i == pattern.size()) return true;
    }
    return false;
}

}  // namespace

// Starting at the oldest sequence number leaves the entries already in the journal for follow() to
// pick up.
JournalModel::JournalModel(const Journal& journal, QObject* parent)
    : QAbstractTableModel(parent), journal_(journal), shownEnd_(journal.firstSeq()) {}

int JournalModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int JournalModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant JournalModel::headerData(int section, Qt::Orientation orientation, int role) const {
    // The names below are picked by column number, so their order must stay that of the column
    // enumeration.
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    // The time column shows local time (the export and the copy keep UTC).
    static const char* const kNames[] = {QT_TR_NOOP("时间（本地）"),
                                         QT_TR_NOOP("方向"),
                                         QT_TR_NOOP("命令"),
                                         QT_TR_NOOP("长度"),
                                         "CRC",
                                         QT_TR_NOOP("往返"),
                                         QT_TR_NOOP("数据")};
    if (section < 0 || section >= ColumnCount) return {};
    return tr(kNames[section]);
}

// The cached minute and its text are shared by all calls without a lock, so calls must not overlap
// on different threads.
QString JournalModel::TimeMinute(std::int64_t utcMs) {
    // Local time of the minute, worked out once per minute (the time zone's offset changes on a
    // minute's boundary if at all); QDateTime would read the zone anew every time.
    static std::int64_t minute = std::numeric_limits<std::int64_t>::min();
    static QString text;
    const std::int64_t m = FloorDiv(utcMs, 60'000);
    if (m != minute) {
        minute = m;
        const std::time_t t = static_cast<std::time_t>(m * 60);
        std::tm tm{};
        ::localtime_r(&t, &tm);
        char buf[48];
        std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:", tm.tm_year + 1900,
                      tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min);
        text = QString::fromLatin1(buf);
    }
    return text;
}

// The rest within the minute lies between 0 and 59999, also for times before 1970: 61234 gives
// "01.234" and -1 gives "59.999".
QString JournalModel::TimeSeconds(std::int64_t utcMs) {
    const std::int64_t ms = utcMs - FloorDiv(utcMs, 60'000) * 60'000;
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02d.%03d", static_cast<int>(ms / 1000),
                  static_cast<int>(ms % 1000));
    return QString::fromLatin1(buf);
}

QString JournalModel::text(const JournalEntry& e, int column) {
    switch (column) {
        case Time:
            return TimeMinute(e.utcMs) + TimeSeconds(e.utcMs);
        case Direction:
            return DirectionText(e);
        case Command:
            return CommandText(e.cmdState);
        case Length:
            return e.kind == TrafficKind::Event ? QString() : QString::number(e.length);
        case Crc:
            return e.crc == FrameCrc::Good  ? tr("正确")
                   : e.crc == FrameCrc::Bad ? tr("错误")
                                            : QString();
        case RoundTrip:
            // A negative time means that no round trip was measured; 12345 microseconds read
            // "12.345 ms".
            return e.rttUs < 0 ? QString()
                               : QStringLiteral("%1 ms").arg(static_cast<double>(e.rttUs) / 1000.0,
                                                             0, 'f', 3);
        case Data:
            return HexText(e);
        default:
            return {};
    }
}

QVariant JournalModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= static_cast<int>(rows_.size())) return {};
    // Answered before the journal lookup, since the font depends on the column alone.
    if (role == Qt::FontRole) {
        if (index.column() != Data) return {};
        static const QFont mono = [] {
            QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
            return f;
        }();
        return mono;
    }
    // Views ask for many other roles for each cell; leaving here spares them the lookup.
    if (role != Qt::DisplayRole && role != Qt::ForegroundRole && role != Qt::TextAlignmentRole &&
        role != Qt::ToolTipRole) {
        return {};
    }
    const auto e = journal_.find(rows_[static_cast<std::size_t>(index.row())]);
    // The journal may have let the entry go before follow() has removed its row; the cell is then
    // empty for that while.
    if (!e) return {};
    if (role == Qt::ToolTipRole) {
        // The pieces of a reply that came in several.
        if (e->partCount() < 2) return {};
        QString tip = tr("分 %1 段到达：").arg(e->partCount());
        for (std::size_t i = 0; i < e->partCount(); ++i) {
            const TrafficPart p = e->partAt(i);
            if (i) tip += tr("，");
            tip += tr("%1 字节 +%2 ms")
                       .arg(p.bytes)
                       .arg(static_cast<double>(p.offsetUs) / 1000.0, 0, 'f', 3);
        }
        return tip;
    }
    if (role == Qt::ForegroundRole) {
        const QColor c = colour(*e);
        return c.isValid() ? QVariant(QBrush(c)) : QVariant();
    }
    if (role == Qt::TextAlignmentRole) {
        return alignedRight(index.column()) ? QVariant(Qt::AlignRight | Qt::AlignVCenter)
                                            : QVariant(Qt::AlignLeft | Qt::AlignVCenter);
    }
    return text(*e, index.column());
}

// A bad CRC is tested before the direction, so a sent entry with a bad CRC is red, not blue. The
// invalid colour at the end makes data() return nothing, and the view keeps its own text colour.
QColor JournalModel::colour(const JournalEntry& e) {
    if (e.crc == FrameCrc::Bad || e.kind == TrafficKind::Event) return QColor(0xC0, 0, 0);
    if (e.kind == TrafficKind::Sent) return QColor(0, 0, 0x90);
    return {};
}

// All conditions set in the filter must hold together. An echo counts as received, while dropped
// bytes and events fall under Other.
bool JournalModel::accepts(const JournalEntry& e) const {
    switch (filter_.way) {
        case Way::All:
            break;
        case Way::Sent:
            if (e.kind != TrafficKind::Sent) return false;
            break;
        case Way::Received:
            if (e.kind != TrafficKind::Received && e.kind != TrafficKind::Echo) return false;
            break;
        case Way::Other:
            if (e.kind != TrafficKind::Dropped && e.kind != TrafficKind::Event) return false;
            break;
    }
    if (filter_.command && e.cmdState != *filter_.command) return false;
    if (filter_.badCrcOnly && e.crc != FrameCrc::Bad) return false;
    if (!filter_.pattern.empty() && !Contains(e, filter_.pattern)) return false;
    return true;
}

// Returns the number of rows appended; rows removed at the top are not reported.
int JournalModel::follow() {
    if (journal_.revision() == seenRevision_) return 0;
    seenRevision_ = journal_.revision();
    // Entries the ring has let go (or a clear) leave at the top.
    const std::uint64_t first = journal_.firstSeq();
    // The rows ascend, so counting stops at the first one still held: with first at 100, rows 95,
    // 98 and 103 give two to remove.
    std::size_t gone = 0;
    while (gone < rows_.size() && rows_[gone] < first) ++gone;
    if (gone == rows_.size() && gone > 0) {
        beginResetModel();
        rows_.clear();
        endResetModel();
    } else if (gone > 0) {
        beginRemoveRows({}, 0, static_cast<int>(gone) - 1);
        rows_.erase(rows_.begin(), rows_.begin() + static_cast<std::ptrdiff_t>(gone));
        endRemoveRows();
    }
    // Entries that were let go unseen are skipped. Without this the unsigned difference shownEnd_
    // - first below would wrap around.
    shownEnd_ = std::max(shownEnd_, first);
    // A pause holds back new rows only; the removal above still runs, so the table does not keep
    // rows whose entries are gone.
    if (paused_) return 0;
    // Final entries are appended, in one insertion.
    std::deque<std::uint64_t> added;
    for (; shownEnd_ < journal_.endSeq(); ++shownEnd_) {
        const JournalEntry e = journal_.at(static_cast<std::size_t>(shownEnd_ - first));
        // An open entry may still change. Stopping without passing it keeps the order and lets a
        // later call take it once it is closed.
        if (e.open) break;
        if (accepts(e)) added.push_back(shownEnd_);
    }
    if (added.empty()) return 0;
    const int at = static_cast<int>(rows_.size());
    // Qt expects the last row inclusive: three entries added to ten rows are rows 10 to 12. An
    // empty insertion has no such range, hence the return above.
    beginInsertRows({}, at, at + static_cast<int>(added.size()) - 1);
    rows_.insert(rows_.end(), added.begin(), added.end());
    endInsertRows();
    return static_cast<int>(added.size());
}

void JournalModel::setPaused(bool paused) {
    paused_ = paused;
    // Forgets the revision seen, so that the next follow() does not return early and, after a
    // pause, catches up on the entries still held.
    seenRevision_ = ~std::uint64_t{0};
}

void JournalModel::setFilter(const Filter& filter) {
    beginResetModel();
    filter_ = filter;
    rows_.clear();
    const std::uint64_t first = journal_.firstSeq();
    // Goes only as far as follow() has examined. Later entries, such as an open one or those held
    // back by a pause, are left for follow(), which would otherwise add them a second time.
    for (std::uint64_t seq = first; seq < shownEnd_ && seq < journal_.endSeq(); ++seq) {
        if (accepts(journal_.at(static_cast<std::size_t>(seq - first)))) rows_.push_back(seq);
    }
    endResetModel();
}

// Gives nothing for a row out of range, and also when the journal has dropped the entry since the
// last follow().
std::optional<JournalEntry> JournalModel::entryAt(int row) const {
    if (row < 0 || row >= static_cast<int>(rows_.size())) return std::nullopt;
    return journal_.find(rows_[static_cast<std::size_t>(row)]);
}

std::optional<Bytes> JournalModel::ParsePattern(const QString& text) {
    // Bytes separated by blanks ("1 3 A" is 01 03 0A), or runs of two digits each ("01030A").
    Bytes out;
    // Blank text yields an empty pattern rather than a failure, and accepts() then sets no
    // condition on the bytes.
    for (const QString& word : text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const QString w = word.trimmed();
        // A single digit is a byte of its own, but a longer word must split into pairs: "A" is
        // taken, "013" is refused.
        if (w.size() > 2 && w.size() % 2 != 0) return std::nullopt;
        for (const QChar c : w) {
            // toLatin1() gives zero for a character outside Latin-1, which is then refused as no
            // hex digit. The cast matters because isxdigit() is undefined for negative values.
            if (!std::isxdigit(static_cast<unsigned char>(c.toLatin1()))) return std::nullopt;
        }
        for (int i = 0; i < w.size(); i += 2) {
            bool ok = false;
            const uint v = w.mid(i, 2).toUInt(&ok, 16);
            if (!ok) return std::nullopt;
            out.push_back(static_cast<std::uint8_t>(v));
        }
    }
    return out;
}

}  // namespace tq

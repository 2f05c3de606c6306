#pragma once
// The rows of the journal window: a table model over the core's journal ring. A row is an
// entry (by its number); the model holds no copy of it, so that 100,000 rows cost their
// numbers only. The model follows the journal when told to (follow(), at most once per screen
// refresh): entries the ring has let go leave at the top, final entries are appended at the
// bottom (a reply that may still get pieces waits until it is whole), in one insertion each.
#include <QAbstractTableModel>
#include <QColor>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>

#include "journal/Journal.h"
#include "link/Bytes.h"

namespace tq {

class JournalModel : public QAbstractTableModel {
    Q_OBJECT
  public:
    enum Column { Time, Direction, Command, Length, Crc, RoundTrip, Data, ColumnCount };
    enum class Way { All, Sent, Received, Other };  // the directions the filter takes

    struct Filter {
        Way way = Way::All;
        std::optional<std::int16_t> command;  // nullopt: every command
        bool badCrcOnly = false;
        Bytes pattern;  // the entry's bytes hold these, in a row; empty: any
        bool active() const { return way != Way::All || command || badCrcOnly || !pattern.empty(); }
    };

    explicit JournalModel(const Journal& journal, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    // Brings the rows up to the journal; returns how many rows were appended.
    int follow();
    // Paused, the model appends nothing (entries the ring lets go still leave).
    void setPaused(bool paused);
    bool paused() const { return paused_; }
    void setFilter(const Filter& filter);
    const Filter& filter() const { return filter_; }
    bool accepts(const JournalEntry& e) const;

    std::optional<JournalEntry> entryAt(int row) const;
    // The texts of a row as the table shows them.
    static QString text(const JournalEntry& e, int column);
    // The time column in two parts: "2026-12-31 18:03:" and "58.123" (local time).
    static QString TimeMinute(std::int64_t utcMs);
    static QString TimeSeconds(std::int64_t utcMs);
    // The colour of a row's texts; invalid for the table's own.
    static QColor colour(const JournalEntry& e);
    static bool alignedRight(int column) { return column == Length || column == RoundTrip; }
    // The entry number of a row.
    std::uint64_t seqAt(int row) const { return rows_[static_cast<std::size_t>(row)]; }

    // "01 03 0A" (or "01030A"): the bytes of a hex pattern; nullopt when it is not one.
    static std::optional<Bytes> ParsePattern(const QString& text);

  private:
    const Journal& journal_;
    std::deque<std::uint64_t> rows_;  // entry numbers, oldest first
    std::uint64_t shownEnd_ = 0;      // entries before this one have been looked at
    std::uint64_t seenRevision_ = ~std::uint64_t{0};
    bool paused_ = false;
    Filter filter_;
};

}  // namespace tq

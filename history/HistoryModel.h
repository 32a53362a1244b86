// The event history's table: the records that match a filter, as many rows as there are,
// each page of rows read from the archive (on the history's thread) when a view first asks
// for it. Only the pages seen last are kept, so memory does not depend on the number of
// records; a row not read yet shows empty until its page arrives.
//
// Columns: EventFilter::Column. Sorting a column sorts in the database.
#pragma once

#include "history/EventQuery.h"
#include "history/HistoryLink.h"

#include <QAbstractTableModel>
#include <functional>
#include <list>
#include <map>
#include <set>

class HistoryModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    static constexpr int PageSize = 200;
    static constexpr int KeptPages = 40;

    HistoryModel(HistoryLink* link, QObject* parent = nullptr);

    // Reads anew: the count, then the page where the view starts (the last page when the
    // newest records are at the end, as in the main window's tables).
    void setFilter(const EventFilter& filter);
    const EventFilter& filter() const { return m_filter; }
    // Records may have been added (or removed): counts again and keeps what is shown in
    // place; rows added at the end appear there.
    void refresh();

    // The header texts of the columns, the label of a unit's id in the unit column, the
    // background of a row (none: the view's own).
    void setHeader(const QStringList& header) { m_header = header; }
    void setUnitLabel(std::function<QString(qint64)> label) { m_unitLabel = std::move(label); }
    void setLogNames(const QString& trips, const QString& faults);
    // The background of a row: a QColor in a QVariant, or none for the view's own.
    void setBackground(std::function<QVariant(const EventRow&)> background)
    {
        m_background = std::move(background);
    }

    qint64 total() const { return m_total; }
    qint64 trips() const { return m_trips; }
    qint64 faults() const { return m_faults; }
    bool isCounted() const { return m_counted; }
    // The row when its page is there.
    const EventRow* rowAt(int row) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    void sort(int column, Qt::SortOrder order) override;

Q_SIGNALS:
    // The records are counted (total, trips, faults) and the first page is there.
    void counted();
    // The archive could not be read: why (what is shown stays).
    void failed(const QString& error);
    // The rows of a page arrived.
    void pageArrived(int firstRow, int lastRow);

private:
    struct Counted {
        int generation = 0;
        bool ok = false;
        QString error;
        qint64 total = 0, trips = 0, faults = 0;
        std::vector<std::pair<qint64, std::vector<EventRow>>> pages; // number, rows
    };
    struct Page {
        int generation = 0;
        bool ok = false;
        QString error;
        qint64 page = 0;
        qint64 total = 0; // the count the page was read with
        bool skipped = false;
        std::vector<EventRow> rows;
    };
    void count(bool keep);
    void take(Counted result, bool keep);
    void fetch(qint64 page) const;
    void arrived(Page result);
    bool atEnd() const; // the view starts at the last rows

    HistoryLink* m_link;
    Generation m_asks;
    EventFilter m_filter;
    int m_generation = 0;
    qint64 m_total = 0, m_trips = 0, m_faults = 0;
    bool m_counted = false;
    bool m_active = false; // a filter was set
    QStringList m_header;
    QString m_tripName, m_faultName;
    std::function<QString(qint64)> m_unitLabel;
    std::function<QVariant(const EventRow&)> m_background;
    // The pages kept, most recently used first.
    mutable std::list<std::pair<qint64, std::vector<EventRow>>> m_pages;
    mutable std::set<qint64> m_asked; // pages asked for and not there yet
    // Pages asked for so far: a page asked for long before others (scrolled past) is not
    // read when its turn comes; the view asks again if it still shows it.
    mutable Generation m_pageAsks;
    static constexpr int SkippedAfter = 8; // newer asks
};

/*
 * Shows the records that match a filter as table rows, read page by page through HistoryLink.
 * setFilter resets the table and starts count, whose thread-side work counts the records and reads
 * the starting pages; take installs that result. data asks rowAt, which serves pages kept in
 * most-recently-used order or calls fetch for a missing one; arrived stores the fetched page and
 * announces it with dataChanged. Every count takes a new generation from m_asks, and any answer
 * from an older generation is dropped, so only the latest filter's results land.
 */
#include "history/HistoryModel.h"

HistoryModel::HistoryModel(HistoryLink* link, QObject* parent)
    : QAbstractTableModel(parent), m_link(link)
{
}

void HistoryModel::setLogNames(const QString& trips, const QString& faults)
{
    m_tripName = trips;
    m_faultName = faults;
}

bool HistoryModel::atEnd() const
{
    // Ascending by date or time puts the newest records last, so the view starts at the end.
    return !m_filter.descending && (m_filter.sortColumn == EventFilter::DateColumn ||
                                    m_filter.sortColumn == EventFilter::TimeColumn);
}

void HistoryModel::setFilter(const EventFilter& filter)
{
    // The state is cleared between begin and end of the reset, so views see an empty table until
    // the count arrives.
    beginResetModel();
    m_active = true;
    m_filter = filter;
    m_total = m_trips = m_faults = 0;
    m_counted = false;
    m_pages.clear();
    m_asked.clear();
    endResetModel();
    count(false);
}

void HistoryModel::refresh()
{
    count(true);
}

void HistoryModel::count(bool keep)
{
    // The thread-side work gets both the number and the shared counter, so it can see that a newer
    // ask came while it waited in the queue.
    m_generation = m_asks.next();
    const int generation = m_generation;
    const auto current = m_asks.latest();
    const EventFilter filter = m_filter;
    const bool end = atEnd();
    m_link->ask<Counted>(
        [generation, current, filter, end](HistoryLink::Context& c) {
            Counted r;
            r.generation = generation;
            if (*current != generation)
                return r; // asked again since: nothing to do
            if (!c.ready()) {
                r.error = c.error;
                return r;
            }
            if (!c.query->countByLog(filter, &r.trips, &r.faults)) {
                r.error = c.query->error();
                c.failed();
                return r;
            }
            r.total = r.trips + r.faults;
            // The page the view starts on; at the end, also the one before a last page that
            // is not full, so that a screen of rows is there at once.
            qint64 page = end ? std::max<qint64>(0, (r.total - 1) / PageSize) : 0;
            const qint64 pages = end && page > 0 && r.total - page * PageSize < PageSize ? 2 : 1;
            for (qint64 i = 0; i < pages; ++i, --page) {
                r.pages.emplace_back(page,
                                     c.query->rows(filter, page * PageSize, PageSize, r.total));
                // rows returns only the rows, so failure is read from the query's error text.
                if (!c.query->error().isEmpty()) {
                    r.error = c.query->error();
                    c.failed();
                    return r;
                }
            }
            r.ok = true;
            return r;
        },
        this, [this, keep](Counted r) { take(std::move(r), keep); });
}

void HistoryModel::take(Counted r, bool keep)
{
    // A count from an older ask is dropped, because a newer one will arrive.
    if (r.generation != m_generation)
        return;
    if (!r.ok) {
        if (!r.error.isEmpty())
            Q_EMIT failed(r.error);
        return;
    }
    const qint64 before = m_total;
    // Rows stay in place only for a refresh whose total did not shrink; a smaller total or a new
    // filter resets the table.
    if (keep && r.total >= before) {
        // Rows added: the pages read so far may have moved (another order than by time), so
        // they are read again as the view asks for them; the rows stay in place meanwhile.
        if (r.total > before) {
            // New rows are appended: with before 450 and a total of 460, rows 450..459 are
            // inserted.
            beginInsertRows({}, int(before), int(r.total - 1));
            m_total = r.total;
            endInsertRows();
        }
        m_trips = r.trips;
        m_faults = r.faults;
        m_pages.clear();
        m_asked.clear();
        for (auto& page : r.pages)
            m_pages.emplace_back(page.first, std::move(page.second));
        // Every row is marked changed, so views ask again for the rows they show, which are then
        // read from the new pages.
        if (m_total > 0)
            Q_EMIT dataChanged(index(0, 0), index(int(m_total - 1), EventFilter::ColumnCount - 1));
    } else {
        beginResetModel();
        m_total = r.total;
        m_trips = r.trips;
        m_faults = r.faults;
        m_pages.clear();
        m_asked.clear();
        for (auto& page : r.pages)
            m_pages.emplace_back(page.first, std::move(page.second));
        endResetModel();
    }
    m_counted = true;
    Q_EMIT counted();
}

const EventRow* HistoryModel::rowAt(int row) const
{
    if (row < 0 || row >= m_total)
        return nullptr;
    // Row 450 lies on page 2 at index 50.
    const qint64 page = row / PageSize;
    for (auto it = m_pages.begin(); it != m_pages.end(); ++it) {
        if (it->first != page)
            continue;
        // splice moves the page to the front without copying rows; arrived trims the pages from
        // the back.
        if (it != m_pages.begin())
            m_pages.splice(m_pages.begin(), m_pages, it); // most recently used first
        const auto& rows = m_pages.front().second;
        const size_t i = size_t(row % PageSize);
        // A page shorter than PageSize, such as the last one, has no row for larger indexes.
        return i < rows.size() ? &rows[i] : nullptr;
    }
    // On a miss the row shows empty until the page arrives and dataChanged makes the view ask
    // again.
    fetch(page);
    return nullptr;
}

void HistoryModel::fetch(qint64 page) const
{
    // A page already asked for and not yet arrived is not asked for twice.
    if (!m_asked.insert(page).second)
        return;
    const int generation = m_generation;
    const auto current = m_asks.latest();
    const EventFilter filter = m_filter;
    const qint64 total = m_total;
    const int ask = m_pageAsks.next();
    const auto asks = m_pageAsks.latest();
    // fetch is const because it is reached from data; the receiver must be a non-const QObject.
    auto* self = const_cast<HistoryModel*>(this);
    m_link->ask<Page>(
        [generation, current, filter, total, page, ask, asks](HistoryLink::Context& c) {
            Page r;
            r.generation = generation;
            r.page = page;
            r.total = total;
            if (*current != generation)
                return r;
            // A page with more than SkippedAfter newer asks is not read. Ask 3 with latest 12
            // gives 9 > 8, so it is skipped.
            if (*asks - ask > SkippedAfter) {
                r.skipped = true;
                return r;
            }
            if (!c.ready()) {
                r.error = c.error;
                return r;
            }
            r.rows = c.query->rows(filter, page * PageSize, PageSize, total);
            if (!c.query->error().isEmpty()) {
                r.error = c.query->error();
                c.failed();
                return r;
            }
            r.ok = true;
            return r;
        },
        self, [self](Page r) { self->arrived(std::move(r)); });
}

void HistoryModel::arrived(Page r)
{
    // A page read with another count than the table's (records were added while it was
    // asked for) may hold other rows: far down, rows are read from the end. The view asks
    // again for what it shows (the count's arrival marked every row changed).
    if (r.generation != m_generation || r.total != m_total)
        return;
    // Erasing the page from m_asked lets a later rowAt ask for it again, including after a skip or
    // a failure.
    m_asked.erase(r.page);
    if (r.skipped) { // asked again when in sight
        const int first = int(r.page * PageSize);
        const int last = int(std::min<qint64>(m_total, (r.page + 1) * PageSize)) - 1;
        if (last >= first)
            Q_EMIT dataChanged(index(first, 0), index(last, EventFilter::ColumnCount - 1));
        return;
    }
    if (!r.ok) {
        if (!r.error.isEmpty())
            Q_EMIT failed(r.error);
        return;
    }
    // Any older copy of the page is removed first, so each page number is kept once. The back
    // holds the least recently used pages, cut down to KeptPages, which is 40 pages or 8000 rows.
    m_pages.remove_if([&r](const auto& kept) { return kept.first == r.page; });
    m_pages.emplace_front(r.page, std::move(r.rows));
    while (int(m_pages.size()) > KeptPages)
        m_pages.pop_back();
    const int first = int(r.page * PageSize);
    const int last = int(std::min<qint64>(m_total, (r.page + 1) * PageSize)) - 1;
    if (last >= first) {
        Q_EMIT dataChanged(index(first, 0), index(last, EventFilter::ColumnCount - 1));
        Q_EMIT pageArrived(first, last);
    }
}

int HistoryModel::rowCount(const QModelIndex& parent) const
{
    // Qt counts rows in int, so a larger total is capped at INT_MAX.
    return parent.isValid() ? 0 : int(std::min<qint64>(m_total, INT_MAX));
}

int HistoryModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : EventFilter::ColumnCount;
}

QVariant HistoryModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::BackgroundRole &&
                             role != Qt::ToolTipRole && role != Qt::TextAlignmentRole))
        return {};
    // Alignment depends only on the column, so it needs no row to be read.
    if (role == Qt::TextAlignmentRole)
        return index.column() == EventFilter::TextColumn
                   ? QVariant(Qt::AlignLeft | Qt::AlignVCenter)
                   : QVariant(Qt::AlignCenter);
    const EventRow* r = rowAt(index.row());
    if (!r)
        return {};
    if (role == Qt::BackgroundRole) {
        return m_background ? m_background(*r) : QVariant();
    }
    if (role == Qt::ToolTipRole)
        return index.column() == EventFilter::TextColumn ? QVariant(r->text) : QVariant();
    switch (index.column()) {
    case EventFilter::UnitColumn:
        return m_unitLabel ? m_unitLabel(r->unit) : QString::number(r->unit);
    case EventFilter::LogColumn:
        return r->log == UnitMap::TripLog ? m_tripName : m_faultName;
    case EventFilter::DateColumn:
        return r->date();
    case EventFilter::TimeColumn:
        return r->time();
    case EventFilter::TextColumn:
        return r->text;
    case EventFilter::BlockColumn:
        // A negative block or signal shows as an empty cell.
        return r->block >= 0 ? QVariant(r->block) : QVariant();
    case EventFilter::SignalColumn:
        return r->signal >= 0 ? QVariant(r->signal) : QVariant();
    case EventFilter::KindColumn:
        return r->kind;
    default:
        return {};
    }
}

QVariant HistoryModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 &&
        section < m_header.size())
        return m_header[section];
    if (orientation == Qt::Vertical && role == Qt::DisplayRole)
        return section + 1;
    return QAbstractTableModel::headerData(section, orientation, role);
}

void HistoryModel::sort(int column, Qt::SortOrder order)
{
    EventFilter f = m_filter;
    f.sortColumn = column;
    f.descending = order == Qt::DescendingOrder;
    // The same order asks for nothing, so the table is not read again.
    if (f == m_filter)
        return;
    // Before any filter is set, the order is only stored and used by the first setFilter.
    if (!m_active) { // nothing shown yet: the order for the first filter
        m_filter = f;
        return;
    }
    setFilter(f);
}

/*
 * Draws the event history report onto a paged device: a first page with title, header lines and
 * chart, then one table row per record taken from a row source, with a new page started whenever
 * one fills. Pages works out the fonts, metrics, column layout and rows per page from the device's
 * size in its constructor. first() must run once before any row(), and noRecords() is called only
 * when reading succeeded and no row came. paint() drives this and reports read or drawing failures
 * in the report's language. writePdf() sets up a PDF writer over a save file, commits the file
 * through SaveFile only when paint succeeds, and discards it otherwise.
 */
#include "history/EventReport.h"

#include "files/SaveFile.h"
#include "history/EventPictures.h"

#include <QFontMetricsF>
#include <QHash>
#include <QPageLayout>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QPdfWriter>
#include <QSaveFile>

#include <algorithm>
#include <optional>
#include <vector>

namespace
{

// Every string the report shows, in one language; the statics in textsFor fill it by aggregate
// initialization in declaration order, so their initializers must follow these fields exactly.
struct Texts {
    QString title, allUnits, unitLabel, unitWithBlock, unitAlone, rangeLabel, filtersLabel,
        recordsLabel, records, madeLabel, madeBy, page, noRecords, notDecoded, trip, fault, run,
        stop;
    // The table's columns, in EventFilter::Column order.
    QString columns[EventFilter::ColumnCount];
    QString readFailed, paintFailed;
};

// 0 gives the Russian texts and any other value the English; both are function-local statics built
// once, so the returned reference stays valid for as long as Pages keeps it in m_t.
const Texts& textsFor(int language)
{
    // The placeholders are filled with QString::arg: unitWithBlock takes name, id and block;
    // unitAlone takes name and id; records takes total, trips and faults; madeBy takes time and
    // user; page takes page and page count.
    static const Texts ru{
        QStringLiteral("Журнал событий ЛВУ"),
        QStringLiteral("Все ЛВУ"),
        QStringLiteral("ЛВУ"),
        QStringLiteral("%1 (№ %2, первый блок: %3)"),
        QStringLiteral("%1 (№ %2)"),
        QStringLiteral("Период"),
        QStringLiteral("Фильтры"),
        QStringLiteral("Записей"),
        QStringLiteral("%1 (срабатываний: %2, неисправностей: %3)"),
        QStringLiteral("Составлен"),
        QStringLiteral("%1, %2"),
        QStringLiteral("Страница %1 из %2"),
        QStringLiteral("Нет записей"),
        QStringLiteral("(запись не расшифрована)"),
        QStringLiteral("Срабатывание"),
        QStringLiteral("Неисправность"),
        QStringLiteral("ПУСК"),
        QStringLiteral("СТОП"),
        {QStringLiteral("ЛВУ"), QStringLiteral("Журнал"), QStringLiteral("Дата"),
         QStringLiteral("Время"), QStringLiteral("Событие"), QStringLiteral("Блок"),
         QStringLiteral("Сигнал"), QStringLiteral("Тип")},
        QStringLiteral("Не удалось прочитать записи"),
        QStringLiteral("Не удалось нарисовать отчёт"),
    };
    static const Texts en{
        QStringLiteral("CPU event history"),
        QStringLiteral("All CPUs"),
        QStringLiteral("CPU"),
        QStringLiteral("%1 (no. %2, first block: %3)"),
        QStringLiteral("%1 (no. %2)"),
        QStringLiteral("Range"),
        QStringLiteral("Filters"),
        QStringLiteral("Records"),
        QStringLiteral("%1 (trips: %2, faults: %3)"),
        QStringLiteral("Made"),
        QStringLiteral("%1 by %2"),
        QStringLiteral("Page %1 of %2"),
        QStringLiteral("No records"),
        QStringLiteral("(record not decoded)"),
        QStringLiteral("Trip"),
        QStringLiteral("Fault"),
        QStringLiteral("RUN"),
        QStringLiteral("STOP"),
        {QStringLiteral("CPU"), QStringLiteral("Log"), QStringLiteral("Date"),
         QStringLiteral("Time"), QStringLiteral("Event"), QStringLiteral("Block"),
         QStringLiteral("Signal"), QStringLiteral("Kind")},
        QStringLiteral("The records could not be read"),
        QStringLiteral("The report could not be drawn"),
    };
    return language == 0 ? ru : en;
}

// A sans-serif font that carries Cyrillic letters, at a size in points of the device.
QFont reportFont(qreal points, bool bold = false, bool italic = false)
{
    // The families are tried in order and the style hint is the last resort, so a machine without
    // Arial still gets a sans-serif face; the size is in points, which the painter scales by the
    // device's resolution.
    QFont f;
    f.setFamilies({QStringLiteral("Arial"), QStringLiteral("Liberation Sans"),
                   QStringLiteral("DejaVu Sans"), QStringLiteral("Noto Sans"),
                   QStringLiteral("Helvetica")});
    f.setStyleHint(QFont::SansSerif);
    f.setPointSizeF(points);
    f.setBold(bold);
    f.setItalic(italic);
    return f;
}

// Control characters (a line break in a unit's name, say) as blanks: every text is one line.
QString oneLine(const QString& text)
{
    // Code points below 0x20 and DEL count as control; the text is returned untouched when it has
    // none, so the usual case makes no copy. Example: "A\nB" becomes "A B".
    const auto control = [](QChar c) { return c.unicode() < 0x20 || c.unicode() == 0x7f; };
    if (std::none_of(text.begin(), text.end(), control))
        return text;
    QString out = text;
    std::replace_if(out.begin(), out.end(), control, QChar(u' '));
    return out;
}

// The pages as they are drawn: the first page's header and chart, the table's rows one at a
// time, a new page (with the table's header row and the page's number) when one is full.
class Pages
{
public:
    // m_pt is device units per point: at 300 dpi it is 300 / 72 ≈ 4.17, so pt(12) ≈ 50 units. The
    // metric members are built from the font members, which works because the fonts are declared
    // before them.
    Pages(QPainter& painter, const QPaintDevice& device, const ReportHeader& header, bool showUnit,
          bool showLog, int language)
        : m_p(painter), m_t(textsFor(language)), m_header(header), m_language(language),
          m_pt(device.logicalDpiY() / 72.0), m_width(device.width()), m_height(device.height()),
          m_titleFont(reportFont(15, true)), m_bodyFont(reportFont(9)), m_tableFont(reportFont(8)),
          m_boldFont(reportFont(8, true)), m_italicFont(reportFont(8, false, true)),
          m_footFont(reportFont(7.5)), m_title(m_titleFont, &device), m_body(m_bodyFont, &device),
          m_table(m_tableFont, &device), m_bold(m_boldFont, &device),
          m_italic(m_italicFont, &device), m_foot(m_footFont, &device)
    {
        // The row heights are multiples of the table font's height, and the footer reserves its
        // own font's height plus 12 points above the page's bottom.
        m_rowHeight = m_table.height() * 1.45;
        m_headRowHeight = m_table.height() * 1.8;
        m_footHeight = m_foot.height() + pt(12);
        m_pad = pt(4);
        setHeaderLines();
        setColumns(showUnit, showLog);
        // The chart takes a quarter of the page's height.
        m_chartHeight = m_height / 4;
        // The first page: title, rule, header lines, chart, then the table.
        m_firstTableTop = m_title.height() + pt(6) + pt(8) + m_lines.size() * lineHeight() +
                          pt(10) + m_chartHeight + pt(12);
        // The first page may have room for no rows, in which case the table starts on page 2;
        // later pages get at least one row so the page count below never divides by zero.
        const qreal bottom = m_height - m_footHeight;
        m_rowsFirst =
            std::max<qint64>(0, qint64((bottom - m_firstTableTop - m_headRowHeight) / m_rowHeight));
        m_rowsOther = std::max<qint64>(1, qint64((bottom - m_headRowHeight) / m_rowHeight));
        const qint64 total = std::max<qint64>(0, header.trips + header.faults);
        // Example: 100 records, 20 rows on the first page and 50 on the others give 1 + (80 + 49)
        // / 50 = 3 pages.
        m_pages =
            total <= m_rowsFirst ? 1 : 1 + (total - m_rowsFirst + m_rowsOther - 1) / m_rowsOther;
    }

    // The footer is drawn first, so page 1 carries its number using the page count estimated from
    // the header's counts.
    void first(const EventHistogram& histogram)
    {
        m_page = 1;
        footer();
        qreal y = 0;
        m_p.setFont(m_titleFont);
        m_p.setPen(Qt::black);
        m_p.drawText(QPointF(0, y + m_title.ascent()), m_t.title);
        y += m_title.height() + pt(6);
        m_p.setPen(QPen(Qt::black, pt(0.8)));
        m_p.drawLine(QPointF(0, y), QPointF(m_width, y));
        y += pt(8);

        m_p.setFont(m_bodyFont);
        qreal labelWidth = 0;
        // The label column is as wide as the widest label, and every value starts 12 points past
        // it.
        for (const auto& [label, value] : m_lines)
            labelWidth = std::max(labelWidth, m_body.horizontalAdvance(label));
        const qreal valueX = labelWidth + pt(12);
        for (const auto& [label, value] : m_lines) {
            // The baseline centres the body font vertically within each header line.
            const qreal base = y + (lineHeight() - m_body.height()) / 2 + m_body.ascent();
            // Filter lines after the first have an empty label and show only their value.
            if (!label.isEmpty()) {
                m_p.setPen(QColor(0x50, 0x50, 0x50));
                m_p.drawText(QPointF(0, base), label);
            }
            m_p.setPen(Qt::black);
            m_p.drawText(QPointF(valueX, base),
                         m_body.elidedText(value, Qt::ElideRight, m_width - valueX));
            y += lineHeight();
        }
        y += pt(10);

        // The save and restore keep whatever pen, brush or font the chart leaves set from reaching
        // the table.
        m_p.save();
        m_p.setFont(m_bodyFont);
        EventPictures::paintChart(m_p, QRectF(0, y, m_width, m_chartHeight), histogram, m_language);
        m_p.restore();

        m_y = m_firstTableTop;
        m_left = m_rowsFirst;
        // With no room on the first page and more than one page expected, m_left stays 0, so the
        // first row() starts page 2 and draws the table's header there.
        if (m_rowsFirst > 0 || m_pages == 1) // else the table starts on the next page
            tableHeader();
    }

    // False when a new page could not be started.
    bool row(const EventRow& r, QPagedPaintDevice& device)
    {
        // m_left counts the rows that still fit on this page; at zero a new page is started with
        // its footer and a repeated table header, and a failed newPage stops the report.
        if (m_left <= 0) {
            if (!device.newPage())
                return false;
            ++m_page;
            footer();
            m_y = 0;
            m_left = m_rowsOther;
            tableHeader();
        }
        const qreal top = m_y;
        const bool trip = r.log == UnitMap::TripLog;
        // RUN and STOP apply to trips only; a fault's kind is ignored whatever it holds.
        const bool run = trip && r.run(), stop = trip && r.kind == QLatin1String("STOP");
        // STOP rows are shaded grey, inset by 0.2 points so the separator line above stays
        // visible.
        if (stop) {
            m_p.fillRect(QRectF(0, top + pt(0.2), m_width, m_rowHeight - pt(0.2)),
                         QColor(0xea, 0xea, 0xea));
        }
        const qreal base = top + (m_rowHeight - m_table.height()) / 2 + m_table.ascent();
        m_p.setPen(Qt::black);
        m_p.setFont(m_tableFont);
        for (const Column& c : m_columns) {
            switch (c.id) {
            case EventFilter::UnitColumn:
                cell(c, base, QString::number(r.unit), m_table);
                break;
            case EventFilter::LogColumn:
                cell(c, base, trip ? m_t.trip : m_t.fault, m_table);
                break;
            case EventFilter::DateColumn:
                cell(c, base, r.date(), m_table);
                break;
            case EventFilter::TimeColumn:
                cell(c, base, r.time(), m_table);
                break;
            case EventFilter::TextColumn:
                // An undecoded record (empty text) shows the placeholder in grey italic; the font
                // and pen are put back afterwards so the following cells are drawn in regular
                // black.
                if (r.text.isEmpty()) {
                    m_p.setFont(m_italicFont);
                    m_p.setPen(QColor(0x50, 0x50, 0x50));
                    cell(c, base, m_t.notDecoded, m_italic);
                    m_p.setFont(m_tableFont);
                    m_p.setPen(Qt::black);
                } else {
                    cell(c, base, oneLine(r.text), m_table);
                }
                break;
            case EventFilter::BlockColumn:
                // -1 means none and leaves the cell blank.
                if (r.block >= 0)
                    cell(c, base, QString::number(r.block), m_table);
                break;
            case EventFilter::SignalColumn:
                if (r.signal >= 0)
                    cell(c, base, QString::number(r.signal), m_table);
                break;
            case EventFilter::KindColumn:
                // RUN is drawn bold with the bold metrics so its measuring matches its drawing;
                // STOP is regular; faults leave the cell empty.
                if (run) {
                    m_p.setFont(m_boldFont);
                    cell(c, base, m_t.run, m_bold);
                    m_p.setFont(m_tableFont);
                } else if (stop) {
                    cell(c, base, m_t.stop, m_table);
                }
                break;
            }
        }
        // Every row gets a thin separator below it; m_rows counts the rows drawn across all pages
        // for paint's empty-report check.
        m_y += m_rowHeight;
        m_p.setPen(QPen(QColor(0xb0, 0xb0, 0xb0), pt(0.3)));
        m_p.drawLine(QPointF(0, m_y), QPointF(m_width, m_y));
        --m_left;
        ++m_rows;
        return true;
    }

    // The table's only row when there are none.
    void noRecords()
    {
        m_p.setFont(m_italicFont);
        m_p.setPen(Qt::black);
        // The message sits below the table's header at m_y, centred in a band one and a half rows
        // tall.
        m_p.drawText(QRectF(0, m_y, m_width, m_rowHeight * 1.5), Qt::AlignCenter, m_t.noRecords);
    }

    qint64 rows() const { return m_rows; }
    const Texts& texts() const { return m_t; }

private:
    struct Column {
        int id;
        qreal x, width;
        Qt::Alignment align;
    };

    qreal pt(qreal points) const { return points * m_pt; }
    qreal lineHeight() const { return m_body.height() * 1.35; }

    // -1 stands for every unit. The first block is shown only when it is not empty and differs
    // from the name, since the name may already be that block's name. Example: name "Pump", id 3,
    // block "B1" gives "Pump (no. 3, first block: B1)".
    QString unitText() const
    {
        if (m_header.unitId < 0)
            return m_t.allUnits;
        const QString name = oneLine(m_header.unitName);
        const QString block = oneLine(m_header.firstBlock);
        if (block.isEmpty() || block == name)
            return m_t.unitAlone.arg(name, QString::number(m_header.unitId));
        return m_t.unitWithBlock.arg(name, QString::number(m_header.unitId), block);
    }

    // The header lines run: unit, the range when given, each filter on its own line with the label
    // only on the first, the counts, then when and by whom when either is known.
    void setHeaderLines()
    {
        m_lines.emplace_back(m_t.unitLabel, unitText());
        if (!m_header.range.isEmpty())
            m_lines.emplace_back(m_t.rangeLabel, oneLine(m_header.range));
        for (int i = 0; i < m_header.filters.size(); ++i)
            m_lines.emplace_back(i == 0 ? m_t.filtersLabel : QString(),
                                 oneLine(m_header.filters[i]));
        m_lines.emplace_back(m_t.recordsLabel,
                             m_t.records.arg(QString::number(m_header.trips + m_header.faults),
                                             QString::number(m_header.trips),
                                             QString::number(m_header.faults)));
        // An invalid time gives no text; with both time and user known they are joined as "time by
        // user" in English and "time, user" in Russian.
        const QString when = m_header.made.isValid()
                                 ? m_header.made.toString(QStringLiteral("dd.MM.yyyy hh:mm:ss"))
                                 : QString();
        const QString who = oneLine(m_header.madeBy);
        if (!when.isEmpty() || !who.isEmpty())
            m_lines.emplace_back(m_t.madeLabel, when.isEmpty()  ? who
                                                : who.isEmpty() ? when
                                                                : m_t.madeBy.arg(when, who));
    }

    // Every column as wide as its title or its widest value; the event's text takes the rest.
    void setColumns(bool showUnit, bool showLog)
    {
        // Widths are measured with the bold metrics so the column titles fit, plus padding on both
        // sides; longer values than the samples are elided later by cell().
        const auto width = [this](int id, std::initializer_list<QString> samples) {
            qreal w = m_bold.horizontalAdvance(m_t.columns[id]);
            for (const QString& s : samples)
                w = std::max(w, m_bold.horizontalAdvance(s));
            return w + 2 * m_pad;
        };
        qreal fixed = 0;
        // The unit and log columns are left out when not shown; the text column has no case below,
        // so it adds nothing to fixed and gets its width afterwards.
        for (int id = 0; id < EventFilter::ColumnCount; ++id) {
            if ((id == EventFilter::UnitColumn && !showUnit) ||
                (id == EventFilter::LogColumn && !showLog))
                continue;
            qreal w = 0;
            switch (id) {
            case EventFilter::UnitColumn:
                w = width(id, {QStringLiteral("00000")});
                break;
            case EventFilter::LogColumn:
                w = width(id, {m_t.trip, m_t.fault});
                break;
            case EventFilter::DateColumn:
                w = width(id, {QStringLiteral("00.00.0000")});
                break;
            case EventFilter::TimeColumn:
                w = width(id, {QStringLiteral("00:00:00")});
                break;
            case EventFilter::BlockColumn:
            case EventFilter::SignalColumn:
                w = width(id, {QStringLiteral("0000")});
                break;
            case EventFilter::KindColumn:
                w = width(id, {m_t.run, m_t.stop});
                break;
            }
            const bool left = id == EventFilter::LogColumn || id == EventFilter::TextColumn;
            m_columns.push_back({id, 0, w, left ? Qt::AlignLeft : Qt::AlignHCenter});
            fixed += w;
        }
        qreal x = 0;
        for (Column& c : m_columns) {
            if (c.id == EventFilter::TextColumn)
                c.width = std::max(m_width - fixed, pt(40));
            c.x = x;
            x += c.width;
        }
    }

    // Text that does not fit within the padding is elided with an ellipsis; centred columns centre
    // the measured width, the others start one pad from the left. The event's text is measured
    // directly, while the short recurring texts go through the width cache.
    void cell(const Column& c, qreal base, const QString& text, const QFontMetricsF& fm)
    {
        const qreal room = c.width - 2 * m_pad;
        qreal w = c.id == EventFilter::TextColumn ? fm.horizontalAdvance(text) : width(text, fm);
        QString shown = text;
        if (w > room) {
            shown = fm.elidedText(text, Qt::ElideRight, room);
            w = fm.horizontalAdvance(shown);
        }
        const qreal x = c.align & Qt::AlignHCenter ? c.x + (c.width - w) / 2 : c.x + m_pad;
        m_p.drawText(QPointF(x, base), shown);
    }

    // The width of a short text that recurs (a date, a number, a kind), measured once: the
    // measuring shapes the text as the drawing does.
    qreal width(const QString& text, const QFontMetricsF& fm)
    {
        // The cache is chosen by which metrics object was passed: m_bold's widths are kept apart
        // from the others, so equal strings in different fonts do not share a width.
        QHash<QString, qreal>& known = &fm == &m_bold ? m_boldWidths : m_widths;
        const auto it = known.constFind(text);
        if (it != known.cend())
            return *it;
        // The cache is emptied at 4096 entries, so memory stays bounded however long the report
        // runs.
        if (known.size() >= 4096)
            known.clear();
        return *known.insert(text, fm.horizontalAdvance(text));
    }

    // The header band is filled grey, ruled in black above and below, and carries the column
    // titles in bold; m_y then moves past it.
    void tableHeader()
    {
        const QRectF band(0, m_y, m_width, m_headRowHeight);
        m_p.fillRect(band, QColor(0xd8, 0xd8, 0xd8));
        m_p.setPen(QPen(Qt::black, pt(0.8)));
        m_p.drawLine(band.topLeft(), band.topRight());
        m_p.drawLine(band.bottomLeft(), band.bottomRight());
        m_p.setFont(m_boldFont);
        m_p.setPen(Qt::black);
        const qreal base = m_y + (m_headRowHeight - m_bold.height()) / 2 + m_bold.ascent();
        for (const Column& c : m_columns)
            cell(c, base, m_t.columns[c.id], m_bold);
        m_y += m_headRowHeight;
    }

    void footer()
    {
        // More rows than counted: the count goes up with the pages, never below this page.
        m_pages = std::max(m_pages, m_page);
        const qreal top = m_height - m_foot.height();
        m_p.setPen(QPen(QColor(0x80, 0x80, 0x80), pt(0.4)));
        m_p.drawLine(QPointF(0, top - pt(3)), QPointF(m_width, top - pt(3)));
        m_p.setFont(m_footFont);
        m_p.setPen(Qt::black);
        const qreal base = top + m_foot.ascent();
        // The count shown is the one known when this page is drawn, so if the source gives more
        // rows than the header counted, earlier pages keep the smaller number.
        const QString number = m_t.page.arg(m_page).arg(m_pages);
        const qreal numberWidth = m_foot.horizontalAdvance(number);
        m_p.drawText(QPointF(m_width - numberWidth, base), number);
        // The title and unit on the left are elided to leave 24 points before the page number.
        const QString name = m_t.title + QStringLiteral(" — ") + unitText();
        m_p.drawText(QPointF(0, base),
                     m_foot.elidedText(name, Qt::ElideRight, m_width - numberWidth - pt(24)));
    }

    QPainter& m_p;
    const Texts& m_t;
    const ReportHeader& m_header;
    int m_language;
    qreal m_pt; // device units per point
    qreal m_width, m_height;
    QFont m_titleFont, m_bodyFont, m_tableFont, m_boldFont, m_italicFont, m_footFont;
    QFontMetricsF m_title, m_body, m_table, m_bold, m_italic, m_foot;
    qreal m_rowHeight = 0, m_headRowHeight = 0, m_footHeight = 0, m_pad = 0;
    qreal m_chartHeight = 0, m_firstTableTop = 0;
    std::vector<std::pair<QString, QString>> m_lines; // the first page's header: label, value
    std::vector<Column> m_columns;
    QHash<QString, qreal> m_widths, m_boldWidths; // of m_table's and m_bold's texts
    qint64 m_rowsFirst = 0, m_rowsOther = 1, m_pages = 1;
    qint64 m_page = 0, m_left = 0, m_rows = 0;
    qreal m_y = 0;
};

} // namespace

namespace EventReport
{

// Returning false from the visitor when a page cannot be started stops the row source. The painter
// is ended before any error is chosen, and a read failure is reported ahead of a drawing failure;
// the no-records line is drawn only when both succeeded and no row came.
bool paint(QPagedPaintDevice& device, const ReportHeader& header, const EventHistogram& histogram,
           bool showUnit, bool showLog, const RowSource& rows, int language, QString* error)
{
    const Texts& t = textsFor(language);
    const auto fail = [error](const QString& text) {
        if (error)
            *error = text;
        return false;
    };
    QPainter painter;
    if (!painter.begin(&device))
        return fail(t.paintFailed);
    Pages pages(painter, device, header, showUnit, showLog, language);
    pages.first(histogram);
    bool drawn = true;
    const bool read = rows([&](const EventRow& row) {
        drawn = pages.row(row, device);
        return drawn;
    });
    if (read && drawn && pages.rows() == 0)
        pages.noRecords();
    painter.end();
    if (!read)
        return fail(t.readFailed);
    if (!drawn)
        return fail(t.paintFailed);
    return true;
}

// The PDF gets 15 mm margins on every side and 300 dpi. The writer lives in its own block, so it
// is gone before the file is committed or discarded.
bool writePdf(const QString& path, const QPageSize& size, const ReportHeader& header,
              const EventHistogram& histogram, bool showUnit, bool showLog, const RowSource& rows,
              int language, QString* error)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        if (error)
            *error = file.errorString();
        return false;
    }
    {
        QPdfWriter pdf(&file);
        pdf.setPageLayout(QPageLayout(size, QPageLayout::Portrait, QMarginsF(15, 15, 15, 15),
                                      QPageLayout::Millimeter));
        pdf.setResolution(300);
        const Texts& t = textsFor(language);
        // The document's title names the unit only when the report covers a single unit that has a
        // name.
        pdf.setTitle(header.unitId < 0 || header.unitName.isEmpty()
                         ? t.title
                         : t.title + QStringLiteral(" — ") + oneLine(header.unitName));
        pdf.setCreator(QStringLiteral("lvu " LVU_VERSION));
        if (!paint(pdf, header, histogram, showUnit, showLog, rows, language, error)) {
            SaveFile::discard(file);
            return false;
        }
    }
    return SaveFile::commit(file, error);
}

} // namespace EventReport

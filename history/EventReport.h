// The event history's report: the current view as pages for a PDF file or a printer. A
// header with the unit (name, id, first block), the range, the filters, the counts and when
// and by whom it was made; the chart; the table (every matching row, read as the pages are
// drawn, so memory does not grow with their number); page numbers ("Страница 1 из 12", "Page 1
// of 12") on every page. The number of pages comes from the header's counts (trips + faults
// rows); a source that gives more rows raises it on the pages that follow. A4 or Letter (the
// device's page as set); texts in the report's language (0 Russian, else English).
#pragma once

#include "history/EventQuery.h"

#include <QPageSize>
#include <QString>
#include <QStringList>
#include <functional>

class QPagedPaintDevice;

struct ReportHeader {
    QString unitName;    // the name users gave the unit, else the first block's name; empty: all
    qint64 unitId = -1;  // -1 every unit
    QString firstBlock;  // the unit's first block's name
    QString range;       // the range as the window shows it
    QStringList filters; // the filters in force, one per line as they read
    qint64 trips = 0, faults = 0; // matching records
    QDateTime made;               // when
    QString madeBy;               // user@host
};

namespace EventReport
{
// Every matching row, in order: calls visit for each until it returns false. False when
// the rows could not be read.
using RowSource = std::function<bool(const std::function<bool(const EventRow&)>& visit)>;

// Paints the report on the device (a QPdfWriter or a QPrinter; its page size and margins as
// set). False with *error when the rows could not be read (what was painted stays).
bool paint(QPagedPaintDevice& device, const ReportHeader& header, const EventHistogram& histogram,
           bool showUnit, bool showLog, const RowSource& rows, int language, QString* error);
// The report as a PDF file, replaced only when complete. False with *error.
bool writePdf(const QString& path, const QPageSize& size, const ReportHeader& header,
              const EventHistogram& histogram, bool showUnit, bool showLog, const RowSource& rows,
              int language, QString* error);
} // namespace EventReport

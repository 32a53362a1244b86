// The event history's report as a PDF file, read back with poppler's pdftotext and pdfinfo:
// the header, the table's rows (each on one line, in order, none lost at a page break), the
// page numbers, the page size, both languages; a source that fails leaves the old file; no
// rows give one page that says so.
#include "common/FileLimit.h"

#include "history/EventReport.h"

#include <QDir>
#include <QPdfWriter>
#include <QPrinter>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <vector>

using namespace Qt::Literals::StringLiterals;

namespace
{

// Builds an EventRow in one call so each test can state its rows inline. In the rows used here,
// fault rows pass an empty kind and signal -1.
EventRow row(qint64 unit, int log, qint64 key, const QString& kind, int block, int signal,
             const QString& text)
{
    EventRow r;
    r.unit = unit;
    r.log = log;
    r.eventKey = key;
    r.kind = kind;
    r.block = block;
    r.signal = signal;
    r.text = text;
    return r;
}

// Wraps a vector as a RowSource. The returned callable hands rows to visit in vector order and
// stops at the first false from visit. It captures the vector by reference, so the vector must
// outlive every call of the source. The callers keep it alive across the whole writePdf or paint
// call.
EventReport::RowSource source(const std::vector<EventRow>& rows)
{
    return [&rows](const std::function<bool(const EventRow&)>& visit) {
        for (const EventRow& r : rows)
            if (!visit(r))
                break;
        // Returns true even after an early stop, because a visitor stopping is not a failure of
        // the source. failingSource builds its own callable that returns false for that case.
        return true;
    };
}

// Rows "row 0001" … numbered in order, trips RUN and STOP by turns, every fifth a fault.
std::vector<EventRow> numbered(int count)
{
    // Row i is a fault when i is a multiple of 5, so 300 rows hold 60 faults and 240 trips.
    // Example: i=10 gives FaultLog, empty kind, block 2, signal -1 and text "row 0010". i=7 gives
    // TripLog, RUN, block 7, signal 7.
    std::vector<EventRow> rows;
    for (int i = 1; i <= count; ++i) {
        const bool fault = i % 5 == 0;
        // The key offset is i%60 + 100*(i/60%60). For i=59 it is 59, for i=60 it is 100 and for
        // i=61 it is 101. Keys therefore rise with i for any count below 3600, so the source order
        // is also key order.
        rows.push_back(row(1, fault ? UnitMap::FaultLog : UnitMap::TripLog,
                           20240101000000 + (i % 60) + 100 * (i / 60 % 60),
                           fault ? QString() : (i % 2 ? u"RUN"_s : u"STOP"_s), i % 8,
                           fault ? -1 : i % 16, u"row %1"_s.arg(i, 4, 10, QChar(u'0'))));
    }
    // Texts are zero-padded to four digits so the pattern "row (\d{4})" catches every row. Their
    // string order then equals numeric order, which the comparison in pages relies on.
    return rows;
}

// Fixed header whose trip and fault counts come from the caller. pages passes counts smaller than
// the rows actually given, to check page numbering when the header undercounts.
ReportHeader header(qint64 trips, qint64 faults)
{
    ReportHeader h;
    h.unitName = u"Подстанция «Север»"_s;
    h.unitId = 17;
    h.firstBlock = u"БЛОК-1"_s;
    h.range = u"01.01.2024 00:00 – 31.12.2024 23:59"_s;
    h.trips = trips;
    h.faults = faults;
    h.made = QDateTime(QDate(2025, 3, 12), QTime(14, 22, 5));
    h.madeBy = u"ivan@pc-7"_s;
    return h;
}

// Thirty-one daily buckets with trips cycling 0..6 and faults 0..2, so the chart has both empty
// and non-empty days.
EventHistogram histogram()
{
    EventHistogram h;
    h.step = EventHistogram::Step::Day;
    h.first = QDateTime(QDate(2024, 1, 1), QTime(0, 0));
    for (int i = 0; i < 31; ++i) {
        h.trips.push_back(i % 7);
        h.faults.push_back(i % 3);
    }
    return h;
}

// Returns an empty string on a 60-second timeout, a crash, a non-zero exit or a process that never
// started (for example an empty program path). Callers treat empty output as failure.
QString run(const QString& program, const QStringList& args)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return {};
    return QString::fromUtf8(p.readAllStandardOutput());
}

// The text of the pages first .. last (all when 0), as laid out on them.
QString pdfText(const QString& path, int first = 0, int last = 0)
{
    // -layout keeps a table row's columns on one text line, in their order, which hasLine relies
    // on. -enc UTF-8 matches the fromUtf8 decoding in run.
    QStringList args{u"-layout"_s, u"-enc"_s, u"UTF-8"_s};
    // Passes -f/-l only when a page is given, so first=0 extracts every page. The trailing "-"
    // sends the text to standard output.
    if (first > 0)
        args << u"-f"_s << QString::number(first) << u"-l"_s << QString::number(last);
    return run(QStandardPaths::findExecutable(u"pdftotext"_s), args << path << u"-"_s);
}

QString pdfInfo(const QString& path, const QString& key)
{
    // pdfinfo prints "Key:   value" lines. The key is escaped so "Page size" matches literally,
    // and MultilineOption anchors ^ and $ at each line. For "Pages:  1" this returns "1". A
    // missing key or a failed tool gives an empty string.
    const QString info = run(QStandardPaths::findExecutable(u"pdfinfo"_s), {path});
    const QRegularExpressionMatch m =
        QRegularExpression(u"^"_s + QRegularExpression::escape(key) + u":\\s*(.*)$"_s,
                           QRegularExpression::MultilineOption)
            .match(info);
    return m.hasMatch() ? m.captured(1).trimmed() : QString();
}

// A line of the text with the parts in this order, blanks between them.
bool hasLine(const QString& text, const QStringList& parts)
{
    // Every part is escaped, so %, quotes, backslashes and spaces match literally. The parts are
    // joined with \s+, so consecutive parts must appear in order with only whitespace between
    // them.
    QStringList escaped;
    for (const QString& p : parts)
        escaped << QRegularExpression::escape(p);
    return QRegularExpression(u"^.*"_s + escaped.join(u"\\s+"_s) + u".*$"_s,
                              QRegularExpression::MultilineOption)
        .match(text)
        .hasMatch();
}

} // namespace

// Every test writes its files into m_dir, a temporary directory that goes away with the test
// object.
class TestEventReport : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;

    // Returns the written path, or an empty string after logging writePdf's error. The same
    // histogram is always passed, and a repeated name overwrites the earlier file from a previous
    // data row.
    QString write(const QString& name, const QPageSize& size, const ReportHeader& h,
                  const std::vector<EventRow>& rows, bool showUnit, bool showLog, int language)
    {
        const QString path = m_dir.filePath(name);
        QString error;
        if (!EventReport::writePdf(path, size, h, histogram(), showUnit, showLog, source(rows),
                                   language, &error)) {
            qWarning("writePdf: %s", qPrintable(error));
            return {};
        }
        return path;
    }

private Q_SLOTS:
    // Skips the whole case when the poppler tools are missing, since every check reads the PDF
    // back through them.
    void initTestCase()
    {
        if (QStandardPaths::findExecutable(u"pdftotext"_s).isEmpty() ||
            QStandardPaths::findExecutable(u"pdfinfo"_s).isEmpty())
            QSKIP("pdftotext or pdfinfo is not installed (poppler-utils)");
        QVERIFY(m_dir.isValid());
    }

    // Language 0 is Russian and 1 is English, throughout. points holds the expected page size in
    // PostScript points: A4 rounds to 595x842 and Letter is 612x792. The last two rows check only
    // the title, to cover the other size and language pairings.
    void headerAndRows_data()
    {
        QTest::addColumn<int>("language");
        QTest::addColumn<QPageSize>("size");
        QTest::addColumn<QSize>("points");
        QTest::addColumn<QStringList>("texts"); // title, unit, range..made labels
        // header(4, 2) must appear as a total of 6 with 4 trips and 2 faults, matching the six
        // rows below.
        QTest::newRow("ru A4") << 0 << QPageSize(QPageSize::A4) << QSize(595, 842)
                               << QStringList{u"Журнал событий ЛВУ"_s,
                                              u"Подстанция «Север» (№ 17, первый блок: БЛОК-1)"_s,
                                              u"Период"_s,
                                              u"Фильтры"_s,
                                              u"Записей"_s,
                                              u"6 (срабатываний: 4, неисправностей: 2)"_s,
                                              u"Составлен"_s,
                                              u"12.03.2025 14:22:05, ivan@pc-7"_s,
                                              u"Страница 1 из 1"_s};
        QTest::newRow("en Letter") << 1 << QPageSize(QPageSize::Letter) << QSize(612, 792)
                                   << QStringList{u"CPU event history"_s,
                                                  u"Подстанция «Север» (no. 17, first block: "
                                                  u"БЛОК-1)"_s,
                                                  u"Range"_s,
                                                  u"Filters"_s,
                                                  u"Records"_s,
                                                  u"6 (trips: 4, faults: 2)"_s,
                                                  u"Made"_s,
                                                  u"12.03.2025 14:22:05 by ivan@pc-7"_s,
                                                  u"Page 1 of 1"_s};
        QTest::newRow("ru Letter") << 0 << QPageSize(QPageSize::Letter) << QSize(612, 792)
                                   << QStringList{u"Журнал событий ЛВУ"_s};
        QTest::newRow("en A4") << 1 << QPageSize(QPageSize::A4) << QSize(595, 842)
                               << QStringList{u"CPU event history"_s};
    }
    void headerAndRows()
    {
        QFETCH(int, language);
        QFETCH(QPageSize, size);
        QFETCH(QSize, points);
        QFETCH(QStringList, texts);
        ReportHeader h = header(4, 2);
        // The filter texts contain %, _, a quote and a backslash, which must reach the PDF
        // unchanged.
        h.filters = {u"Текст: 100% _x_ \"q\" \\"_s, u"Блок: 3"_s};
        // Rows store "RUN" and "STOP", but the Russian report is expected to show its own words
        // for them.
        const QString run = language == 0 ? u"ПУСК"_s : u"RUN"_s;
        const QString stop = language == 0 ? u"СТОП"_s : u"STOP"_s;
        // The rows cover a fault with no kind and signal -1, a text containing a newline, an empty
        // text, and a text of sixty repeated words too long for its column.
        const std::vector<EventRow> rows{
            row(17, UnitMap::TripLog, 20240305081502, u"RUN"_s, 3, 12, u"ОТКЛ. ВЫКЛ. Q1"_s),
            row(17, UnitMap::TripLog, 20240305081509, u"STOP"_s, 3, 12, u"50% _фаза_ \"A\" \\ B"_s),
            row(17, UnitMap::FaultLog, 20240306235959, QString(), 5, -1, u"УТЕРЯНА СВЯЗЬ С 5"_s),
            row(17, UnitMap::TripLog, 20240307000000, u"RUN"_s, 4, 1, u"ЛИНИЯ\n2"_s),
            row(17, UnitMap::TripLog, 20240307000001, u"STOP"_s, 4, 2, QString()),
            row(17, UnitMap::FaultLog, 20240308120000, QString(), 6, -1,
                u"ДЛИННЫЙ "_s.repeated(60) + u"КОНЕЦ"_s),
        };
        const QString path = write(u"header.pdf"_s, size, h, rows, true, true, language);
        QVERIFY(!path.isEmpty());

        const QString text = pdfText(path);
        QVERIFY(!text.isEmpty());
        for (const QString& t : texts)
            QVERIFY2(text.contains(t), qPrintable(t + u"\n"_s + text));
        QVERIFY2(text.contains(h.range), qPrintable(text));
        for (const QString& f : h.filters)
            QVERIFY2(text.contains(f), qPrintable(f + u"\n"_s + text));

        // Each row on one line, its columns in order.
        const QString trip = language == 0 ? u"Срабатывание"_s : u"Trip"_s;
        const QString fault = language == 0 ? u"Неисправность"_s : u"Fault"_s;
        // The newline in the fourth row's text is expected as a single space, and the empty text
        // as the "not decoded" placeholder. The fault row ends at its block, with no signal or
        // kind after it.
        const QStringList lines[] = {
            {u"17"_s, trip, u"05.03.2024"_s, u"08:15:02"_s, u"ОТКЛ. ВЫКЛ. Q1"_s, u"3"_s, u"12"_s,
             run},
            {u"17"_s, trip, u"05.03.2024"_s, u"08:15:09"_s, u"50% _фаза_ \"A\" \\ B"_s, u"3"_s,
             u"12"_s, stop},
            {u"17"_s, fault, u"06.03.2024"_s, u"23:59:59"_s, u"УТЕРЯНА СВЯЗЬ С 5"_s, u"5"_s},
            {u"07.03.2024"_s, u"00:00:00"_s, u"ЛИНИЯ 2"_s, u"4"_s, u"1"_s, run},
            {u"00:00:01"_s,
             language == 0 ? u"(запись не расшифрована)"_s : u"(record not decoded)"_s, u"4"_s,
             u"2"_s, stop},
        };
        for (const QStringList& l : lines)
            QVERIFY2(hasLine(text, l), qPrintable(l.join(u" | "_s) + u"\n"_s + text));
        // A long text is cut within its column: its block still follows on the line.
        QVERIFY2(QRegularExpression(u"12:00:00\\s+ДЛИННЫЙ ДЛИННЫЙ[^\n]*…\\s+6\\s*$"_s,
                                    QRegularExpression::MultilineOption)
                     .match(text)
                     .hasMatch(),
                 qPrintable(text));
        // The word after the sixty repeats never appears, which shows the text was cut rather than
        // wrapped onto another line.
        QVERIFY(!text.contains(u"КОНЕЦ"_s));

        // Six rows and the header fit on a single page for both sizes.
        QCOMPARE(pdfInfo(path, u"Pages"_s), u"1"_s);
        QCOMPARE(pdfInfo(path, u"Creator"_s), u"lvu " LVU_VERSION ""_s);
        QVERIFY2(pdfInfo(path, u"Title"_s).startsWith(texts[0]),
                 qPrintable(pdfInfo(path, u"Title"_s)));
        // pdfinfo reports fractional points, such as 595.28 x 841.89 for A4. These are rounded
        // before comparing with the expected QSize.
        const QRegularExpressionMatch m =
            QRegularExpression(u"([\\d.]+) x ([\\d.]+) pts"_s).match(pdfInfo(path, u"Page size"_s));
        QVERIFY(m.hasMatch());
        QCOMPARE(QSize(qRound(m.captured(1).toDouble()), qRound(m.captured(2).toDouble())), points);
    }

    // Many rows: every row once and in order across the pages, the table's header row and the
    // page number on each page, the last page numbered "N of N" also when the source gives
    // more rows than the header counted.
    void pages_data()
    {
        // counted feeds header(counted - counted/5, counted/5), which keeps the one-in-five fault
        // ratio of numbered. For 20 this gives 16 trips and 4 faults, and for 120 it gives 96 and
        // 24.
        QTest::addColumn<int>("language");
        QTest::addColumn<QPageSize>("size");
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("counted");
        QTest::addColumn<bool>("showUnit");
        QTest::newRow("ru A4") << 0 << QPageSize(QPageSize::A4) << 300 << 300 << false;
        QTest::newRow("en Letter") << 1 << QPageSize(QPageSize::Letter) << 300 << 300 << true;
        QTest::newRow("ru Letter, more rows than counted")
            << 0 << QPageSize(QPageSize::Letter) << 300 << 20 << true;
        QTest::newRow("en A4, more rows than counted")
            << 1 << QPageSize(QPageSize::A4) << 300 << 120 << false;
    }
    void pages()
    {
        QFETCH(int, language);
        QFETCH(QPageSize, size);
        QFETCH(int, rows);
        QFETCH(int, counted);
        QFETCH(bool, showUnit);
        const std::vector<EventRow> all = numbered(rows);
        const QString path = write(u"pages.pdf"_s, size, header(counted - counted / 5, counted / 5),
                                   all, showUnit, true, language);
        QVERIFY(!path.isEmpty());
        const int pages = pdfInfo(path, u"Pages"_s).toInt();
        // More than two pages guarantees there are middle pages, where both the header row and the
        // numbering are checked.
        QVERIFY2(pages > 2, qPrintable(QString::number(pages)));

        const QRegularExpression pageNumber(language == 0 ? u"Страница (\\d+) из (\\d+)"_s
                                                          : u"Page (\\d+) of (\\d+)"_s);
        const QString eventHeader = language == 0 ? u"Событие"_s : u"Event"_s;
        QStringList seen;
        // Each page is extracted on its own, so a page-number match and the rows found belong to
        // that page.
        for (int page = 1; page <= pages; ++page) {
            const QString text = pdfText(path, page, page);
            QVERIFY2(text.contains(eventHeader), qPrintable(text));
            const QRegularExpressionMatch m = pageNumber.match(text);
            QVERIFY2(m.hasMatch(), qPrintable(text));
            QCOMPARE(m.captured(1).toInt(), page);
            // Only the last page must give the true total. Earlier pages need only a total no
            // smaller than their own number, since an undercounting header may give a smaller
            // total there.
            if (page == pages)
                QCOMPARE(m.captured(2).toInt(), pages);
            else
                QVERIFY(m.captured(2).toInt() >= page);
            // Row numbers are collected in page order. Comparing them with 0001..N catches a row
            // lost, repeated or reordered at a page break.
            QRegularExpressionMatchIterator it =
                QRegularExpression(u"row (\\d{4})"_s).globalMatch(text);
            while (it.hasNext())
                seen << it.next().captured(1);
        }
        QStringList expected;
        for (int i = 1; i <= rows; ++i)
            expected << u"%1"_s.arg(i, 4, 10, QChar(u'0'));
        QCOMPARE(seen, expected);
    }

    // Painted on other devices (a PDF writer at another resolution, a printer printing to a
    // file): the same layout in points, so about as many rows on a page and every page
    // numbered "N of M" of the pages there are.
    void devices_data()
    {
        // For printer rows dpi works only as a flag: non-zero selects HighResolution and zero
        // selects ScreenResolution.
        QTest::addColumn<bool>("printer");
        QTest::addColumn<int>("dpi");
        QTest::newRow("writer 72 dpi") << false << 72;
        QTest::newRow("writer 1200 dpi") << false << 1200;
        QTest::newRow("printer, screen resolution") << true << 0;
        QTest::newRow("printer, high resolution") << true << 1;
    }
    void devices()
    {
        QFETCH(bool, printer);
        QFETCH(int, dpi);
        const std::vector<EventRow> all = numbered(400);
        const ReportHeader h = header(320, 80);
        // The reference is 400 rows written by writePdf on A4 in English. Each device's rows per
        // page are compared with it.
        const QString reference =
            write(u"reference.pdf"_s, QPageSize(QPageSize::A4), h, all, false, true, 1);
        QVERIFY(!reference.isEmpty());
        // Counts the "row dddd" matches in one page's extracted text.
        const auto rowsOn = [](const QString& path, int page) {
            int rows = 0;
            for (auto it =
                     QRegularExpression(u"row \\d{4}"_s).globalMatch(pdfText(path, page, page));
                 it.hasNext(); it.next())
                ++rows;
            return rows;
        };

        const QString path = m_dir.filePath(u"device.pdf"_s);
        QString error;
        bool ok = false;
        // Both device kinds get the same A4 portrait layout with 15 mm margins.
        const QPageLayout layout(QPageSize(QPageSize::A4), QPageLayout::Portrait,
                                 QMarginsF(15, 15, 15, 15), QPageLayout::Millimeter);
        if (printer) {
            QPrinter p(dpi ? QPrinter::HighResolution : QPrinter::ScreenResolution);
            p.setOutputFormat(QPrinter::PdfFormat);
            p.setOutputFileName(path);
            p.setPageLayout(layout);
            ok = EventReport::paint(p, h, histogram(), false, true, source(all), 1, &error);
        } else {
            QPdfWriter p(path);
            p.setPageLayout(layout);
            // The writer's resolution varies between 72 and 1200 dpi, while the layout stays fixed
            // in millimetres.
            p.setResolution(dpi);
            ok = EventReport::paint(p, h, histogram(), false, true, source(all), 1, &error);
        }
        QVERIFY2(ok, qPrintable(error));

        const int pages = pdfInfo(path, u"Pages"_s).toInt();
        QVERIFY(pages > 1);
        // The last page must read "Page N of N", with N equal to the page count pdfinfo reports.
        QVERIFY2(pdfText(path, pages, pages).contains(u"Page %1 of %1"_s.arg(pages)),
                 qPrintable(pdfText(path, pages, pages)));
        // Each of the first two pages may differ from the reference by at most a tenth. With 50
        // expected rows, 45 to 55 pass, and integer division rounds the allowance down.
        for (int page : {1, 2}) {
            const int expected = rowsOn(reference, page);
            const int got = rowsOn(path, page);
            QVERIFY2(
                qAbs(got - expected) <= expected / 10,
                qPrintable(u"page %1: %2 rows, %3 at 300 dpi"_s.arg(page).arg(got).arg(expected)));
        }
    }

    void failingSource()
    {
        // The file is written with known bytes first, so each failed write can be shown to leave
        // it untouched.
        const QString path = m_dir.filePath(u"kept.pdf"_s);
        {
            QFile old(path);
            QVERIFY(old.open(QIODevice::WriteOnly));
            old.write("the report before");
        }
        const std::vector<EventRow> rows = numbered(200);
        const EventReport::RowSource failing =
            [&rows](const std::function<bool(const EventRow&)>& visit) {
                // The source hands over 150 of the 200 rows and then returns false. It returns
                // true only when the visitor stops early.
                for (int i = 0; i < 150; ++i)
                    if (!visit(rows[size_t(i)]))
                        return true;
                return false; // the database went away
            };
        // Both languages fail on the same file in turn, and the old bytes must survive each
        // attempt.
        for (int language : {0, 1}) {
            QString error;
            QVERIFY(!EventReport::writePdf(path, QPageSize(QPageSize::A4), header(160, 40),
                                           histogram(), false, true, failing, language, &error));
            QVERIFY(!error.isEmpty());
            QFile kept(path);
            QVERIFY(kept.open(QIODevice::ReadOnly));
            QCOMPARE(kept.readAll(), QByteArray("the report before"));
        }
        // Nothing left beside it.
        QCOMPARE(QDir(m_dir.path()).entryList({u"kept*"_s}, QDir::Files | QDir::Hidden),
                 QStringList{u"kept.pdf"_s});

        QString error;
        // A path inside folders that do not exist must fail with an error message.
        QVERIFY(!EventReport::writePdf(m_dir.filePath(u"no/such/folder/r.pdf"_s),
                                       QPageSize(QPageSize::A4), header(1, 0), histogram(), false,
                                       false, source(rows), 0, &error));
        QVERIFY(!error.isEmpty());

        // A disk that fills up while the report is written: it fails with the reason and the
        // report before stays, nothing left beside it.
        {
            // While full is in scope, the test expects writePdf to fail with an error containing
            // filelimit::reason(). After that, kept.pdf must still hold its old bytes, with no
            // other kept* file beside it.
            const filelimit::Scoped full(4000);
            QVERIFY(full.ok());
            error.clear();
            QVERIFY(!EventReport::writePdf(path, QPageSize(QPageSize::A4), header(200, 0),
                                           histogram(), false, true, source(rows), 1, &error));
        }
        // The error is checked after the scope closes. It is kept in error, which lives outside
        // the block.
        QVERIFY2(error.contains(filelimit::reason()), qPrintable(error));
        QFile kept(path);
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), QByteArray("the report before"));
        QCOMPARE(QDir(m_dir.path()).entryList({u"kept*"_s}, QDir::Files | QDir::Hidden),
                 QStringList{u"kept.pdf"_s});
    }

    void noRecords_data()
    {
        // event is the table header word that noRecords searches for, none is the no-records text
        // and page is the expected numbering.
        QTest::addColumn<int>("language");
        QTest::addColumn<QString>("event"); // the table's header
        QTest::addColumn<QString>("none");
        QTest::addColumn<QString>("page");
        QTest::newRow("ru") << 0 << u"Событие"_s << u"Нет записей"_s << u"Страница 1 из 1"_s;
        QTest::newRow("en") << 1 << u"Event"_s << u"No records"_s << u"Page 1 of 1"_s;
    }
    void noRecords()
    {
        QFETCH(int, language);
        QFETCH(QString, event);
        QFETCH(QString, none);
        QFETCH(QString, page);
        // unitId -1 and an empty unit name give the all-units caption, which is checked below.
        ReportHeader h = header(0, 0);
        h.unitId = -1;
        h.unitName.clear();
        // The empty row list reaches write as a temporary, which lives until write returns. That
        // covers the whole writePdf call, which holds the source's reference to it.
        const QString path =
            write(u"empty.pdf"_s, QPageSize(QPageSize::A4), h, {}, true, true, language);
        QVERIFY(!path.isEmpty());
        QCOMPARE(pdfInfo(path, u"Pages"_s), u"1"_s);
        const QString text = pdfText(path);
        QVERIFY2(text.contains(language == 0 ? u"Все ЛВУ"_s : u"All CPUs"_s), qPrintable(text));
        QVERIFY2(text.contains(page), qPrintable(text));
        // Below the table's header row, not the chart's own text.
        const qsizetype table = text.indexOf(event);
        QVERIFY2(table >= 0, qPrintable(text));
        QVERIFY2(text.indexOf(none, table) > table, qPrintable(text));
    }
};

// Creates the application object and runs the private slots in declaration order, each _data slot
// feeding its test.
QTEST_MAIN(TestEventReport)
#include "tst_eventreport.moc"

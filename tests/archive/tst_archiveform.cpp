// The archive window over an archive filled by a download of the DEMO unit: the unit listed
// with its first block's name, the range limiting the rows, the tables decoded in the window's
// language with the RUN/STOP marks the trip colours use, and the export as table files or as
// one CSV or JSON Lines file through the program's file questions. The units are read on a worker
// thread: a server that never answers leaves the window's event loop running. With
// LVU_SCREENSHOT_DIR set, the window is also captured there (run under xvfb-run).
#include "common/LinkRig.h"

#include "archive/ArchiveRecorder.h"
#include "archive/ArchiveTexts.h"
#include "archive/TArchiveForm.h"

#include "files/TableFile.h"
#include "formkit/Platform.h"
#include "formkit/Prompts.h"
#include "unit/RecordText.h"

#include <QApplication>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSaveFile>
#include <QTableView>
#include <QTableWidget>
#include <QTcpServer>
#include <QTimer>

using namespace rig;
using namespace Qt::Literals::StringLiterals;

class TestArchiveForm : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;
    QString m_path;
    uint32_t m_row = 0xFFFFFF, m_run = 0x00FF00, m_stop = 0x0000FF;

private Q_SLOTS:
    void initTestCase()
    {
        m_path = m_dir.filePath(u"archive.sqlite"_s);
        Rig r(image(u"plant.json"_s));
        ArchiveRecorder recorder(ArchiveLocation::parse(m_path));
        r.core->recordSink = &recorder;
        QVERIFY(r.connect());
        QVERIFY(r.download());
        QCOMPARE(recorder.pending(), 0);
    }

    void window_data()
    {
        QTest::addColumn<int>("language");
        QTest::addColumn<QDate>("from");
        QTest::addColumn<QDate>("to");
        QTest::addColumn<int>("trips");
        QTest::addColumn<int>("faults");
        QTest::newRow("ru, the last 30 days") << 0 << QDate() << QDate() << 0 << 0;
        QTest::newRow("ru, all of 2014")
            << 0 << QDate(2014, 1, 1) << QDate(2014, 12, 31) << 76 << 16;
        QTest::newRow("en, all of 2014")
            << 1 << QDate(2014, 1, 1) << QDate(2014, 12, 31) << 76 << 16;
    }
    void window()
    {
        QFETCH(int, language);
        QFETCH(QDate, from);
        QFETCH(QDate, to);
        QFETCH(int, trips);
        QFETCH(int, faults);
        TArchiveForm form(ArchiveLocation::parse(m_path), language, &m_row, &m_run, &m_stop);
        const ArchiveTexts& t = archiveTextsFor(language);
        QCOMPARE(form.windowTitle(), t.Caption);
        QTRY_COMPARE(form.UnitList->rowCount(), 1);
        QCOMPARE(form.UnitList->item(0, 0)->text(), u"Блок центральный БЦ-1"_s);
        QCOMPARE(form.FromEdit->dateTime().daysTo(form.ToEdit->dateTime()), 30);
        if (from.isValid()) {
            form.FromEdit->setDateTime(QDateTime(from, QTime(0, 0)));
            form.ToEdit->setDateTime(QDateTime(to, QTime(23, 59, 59)));
            form.ShowButton->click();
        }
        auto dataRows = [](const LogTable& table) {
            int n = 0;
            for (const auto& row : table.rows())
                n += !row[0].trimmed().isEmpty();
            return n;
        };
        QCOMPARE(dataRows(form.Trips), trips);
        QCOMPARE(dataRows(form.Faults), faults);
        QVERIFY(form.Trips.RowCount() >= 35); // padded like the main grids
        QCOMPARE(form.Trips.cell(0, 0), RecordText::tripHeader(language).at(0));
        QVERIFY(form.TripGrid->isColumnHidden(3));
        if (trips > 0) {
            // Every trip row carries its mark; the texts are in the window's language.
            const UnitImage img = loadImage(image(u"plant.json"_s));
            const auto want = expectedTrips(img, language);
            QStringList got, expected;
            for (int r = 1; r <= trips; ++r)
                got << form.Trips.cell(2, r) + u'|' + form.Trips.cell(3, r);
            for (const auto& row : want)
                expected << row[2] + u'|' + row[3];
            got.sort();
            expected.sort();
            QCOMPARE(got, expected);

            const QString tf = m_dir.filePath(u"t%1.csv"_s.arg(language));
            const QString ff = m_dir.filePath(u"f%1.csv"_s.arg(language));
            QVERIFY(form.exportTables(tf, ff));
            QFile f(tf);
            QVERIFY(f.open(QIODevice::ReadOnly));
            QCOMPARE(int(f.readAll().count("\r\n")), trips);
            QVERIFY(form.InfoLabel->text().startsWith(t.ExportDone));
        }
        const QByteArray shots = qgetenv("LVU_SCREENSHOT_DIR");
        if (!shots.isEmpty() && trips > 0) {
            form.show();
            QVERIFY(QTest::qWaitForWindowExposed(&form));
            form.repaint();
            const QString file = QString::fromLocal8Bit(shots) +
                                 (language == 0 ? u"/archive-ru.png"_s : u"/archive-en.png"_s);
            QProcess::execute(u"import"_s, {u"-window"_s, u"root"_s, file});
            form.grab().save(file + u".grab.png"_s);
        }
    }

    // A download of the full image (1,600 trips, 520 faults, 111 blocks with long names):
    // the window lists the unit, shows the whole year in time order with the rows the main
    // grids showed, scrolls to its last row, and exports table files with the same lines as
    // the table files of that download.
    void fullImage_data()
    {
        QTest::addColumn<int>("language");
        QTest::newRow("ru") << 0;
        QTest::newRow("en") << 1;
    }
    void fullImage()
    {
        QFETCH(int, language);
        const QString path = m_dir.filePath(u"full%1.sqlite"_s.arg(language));
        Rig r(image(u"full.json"_s), language);
        {
            ArchiveRecorder recorder(ArchiveLocation::parse(path));
            r.core->recordSink = &recorder;
            QVERIFY(r.connect());
            QVERIFY(r.download());
            QCOMPARE(recorder.pending(), 0);
            r.core->recordSink = nullptr;
        }
        const auto trips = r.tripRows();
        const auto faults = r.faultRows();
        QCOMPARE(int(trips.size()), 1600);
        QCOMPARE(int(faults.size()), 520);

        QElapsedTimer opened;
        opened.start();
        TArchiveForm form(ArchiveLocation::parse(path), language, &m_row, &m_run, &m_stop);
        QTRY_COMPARE(form.UnitList->rowCount(), 1);
        const qint64 openMs = opened.elapsed();
        const QString name = loadImage(image(u"full.json"_s)).blocks[0].name;
        QCOMPARE(form.UnitList->item(0, 0)->text(), name);
        QCOMPARE(form.UnitList->item(0, 0)->toolTip(), name); // cut in the list
        opened.restart();
        form.FromEdit->setDateTime(QDateTime(QDate(2014, 1, 1), QTime(0, 0)));
        form.ToEdit->setDateTime(QDateTime(QDate(2014, 12, 31), QTime(23, 59, 59)));
        form.ShowButton->click();
        qInfo("full image: window open in %lld ms, the year shown in %lld ms", openMs,
              qint64(opened.elapsed()));

        // The rows, in time order, are those of the main grids.
        auto rowsOf = [](const LogTable& t, int columns) {
            QStringList out;
            for (const auto& row : t.rows()) {
                if (row[0].trimmed().isEmpty())
                    continue;
                QStringList cells;
                for (int c = 0; c < columns; ++c)
                    cells << row[c];
                out << cells.join(u'|');
            }
            return out;
        };
        auto keyOf = [](const QString& line) { // dd.MM.yyyy|hh:mm:ss -> yyyyMMdd hh:mm:ss
            return line.mid(6, 4) + line.mid(3, 2) + line.left(2) + line.mid(10, 9);
        };
        for (const auto& [table, grid, columns] :
             {std::tuple{&form.Trips, &r.core->TripTable, 4},
              std::tuple{&form.Faults, &r.core->FaultTable, 3}}) {
            const QStringList shown = rowsOf(*table, columns);
            for (int i = 1; i < shown.size(); ++i)
                QVERIFY2(keyOf(shown[i - 1]) <= keyOf(shown[i]), qPrintable(shown[i]));
            QStringList want = rowsOf(*grid, columns);
            QStringList got = shown;
            want.sort();
            got.sort();
            QCOMPARE(got, want);
        }

        // Scrolled to the end, the last record is on screen, its text not cut off at the
        // grid's edge more than the main grid cuts it.
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        form.TripGrid->scrollToBottom();
        QVERIFY(form.TripGrid->horizontalHeader()->sectionSize(2) >=
                form.TripGrid->viewport()->width() - form.TripGrid->columnWidth(0) -
                    form.TripGrid->columnWidth(1) - 1);
        const QModelIndex last = form.Trips.index(1600, 0);
        QVERIFY(form.TripGrid->viewport()->rect().intersects(form.TripGrid->visualRect(last)));

        // The export has the lines of the download's table files.
        const QString tf = m_dir.filePath(u"full-t%1.csv"_s.arg(language));
        const QString ff = m_dir.filePath(u"full-f%1.csv"_s.arg(language));
        QVERIFY(form.exportTables(tf, ff));
        for (const auto& [file, rows] : {std::pair{tf, &trips}, std::pair{ff, &faults}}) {
            QSaveFile direct(file + u".direct"_s);
            QString reason;
            QVERIFY(direct.open(QIODevice::WriteOnly));
            QVERIFY2(WriteTableRows(*rows, direct, &reason), qPrintable(reason));
            QVERIFY(direct.commit());
            auto lines = [](const QString& f) {
                QFile in(f);
                if (!in.open(QIODevice::ReadOnly))
                    return QList<QByteArray>();
                QList<QByteArray> l = in.readAll().split('\n');
                std::sort(l.begin(), l.end());
                return l;
            };
            const auto exported = lines(file);
            QCOMPARE(exported.size(), qsizetype(rows->size() + 1));
            QVERIFY(exported == lines(file + u".direct"_s));
        }

        const QByteArray shots = qgetenv("LVU_SCREENSHOT_DIR");
        if (!shots.isEmpty()) {
            form.TripGrid->scrollToTop();
            form.repaint();
            const QString file = QString::fromLocal8Bit(shots) +
                                 u"/archive-full-%1.png"_s.arg(language ? "en" : "ru");
            QProcess::execute(u"import"_s, {u"-window"_s, u"root"_s, file});
            form.Pages->setCurrentIndex(1);
            form.FaultGrid->scrollToBottom();
            form.repaint();
            QProcess::execute(u"import"_s,
                              {u"-window"_s, u"root"_s, file.chopped(4) + u"-faults-end.png"_s});
        }
    }

    // A window on an archive that cannot be opened says so and lists nothing.
    void unavailable()
    {
        QFile blocker(m_dir.filePath(u"file"_s));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        TArchiveForm form(ArchiveLocation::parse(blocker.fileName() + u"/a.sqlite"_s), 1, &m_row,
                          &m_run, &m_stop);
        QTRY_VERIFY(form.InfoLabel->text().startsWith(archiveTextsFor(1).Unavailable));
        QCOMPARE(form.UnitList->rowCount(), 0);
    }

    // A server that takes the connection and never answers: the window says it is reading
    // and its event loop runs (a timer keeps firing) until the open gives up
    // (connect_timeout), then it says the archive is unavailable, and lists nothing.
    void silentServer_data()
    {
        QTest::addColumn<int>("language");
        QTest::newRow("ru") << 0;
        QTest::newRow("en") << 1;
    }
    void silentServer()
    {
        QFETCH(int, language);
        QTcpServer silent; // takes connections, never reads them
        QVERIFY(silent.listen(QHostAddress::LocalHost));
        const QString url =
            u"postgresql://lvu@127.0.0.1:%1/lvu?connect_timeout=2"_s.arg(silent.serverPort());
        const ArchiveTexts& t = archiveTextsFor(language);
        TArchiveForm form(ArchiveLocation::parse(url), language, &m_row, &m_run, &m_stop);
        QCOMPARE(form.InfoLabel->text(), t.Loading);
        QVERIFY(form.loading());
        int ticksWhileReading = 0;
        QTimer tick;
        connect(&tick, &QTimer::timeout, this, [&] { ticksWhileReading += form.loading(); });
        tick.start(20);
        QTRY_VERIFY_WITH_TIMEOUT(form.InfoLabel->text().startsWith(t.Unavailable), 15000);
        QVERIFY(!form.loading());
        QVERIFY2(ticksWhileReading >= 5, qPrintable(QString::number(ticksWhileReading)));
        QCOMPARE(form.UnitList->rowCount(), 0);
    }

    // The export asks, through the program's file questions with the file types in the
    // window's language: for table files the trip file, then the fault file; for CSV and
    // JSON Lines one file of both logs. A question cancelled writes nothing.
    void exportAsks_data()
    {
        QTest::addColumn<int>("language");
        QTest::addColumn<int>("format");   // FormatBox's index: table files, CSV, JSON Lines
        QTest::addColumn<int>("answered"); // files chosen before a question is cancelled
        QTest::newRow("ru, both chosen") << 0 << 0 << 2;
        QTest::newRow("en, both chosen") << 1 << 0 << 2;
        QTest::newRow("en, the trip file cancelled") << 1 << 0 << 0;
        QTest::newRow("ru, the fault file cancelled") << 0 << 0 << 1;
        QTest::newRow("en, CSV") << 1 << 1 << 1;
        QTest::newRow("ru, JSON Lines") << 0 << 2 << 1;
        QTest::newRow("ru, CSV cancelled") << 0 << 1 << 0;
    }
    void exportAsks()
    {
        QFETCH(int, language);
        QFETCH(int, format);
        QFETCH(int, answered);
        TArchiveForm form(ArchiveLocation::parse(m_path), language, &m_row, &m_run, &m_stop);
        QTRY_COMPARE(form.UnitList->rowCount(), 1);
        form.FromEdit->setDateTime(QDateTime(QDate(2014, 1, 1), QTime(0, 0)));
        form.ShowButton->click();
        const ArchiveTexts& t = archiveTextsFor(language);
        QCOMPARE(form.FormatBox->count(), 3);
        QCOMPARE(form.FormatBox->itemText(format),
                 (QStringList{t.FormatTable, t.FormatCsv, t.FormatJsonl}[format]));
        form.FormatBox->setCurrentIndex(format);
        const QString dir =
            m_dir.filePath(u"asked-%1-%2-%3"_s.arg(language).arg(format).arg(answered));
        QVERIFY(QDir().mkpath(dir));
        const bool tables = format == 0;
        const QString suffix = format == 2 ? u"jsonl"_s : u"csv"_s;
        const QStringList files = tables ? QStringList{dir + u"/t.csv"_s, dir + u"/f.csv"_s}
                                         : QStringList{dir + u"/all."_s + suffix};
        const QString kind = tables ? t.EventFiles : format == 1 ? t.CsvFiles : t.JsonlFiles;
        const QString filter = kind + u" ("_s + Platform::fileMask(u"*."_s + suffix) + u");;"_s +
                               t.AllFiles + u" ("_s + Platform::fileMask(u"*.*"_s) + u')';
        QStringList titles;
        bool asked = true;
        Prompts::saveFile = [&](QWidget* parent, const QString& title, const QString&,
                                const QString& given, int index) {
            asked = asked && parent == &form && given == filter && index == 1;
            titles << title;
            return titles.size() <= answered ? files[titles.size() - 1] : QString();
        };
        form.ExportButton->click();
        Prompts::restoreDefaults();
        QVERIFY(asked);
        const QStringList questions =
            tables ? QStringList{t.ExportTrips, t.ExportFaults} : QStringList{t.ExportRecords};
        QCOMPARE(titles, questions.mid(0, answered + 1));
        const bool written = answered == files.size();
        for (const QString& file : files)
            QCOMPARE(QFile::exists(file), written);
        if (!written)
            return;
        QVERIFY(form.InfoLabel->text().startsWith(t.ExportDone));
        if (tables)
            return;
        // One file of both logs: the format's first line, then one line per record shown.
        QFile f(files[0]);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray content = f.readAll();
        QVERIFY2(content.startsWith(format == 1 ? "unit,log,time" : "{\"unit\":1,"),
                 content.left(60));
        const auto dataRows = [](const LogTable& table) {
            int n = 0;
            for (const auto& row : table.rows())
                n += !row[0].trimmed().isEmpty();
            return n;
        };
        QCOMPARE(content.count('\n'),
                 qsizetype(dataRows(form.Trips) + dataRows(form.Faults) + (format == 1)));
    }
};

QTEST_MAIN(TestArchiveForm)
#include "tst_archiveform.moc"

// The event history window over an archive filled by a download of the DEMO unit: the units
// listed with id, name, first block and counts; the range ending at the unit's newest record;
// search, filters and their counts in both languages; the window keeping its unit, range and
// filters; records a poll archives appearing while the window is open; the export asking
// through the program's file questions (after saying what is missing: no unit chosen, no
// archive), with a name from the unit and the range; the report as a PDF and printing. A
// server that never answers leaves the window's event loop running. With LVU_SCREENSHOT_DIR
// set, the window is also captured there (run under xvfb-run).
#include "common/LinkRig.h"
#include "common/PgCluster.h"

#include "archive/ArchiveRecorder.h"
#include "archive/ArchiveTexts.h"
#include "archive/UnitConfig.h"
#include "files/Settings.h"
#include "formkit/Platform.h"
#include "formkit/Prompts.h"
#include "history/EventViews.h"
#include "history/HistoryModel.h"
#include "history/HistoryTexts.h"
#include "history/THistoryForm.h"
#include "unit/LogStore.h"

#include <QApplication>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPrinter>
#include <QProcess>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSpinBox>
#include <QStandardPaths>
#include <QTableView>
#include <QTableWidget>
#include <QTcpServer>
#include <QTimer>

using namespace rig;
using namespace Qt::Literals::StringLiterals;

namespace
{
const QStringList HistoryKeys = {u"HISTORY_UNIT"_s,     u"HISTORY_FROM"_s,  u"HISTORY_TO"_s,
                                 u"HISTORY_LOG"_s,      u"HISTORY_KIND"_s,  u"HISTORY_BLOCK"_s,
                                 u"HISTORY_SIGNAL"_s,   u"HISTORY_TEXT"_s,  u"HISTORY_MINUTES"_s,
                                 u"HISTORY_GEOMETRY"_s, Stored::TableFolder};

// The text pdftotext reads from a PDF; empty when the tool is missing.
QString pdfText(const QString& path)
{
    if (QStandardPaths::findExecutable(u"pdftotext"_s).isEmpty())
        return {};
    QProcess p;
    p.start(u"pdftotext"_s, {u"-layout"_s, path, u"-"_s});
    p.waitForFinished(60000);
    return QString::fromUtf8(p.readAllStandardOutput());
}
} // namespace

class TestHistoryForm : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;
    QString m_path;
    uint32_t m_row = 0xFFFFFF, m_run = 0x00FF00, m_stop = 0x0000FF;

    // The window once its units are listed and the first unit's records counted.
    std::unique_ptr<THistoryForm> open(int language, const QString& path = {})
    {
        auto form =
            std::make_unique<THistoryForm>(ArchiveLocation::parse(path.isEmpty() ? m_path : path),
                                           language, &m_row, &m_run, &m_stop);
        QSignalSpy shown(form.get(), &THistoryForm::shown);
        if (!shown.wait(20000))
            return nullptr;
        return form;
    }
    static bool showAndWait(THistoryForm& form)
    {
        QSignalSpy shown(&form, &THistoryForm::shown);
        form.showRecords();
        return shown.wait(20000);
    }
    static void wholeYear(THistoryForm& form)
    {
        form.FromEdit->setDateTime(QDateTime(QDate(2014, 1, 1), QTime(0, 0)));
        form.ToEdit->setDateTime(QDateTime(QDate(2014, 12, 31), QTime(23, 59, 59)));
    }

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
    void init()
    {
        Settings s;
        for (const QString& key : HistoryKeys)
            s.setValue(key, QString());
        Prompts::restoreDefaults();
    }

    // The unit list, the default range (the 30 days up to the newest record, not today), the
    // counts of the filters and a search, in both languages.
    void window_data()
    {
        QTest::addColumn<int>("language");
        QTest::newRow("ru") << 0;
        QTest::newRow("en") << 1;
    }
    void window()
    {
        QFETCH(int, language);
        auto form = open(language);
        QVERIFY(form);
        const HistoryTexts& h = historyTextsFor(language);
        QCOMPARE(form->windowTitle(), h.Caption);
        QVERIFY(!form->isModal());
        QCOMPARE(form->UnitList->rowCount(), 2);
        QCOMPARE(form->UnitList->item(0, 1)->text(), h.AllUnits);
        QCOMPARE(form->UnitList->item(1, 0)->text(), u"1"_s);
        QCOMPARE(form->UnitList->item(1, 2)->text(), u"Блок центральный БЦ-1"_s);
        QCOMPARE(form->UnitList->item(1, 4)->text(), u"76"_s);
        QCOMPARE(form->UnitList->item(1, 5)->text(), u"16"_s);
        QCOMPARE(form->unitShown(), qint64(1));
        // The newest record's day ends the range.
        Archive a(ArchiveLocation::parse(m_path));
        QVERIFY(a.open());
        EventQuery query(a);
        qint64 oldest = 0, newest = 0;
        QVERIFY(query.span(1, &oldest, &newest));
        EventRow newestRow;
        newestRow.eventKey = newest;
        QCOMPARE(form->ToEdit->date(), newestRow.moment().date());
        QCOMPARE(form->FromEdit->date().daysTo(form->ToEdit->date()), 30);
        QVERIFY(form->Model->total() > 0);
        QCOMPARE(
            form->CountLabel->text(),
            h.Found.arg(form->Model->total()).arg(form->Model->trips()).arg(form->Model->faults()));

        wholeYear(*form);
        QVERIFY(showAndWait(*form));
        QCOMPARE(form->Model->total(), qint64(92));
        QVERIFY(!form->Grid->isColumnHidden(EventFilter::LogColumn)); // both logs
        QVERIFY(form->Grid->isColumnHidden(EventFilter::UnitColumn)); // one unit
        // Every record, for the expected answers of the searches.
        EventFilter all;
        all.unit = 1;
        all.language = language;
        const std::vector<EventRow> rows = query.rows(all, 0, 1000);
        QCOMPARE(int(rows.size()), 92);
        const QString word = language == 0 ? u"пуск"_s : u"run"_s;
        int matching = 0;
        for (const EventRow& r : rows)
            matching += r.text.contains(word, Qt::CaseInsensitive);
        QVERIFY(matching > 0 && matching < 92);
        QSignalSpy shown(form.get(), &THistoryForm::shown);
        form->SearchEdit->setText(word); // after a pause
        QVERIFY(shown.wait(20000));
        QCOMPARE(form->Model->total(), qint64(matching));
        form->SearchEdit->setText(u"%_\"\\"_s);
        QVERIFY(shown.wait(20000));
        QCOMPARE(form->Model->total(), qint64(0));
        form->SearchEdit->clear();
        QVERIFY(shown.wait(20000));
        form->LogBox->setCurrentIndex(1); // faults
        QTRY_COMPARE(form->Model->total(), qint64(16));
        QVERIFY(form->Grid->isColumnHidden(EventFilter::LogColumn));
        form->LogBox->setCurrentIndex(0); // trips
        QTRY_COMPARE(form->Model->total(), qint64(76));
        form->KindBox->setCurrentIndex(1); // RUN
        QTRY_VERIFY(form->Model->total() > 0 && form->Model->total() < 76);
        form->UnitList->selectRow(0); // all units: a unit column
        QTRY_VERIFY(!form->Grid->isColumnHidden(EventFilter::UnitColumn));
        QCOMPARE(form->unitShown(), qint64(-1));

        const QByteArray shots = qgetenv("LVU_SCREENSHOT_DIR");
        if (!shots.isEmpty()) {
            form->UnitList->selectRow(1);
            form->KindBox->setCurrentIndex(0);
            form->LogBox->setCurrentIndex(2);
            wholeYear(*form);
            QVERIFY(showAndWait(*form));
            form->SearchEdit->setText(language == 0 ? u"пуск"_s : u"run"_s);
            QVERIFY(shown.wait(20000));
            form->show();
            QVERIFY(QTest::qWaitForWindowExposed(form.get()));
            form->Grid->selectRow(int(form->Model->total() - 3));
            QTRY_VERIFY(!form->Soe->data().events.empty());
            QTest::qWait(0);
            form->repaint();
            const QString file = QString::fromLocal8Bit(shots) +
                                 (language == 0 ? u"/history-ru.png"_s : u"/history-en.png"_s);
            QProcess::execute(u"import"_s, {u"-window"_s, u"root"_s, file});
        }
    }

    // The state of a unit's collectors beside it: as stored, translated, or silent when one
    // has written nothing for three of its intervals.
    void collectors_data()
    {
        QTest::addColumn<int>("language");
        QTest::addColumn<qint64>("age"); // seconds since the collector's last row
        QTest::addColumn<QString>("shown");
        QTest::newRow("ru, polling") << 0 << qint64(5) << u"опрос"_s;
        QTest::newRow("en, polling") << 1 << qint64(5) << u"polling"_s;
        QTest::newRow("en, silent") << 1 << qint64(100) << u"silent"_s;
    }
    void collectors()
    {
        QFETCH(int, language);
        QFETCH(qint64, age);
        QFETCH(QString, shown);
        const QString path = m_dir.filePath(u"collectors-%1-%2.sqlite"_s.arg(language).arg(age));
        QVERIFY(QFile::copy(m_path, path));
        {
            Archive a(ArchiveLocation::parse(path));
            QVERIFY(a.open());
            CollectorState k;
            k.name = u"plant-a"_s;
            k.unitId = 1;
            k.state = QString::fromLatin1(CollectorState::Polling);
            k.since = k.updatedAt = QDateTime::currentSecsSinceEpoch() - age;
            k.intervalS = 10;
            QVERIFY2(a.reportCollector(k), qPrintable(a.error()));
        }
        auto form = open(language, path);
        QVERIFY(form);
        QCOMPARE(form->UnitList->item(1, 6)->text(), shown);
        QVERIFY(form->UnitList->item(1, 6)->toolTip().startsWith(u"plant-a: "_s));
    }

    // The unit, the range and the filters come back when the window is opened again.
    void remembers()
    {
        {
            auto form = open(1);
            QVERIFY(form);
            wholeYear(*form);
            form->LogBox->setCurrentIndex(1);
            form->SearchEdit->setText(u"fault"_s);
            form->SoeMinutes->setValue(7);
            QVERIFY(showAndWait(*form));
        }
        auto form = open(1);
        QVERIFY(form);
        QCOMPARE(form->unitShown(), qint64(1));
        QCOMPARE(form->FromEdit->date(), QDate(2014, 1, 1));
        QCOMPARE(form->ToEdit->date(), QDate(2014, 12, 31));
        QCOMPARE(form->LogBox->currentIndex(), 1);
        QCOMPARE(form->SearchEdit->text(), u"fault"_s);
        QCOMPARE(form->SoeMinutes->value(), 7);
        QCOMPARE(form->Model->filter().text, u"fault"_s);
    }

    // Records a poll archives appear while the window shows the unit, the newest last.
    void live()
    {
        const QString path = m_dir.filePath(u"live.sqlite"_s);
        Rig r(image(u"plant.json"_s));
        ArchiveRecorder recorder(ArchiveLocation::parse(path));
        r.core->recordSink = &recorder;
        QVERIFY(r.connect());
        QVERIFY(r.download());
        auto form = open(0, path);
        QVERIFY(form);
        connect(&recorder, &ArchiveRecorder::written, form.get(), &THistoryForm::recordsWritten);
        form->FromEdit->setDateTime(QDateTime(QDate(2014, 1, 1), QTime(0, 0)));
        form->ToEdit->setDateTime(QDateTime(QDate(2099, 12, 31), QTime(0, 0)));
        QVERIFY(showAndWait(*form));
        const qint64 before = form->Model->total();
        r.core->PollIntervalMs = 600000;
        for (int i = 0; i < 2; ++i) {
            r.unit()->addTrip(newTrip(i));
            pollNow(*r.core);
            QTRY_COMPARE(r.core->Store.TripCount, 77 + i);
            QTRY_VERIFY(r.core->MonitoringTimer.isActive() && !r.core->Poller.commandOut);
        }
        QTRY_COMPARE_WITH_TIMEOUT(form->Model->total(), before + 2, 20000);
        QTRY_COMPARE(form->UnitList->item(1, 4)->text(), QString::number(76 + 2));
    }

    // Records archived while rows further up are looked at do not move the table; at its
    // end, the new rows come into sight.
    void liveKeepsPlace()
    {
        const QString path = m_dir.filePath(u"place.sqlite"_s);
        QVERIFY(QFile::copy(m_path, path));
        auto form = open(1, path);
        QVERIFY(form);
        form->show();
        wholeYear(*form);
        QVERIFY(showAndWait(*form));
        QScrollBar* bar = form->Grid->verticalScrollBar();
        QTRY_VERIFY(bar->maximum() > 0);
        QCOMPARE(bar->value(), bar->maximum());
        const auto add = [&](int day) {
            Archive a(ArchiveLocation::parse(path));
            ArchivedRecord r;
            r.raw = QByteArray(UnitMap::TripBytes, '\0');
            r.raw[0] = 1;
            const int time[6] = {0, 0, 12, day, 12, 14};
            for (int k = 0; k < 6; ++k)
                r.raw[r.raw.size() - 6 + k] = char(time[k]);
            r.position = 1000 + day;
            r.eventKey = 20141200120000LL + day * 1000000LL;
            return a.open() && a.addRecords(form->unitShown(), {r}, 5000 + day);
        };
        const qint64 before = form->Model->total();
        bar->setValue(0);
        QVERIFY(add(30));
        form->recordsWritten(form->unitShown());
        QTRY_COMPARE_WITH_TIMEOUT(form->Model->total(), before + 1, 20000);
        QTest::qWait(100);
        QCOMPARE(bar->value(), 0);

        bar->setValue(bar->maximum());
        QVERIFY(add(31));
        form->recordsWritten(form->unitShown());
        QTRY_COMPARE_WITH_TIMEOUT(form->Model->total(), before + 2, 20000);
        QTRY_COMPARE(bar->value(), bar->maximum());
    }

    // The export says what is missing before it asks for a file: no unit chosen (all units),
    // or an archive that does not answer.
    void exportRefused()
    {
        auto form = open(1);
        QVERIFY(form);
        int asked = 0, told = 0;
        Prompts::saveFile = [&](QWidget*, const QString&, const QString&, const QString&, int) {
            ++asked;
            return QString();
        };
        Prompts::error = [&](QWidget*, const QString&, const QString&) { ++told; };
        form->UnitList->selectRow(0);
        QTRY_COMPARE(form->unitShown(), qint64(-1));
        form->ExportButton->click();
        form->ReportButton->click();
        QCOMPARE(told, 2);
        QCOMPARE(asked, 0);
        QCOMPARE(form->InfoLabel->text(), historyTextsFor(1).NoUnit);

        QFile blocker(m_dir.filePath(u"file"_s));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        THistoryForm gone(ArchiveLocation::parse(blocker.fileName() + u"/a.sqlite"_s), 1, &m_row,
                          &m_run, &m_stop);
        QTRY_VERIFY(gone.InfoLabel->text().startsWith(archiveTextsFor(1).Unavailable));
        QCOMPARE(gone.UnitList->rowCount(), 0);
        gone.ExportButton->click();
        QCOMPARE(asked, 0);
        QCOMPARE(told, 3);
    }

    // The export asks, through the program's file questions with the file types in the
    // window's language, starting in the last table folder with a name from the unit and the
    // range: for table files the trip file, then the fault file; for CSV and JSON Lines one
    // file of both logs. A question cancelled writes nothing.
    void exportAsks_data()
    {
        QTest::addColumn<int>("language");
        QTest::addColumn<int>("format");   // FormatBox's index: table files, CSV, JSON Lines
        QTest::addColumn<int>("answered"); // files chosen before a question is cancelled
        QTest::newRow("ru, both chosen") << 0 << 0 << 2;
        QTest::newRow("en, the fault file cancelled") << 1 << 0 << 1;
        QTest::newRow("en, CSV") << 1 << 1 << 1;
        QTest::newRow("ru, JSON Lines") << 0 << 2 << 1;
        QTest::newRow("ru, CSV cancelled") << 0 << 1 << 0;
    }
    void exportAsks()
    {
        QFETCH(int, language);
        QFETCH(int, format);
        QFETCH(int, answered);
        const QString dir =
            m_dir.filePath(u"asked-%1-%2-%3"_s.arg(language).arg(format).arg(answered));
        QVERIFY(QDir().mkpath(dir));
        {
            Settings s;
            s.setValue(Stored::TableFolder, dir);
        }
        auto form = open(language);
        QVERIFY(form);
        wholeYear(*form);
        QVERIFY(showAndWait(*form));
        const ArchiveTexts& t = archiveTextsFor(language);
        form->FormatBox->setCurrentIndex(format);
        const bool tables = format == 0;
        const QString suffix = format == 2 ? u"jsonl"_s : u"csv"_s;
        const QStringList files = tables ? QStringList{dir + u"/t.csv"_s, dir + u"/f.csv"_s}
                                         : QStringList{dir + u"/all."_s + suffix};
        const QString kind = tables ? t.EventFiles : format == 1 ? t.CsvFiles : t.JsonlFiles;
        const QString filter = kind + u" ("_s + Platform::fileMask(u"*."_s + suffix) + u");;"_s +
                               t.AllFiles + u" ("_s + Platform::fileMask(u"*.*"_s) + u')';
        QStringList titles, suggested;
        bool asked = true;
        Prompts::saveFile = [&](QWidget* parent, const QString& title, const QString& start,
                                const QString& given, int index) {
            asked = asked && parent == form.get() && given == filter && index == 1;
            titles << title;
            suggested << start;
            return titles.size() <= answered ? files[titles.size() - 1] : QString();
        };
        QSignalSpy done(form.get(), &THistoryForm::done);
        form->ExportButton->click();
        QVERIFY(asked);
        const QStringList questions =
            tables ? QStringList{t.ExportTrips, t.ExportFaults} : QStringList{t.ExportRecords};
        QCOMPARE(titles, questions.mid(0, answered + 1));
        QVERIFY2(suggested[0].startsWith(dir + u"/"_s) &&
                     suggested[0].contains(u"20140101-20141231"_s),
                 qPrintable(suggested[0]));
        const bool written = answered == files.size();
        if (written)
            QVERIFY(done.wait(20000));
        for (const QString& file : files)
            QCOMPARE(QFile::exists(file), written);
        if (!written)
            return;
        QVERIFY(form->InfoLabel->text().startsWith(t.ExportDone));
        if (tables)
            return;
        QFile f(files[0]);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray content = f.readAll();
        QVERIFY2(content.startsWith(format == 1 ? "unit,log,time" : "{\"unit\":1,"),
                 content.left(60));
        QCOMPARE(content.count('\n'), qsizetype(92 + (format == 1)));
    }

    // The report as a PDF of what is shown, and printing (to a PDF printer here): the header,
    // the counts and the rows in the window's language.
    void report_data()
    {
        QTest::addColumn<int>("language");
        QTest::addColumn<bool>("print");
        QTest::newRow("ru, PDF") << 0 << false;
        QTest::newRow("en, PDF") << 1 << false;
        QTest::newRow("en, printed") << 1 << true;
    }
    void report()
    {
        QFETCH(int, language);
        QFETCH(bool, print);
        auto form = open(language);
        QVERIFY(form);
        wholeYear(*form);
        form->LogBox->setCurrentIndex(1); // the faults
        QTRY_COMPARE(form->Model->total(), qint64(16));
        const QString pdf = m_dir.filePath(u"report-%1-%2.pdf"_s.arg(language).arg(print));
        Prompts::saveFile = [&](QWidget*, const QString&, const QString&, const QString&, int) {
            return pdf;
        };
        Prompts::print = [&](QWidget*, QPrinter& printer) {
            printer.setOutputFormat(QPrinter::PdfFormat);
            printer.setOutputFileName(pdf);
            return true;
        };
        QSignalSpy done(form.get(), &THistoryForm::done);
        (print ? form->PrintButton : form->ReportButton)->click();
        QVERIFY(done.wait(60000));
        QCOMPARE(done.first().first().toBool(), true);
        QVERIFY(QFileInfo(pdf).size() > 1000);
        const QString text = pdfText(pdf);
        if (text.isEmpty())
            QSKIP("pdftotext is not installed");
        QVERIFY2(text.contains(u"Блок центральный БЦ-1"_s), qPrintable(text.left(800)));
        QVERIFY2(text.contains(u"16"_s), qPrintable(text.left(800)));
        // A fault row of the table, in the window's language.
        const QString fault = language == 0 ? u"НЕИСПР"_s : u"FAULT"_s;
        QVERIFY2(text.contains(fault) || text.contains(language == 0 ? u"СВЯЗ"_s : u"LOST"_s),
                 qPrintable(text.left(2000)));
    }

    // The report is of the filter shown last, read with its rows: its counts even when the
    // table's count is still on its way, its range even when the edits were changed since
    // (without Show).
    void reportOfFilterShown()
    {
        auto form = open(1);
        QVERIFY(form);
        wholeYear(*form);
        form->LogBox->setCurrentIndex(1); // shows the year's faults, counted on the thread
        form->FromEdit->setDateTime(QDateTime(QDate(2014, 12, 30), QTime(0, 0)));
        const QString pdf = m_dir.filePath(u"report-shown.pdf"_s);
        QSignalSpy done(form.get(), &THistoryForm::done);
        form->writeReport(pdf, QPageSize(QPageSize::A4));
        QVERIFY(done.wait(60000));
        QCOMPARE(done.first().first().toBool(), true);
        const QString text = pdfText(pdf).simplified();
        if (text.isEmpty())
            QSKIP("pdftotext is not installed");
        QVERIFY2(text.contains(u"16 (trips: 0, faults: 16)"_s), qPrintable(text.left(800)));
        QVERIFY2(text.contains(u"01.01.2014 00:00:00 – 31.12.2014 23:59:59"_s),
                 qPrintable(text.left(800)));
    }

    // A name given while the server is stopped: the window says the archive is unavailable
    // and the list shows the name the archive keeps, not the one that was not kept.
    void aliasWhileDown()
    {
        PgCluster pg;
        if (!pg.binariesFound())
            QSKIP("no PostgreSQL server binaries");
        QVERIFY2(pg.start(), qPrintable(pg.error()));
        const QString url = pg.createDatabase(u"names"_s);
        {
            Archive a(ArchiveLocation::parse(url));
            QVERIFY(a.open());
            auto store = std::make_unique<LogStore>();
            store->Blocks[0].Number = 1;
            store->Blocks[0].Type = 1;
            const qint64 unit = a.registerUnit(UnitConfig::fromStore(*store, 1), 1000);
            QVERIFY(unit > 0);
            QVERIFY(EventQuery(a).setAlias(unit, u"Подстанция 1"_s));
        }
        auto form = open(0, url);
        QVERIFY(form);
        QCOMPARE(form->UnitList->rowCount(), 2);
        QCOMPARE(form->UnitList->item(1, 1)->text(), u"Подстанция 1"_s);

        pg.stop();
        form->UnitList->item(1, 1)->setText(u"Подстанция 2"_s);
        QTRY_VERIFY_WITH_TIMEOUT(form->InfoLabel->text().startsWith(archiveTextsFor(0).Unavailable),
                                 30000);
        QTRY_COMPARE_WITH_TIMEOUT(form->UnitList->item(1, 1)->text(), u"Подстанция 1"_s, 30000);
    }

    // A server that takes the connection and never answers: the window says it is reading
    // and its event loop runs until the open gives up (connect_timeout), then it says the
    // archive is unavailable, and lists nothing.
    void silentServer()
    {
        QTcpServer silent; // takes connections, never reads them
        QVERIFY(silent.listen(QHostAddress::LocalHost));
        const QString url =
            u"postgresql://lvu@127.0.0.1:%1/lvu?connect_timeout=2"_s.arg(silent.serverPort());
        const ArchiveTexts& t = archiveTextsFor(0);
        THistoryForm form(ArchiveLocation::parse(url), 0, &m_row, &m_run, &m_stop);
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
};

QTEST_MAIN(TestHistoryForm)
#include "tst_historyform.moc"

// The archive window over an archive filled by a download of the DEMO unit: the unit listed
// with its first block's name, the range limiting the rows, the tables decoded in the window's
// language with the RUN/STOP marks the trip colours use, and the export as table files.
// With LVU_SCREENSHOT_DIR set, the window is also captured there (run under xvfb-run).
#include "../link/LinkRig.h"

#include "archive/ArchiveRecorder.h"
#include "archive/ArchiveTexts.h"
#include "archive/TArchiveForm.h"

#include <QApplication>
#include <QDateTimeEdit>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QTableWidget>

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
        QCOMPARE(form.UnitList->rowCount(), 1);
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
        QCOMPARE(form.Trips.cell(0, 0), Reccord::tripHeader(language).at(0));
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

    // A window on an archive that cannot be opened says so and lists nothing.
    void unavailable()
    {
        QFile blocker(m_dir.filePath(u"file"_s));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        TArchiveForm form(ArchiveLocation::parse(blocker.fileName() + u"/a.sqlite"_s), 1, &m_row,
                          &m_run, &m_stop);
        QCOMPARE(form.UnitList->rowCount(), 0);
        QVERIFY(form.InfoLabel->text().startsWith(archiveTextsFor(1).Unavailable));
    }
};

QTEST_MAIN(TestArchiveForm)
#include "tst_archiveform.moc"

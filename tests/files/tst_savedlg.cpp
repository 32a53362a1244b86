// The table file dialog: which file a save goes to and when it asks, what a load does to the
// counts, labels and status bar, and that failures leave everything as it was.
#include "app/TMainForm.h"
#include "app/Windows.h"
#include "common/FileLimit.h"
#include "common/NonRegularFiles.h"
#include "files/TSaveDlg.h"
#include "files/TableFile.h"
#include "formkit/Prompts.h"
#include "link/TMonitorDlg.h"
#include "taghub/TagHub.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>
#include <QTimer>
#include <QToolButton>

using namespace Qt::StringLiterals;

class TestSaveDlg : public QObject
{
    Q_OBJECT

    struct Question {
        int count = 0;
        QString title;
        QString filter;
        QString directory;
        int index = 0;
        QString answer;
    };

    QTemporaryDir m_dir;
    Question m_save;
    Question m_open;
    QStringList m_errors;

    QString path(const QString& name) const { return m_dir.filePath(name); }
    static LogTable& table(int which)
    {
        return which == 1 ? MainForm->Core.FaultTable : MainForm->Core.TripTable;
    }
    static void fill(LogTable& t, int rows, const QString& text = u"ПУСК. Блок 3"_s)
    {
        t.setRowCount(rows + 1);
        for (int r = 1; r <= rows; ++r)
            t.setRow(r,
                     {u"01.05.2014"_s, u"12:14:%1"_s.arg(r, 2, 10, QChar(u'0')), text, u"RUN"_s});
    }
    static QByteArray readAll(const QString& file)
    {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    static void writeAll(const QString& file, const QByteArray& bytes)
    {
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }
    // Runs the dialog's confirmation as the user would after opening it.
    static bool confirm(int mode, int which)
    {
        SaveDlg->DialogMode = uint8_t(mode);
        SaveDlg->FormShow();
        SaveDlg->setItemIndex(which);
        QSignalSpy accepted(SaveDlg, &QDialog::accepted);
        SaveDlg->OKButtonClick();
        return accepted.count() == 1;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        TagHub::instance().setConfigPath(path(u"tavin.xml"_s));
    }

    void init()
    {
        m_save = {};
        m_open = {};
        m_errors.clear();
        Prompts::saveFile = [this](QWidget*, const QString& title, const QString& directory,
                                   const QString& filter, int index) {
            ++m_save.count;
            m_save.directory = directory;
            m_save.title = title;
            m_save.filter = filter;
            m_save.index = index;
            return m_save.answer;
        };
        Prompts::openFile = [this](QWidget*, const QString& title, const QString& directory,
                                   const QString& filter, int index) {
            ++m_open.count;
            m_open.directory = directory;
            m_open.title = title;
            m_open.filter = filter;
            m_open.index = index;
            return m_open.answer;
        };
        Prompts::error = [this](QWidget*, const QString&, const QString& text) {
            m_errors << text;
        };
        createWindows();
        QVERIFY(SaveDlg && MonitorDlg);
    }

    void cleanup()
    {
        destroyWindows();
        Prompts::restoreDefaults();
    }

    void texts_data()
    {
        QTest::addColumn<int>("language");
        QTest::addColumn<QStringList>("items");
        QTest::addColumn<QString>("ok");
        QTest::addColumn<QString>("cancel");
        QTest::newRow("Russian") << 0 << QStringList{u"Срабатывания"_s, u"Неисправности"_s}
                                 << u"Применить"_s << u"Отмена"_s;
        // "Аpply" with the Cyrillic А.
        QTest::newRow("English") << 1 << QStringList{u"Trips"_s, u"Faults"_s} << u"\u0410pply"_s
                                 << u"Cancel"_s;
    }
    void texts()
    {
        QFETCH(int, language);
        MainForm->Core.LanguageFlag = int8_t(language);
        SaveDlg->setItemIndex(1);
        SaveDlg->FormShow();
        QFETCH(QStringList, items);
        QCOMPARE(SaveDlg->radioItems(), items);
        QCOMPARE(SaveDlg->itemIndex(), 0); // the trip table again at every opening
        QFETCH(QString, ok);
        QCOMPARE(SaveDlg->OKButton->text(), ok);
        QFETCH(QString, cancel);
        QCOMPARE(SaveDlg->CancelBtn->text(), cancel);
        QCOMPARE(SaveDlg->size(), QSize(269, 214));
    }

    void filters()
    {
        // Entries in the system's order: the filter index names the table. Each shows its
        // mask once; every file is "*" where names need no dot.
#ifdef Q_OS_WIN
        const QString all = u"All Files (*.*)"_s;
#else
        const QString all = u"All Files (*)"_s;
#endif
        QCOMPARE(TSaveDlg::saveFilter(), u"Event Files (*.csv);;Fault Files (*.csv);;"_s + all);
        QCOMPARE(TSaveDlg::openFilter(),
                 u"Event Files (*.csv);;Fault Files (*.csv);;App Files (*.exe);;"_s + all);
    }

    // The file dialogs start in the folder of the table last saved or loaded, also after the
    // program has been closed and started again.
    void dialogsStartWhereTheLastTableWas()
    {
        QDir(m_dir.path()).mkpath(u"saved"_s);
        QDir(m_dir.path()).mkpath(u"loaded"_s);
        fill(table(0), 3);
        m_save.answer = path(u"saved/trips.csv"_s);
        QVERIFY(confirm(2, 0));
        cleanup();
        init(); // a new run
        m_open.answer = path(u"saved/trips.csv"_s);
        QVERIFY(confirm(0, 1));
        QCOMPARE(m_open.directory, path(u"saved"_s));

        QFile::copy(path(u"saved/trips.csv"_s), path(u"loaded/faults.csv"_s));
        m_open.answer = path(u"loaded/faults.csv"_s);
        QVERIFY(confirm(0, 1));
        fill(table(1), 2);
        m_save.answer = path(u"loaded/f2.csv"_s);
        QVERIFY(confirm(2, 1));
        QCOMPARE(m_save.directory, path(u"loaded"_s));
    }

    void csvTarget_data()
    {
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QString>("target");
        QTest::newRow("extension replaced") << u"/d/log.txt"_s << u"/d/log.csv"_s;
        QTest::newRow("cut at the first dot") << u"/d/log.2014.csv"_s << u"/d/log.csv"_s;
        QTest::newRow("no extension") << u"/d/log"_s << u"/d/log.csv"_s;
        QTest::newRow("only .csv") << u"/d/.csv"_s << u"/d/.csv"_s;
        QTest::newRow("dot in the folder") << u"/d.x/log"_s << u"/d.x/log.csv"_s;
    }
    void csvTarget()
    {
        QFETCH(QString, chosen);
        QFETCH(QString, target);
        QCOMPARE(TSaveDlg::csvTarget(chosen), target);
    }

    void saveRemembersFileAndAsksNoMore_data()
    {
        QTest::addColumn<int>("which");
        QTest::addColumn<int>("language");
        QTest::newRow("trips, Russian") << 0 << 0;
        QTest::newRow("faults, English") << 1 << 1;
    }
    void saveRemembersFileAndAsksNoMore()
    {
        QFETCH(int, which);
        QFETCH(int, language);
        MainForm->Core.LanguageFlag = int8_t(language);
        fill(table(which), 5);
        m_save.answer = path(u"log.txt"_s);
        const QString target = path(u"log.csv"_s);

        QVERIFY(confirm(1, which));
        QCOMPARE(m_save.count, 1);
        QCOMPARE(m_save.index, which + 1);
        QCOMPARE(m_save.filter, TSaveDlg::saveFilter());
        QCOMPARE(which == 1 ? SaveDlg->FaultFileName : SaveDlg->TripFileName, target);
        QCOMPARE(which == 1 ? SaveDlg->TripFileName : SaveDlg->FaultFileName, QString());
        QCOMPARE(MainForm->statusPanel(1), MainForm->Core.StatusTexts()[SavedInText] + target);
        QVERIFY(readAll(target).startsWith("01.05.2014;12:14:01;"));
        QVERIFY(!QFile::exists(path(u"log.txt"_s)));

        // The second save replaces the remembered file without asking.
        fill(table(which), 2, u"СТОП. Блок 4"_s);
        QVERIFY(confirm(1, which));
        QCOMPARE(m_save.count, 1);
        const QByteArray bytes = readAll(target);
        QCOMPARE(bytes.count("\r\n"), 2);
        QVERIFY(bytes.endsWith("\r\n"));
        QVERIFY(!bytes.contains(";RUN"));
        QCOMPARE(m_errors, QStringList());
    }

    void saveAsAlwaysAsks()
    {
        fill(table(0), 3);
        m_save.answer = path(u"first"_s);
        QVERIFY(confirm(1, 0));
        QCOMPARE(SaveDlg->TripFileName, path(u"first.csv"_s));

        m_save.answer = path(u"second.dat"_s);
        QVERIFY(confirm(2, 0));
        QCOMPARE(m_save.count, 2);
        QCOMPARE(SaveDlg->TripFileName, path(u"second.csv"_s));

        // A cancelled Save As forgets the file and keeps the dialog open...
        m_save.answer.clear();
        QVERIFY(!confirm(2, 0));
        QCOMPARE(m_save.count, 3);
        QCOMPARE(SaveDlg->TripFileName, QString());
        QCOMPARE(MainForm->statusPanel(1),
                 MainForm->Core.StatusTexts()[SavedInText] + path(u"second.csv"_s));
        // ...so the next Save asks again.
        QVERIFY(!confirm(1, 0));
        QCOMPARE(m_save.count, 4);
    }

    void rememberedFileGoneAsksAgain()
    {
        fill(table(0), 1);
        m_save.answer = path(u"gone"_s);
        QVERIFY(confirm(1, 0));
        QVERIFY(QFile::remove(path(u"gone.csv"_s)));
        QVERIFY(confirm(1, 0));
        QCOMPARE(m_save.count, 2);
        QVERIFY(QFile::exists(path(u"gone.csv"_s)));
    }

    void headerOnlyTableWritesNothing()
    {
        fill(table(0), 2);
        m_save.answer = path(u"kept"_s);
        QVERIFY(confirm(1, 0));
        const QString target = path(u"kept.csv"_s);
        writeAll(target, "old contents\r\n");
        const QString status = MainForm->statusPanel(1);

        table(0).setRowCount(1);
        QVERIFY(confirm(1, 0)); // nothing to write: the dialog closes
        QCOMPARE(readAll(target), QByteArray("old contents\r\n"));
        QCOMPARE(MainForm->statusPanel(1), status);
        QCOMPARE(SaveDlg->TripFileName, target);
        QCOMPARE(m_errors, QStringList());
    }

    void failedWriteChangesNothing_data()
    {
        QTest::addColumn<QString>("chosen");
        // The chosen name leads to a folder: it cannot be replaced by a file.
        QTest::newRow("target is a folder") << u"folder"_s;
        // The chosen folder is a file: the file cannot be created.
        QTest::newRow("folder is a file") << u"plain/x"_s;
    }
    void failedWriteChangesNothing()
    {
        QFETCH(QString, chosen);
        QVERIFY(QDir(m_dir.path()).mkpath(u"folder.csv"_s));
        writeAll(path(u"plain"_s), "not a folder");
        fill(table(0), 4);
        m_save.answer = path(u"ok"_s);
        QVERIFY(confirm(1, 0));
        const QString status = MainForm->statusPanel(1);
        const QByteArray saved = readAll(path(u"ok.csv"_s));

        // Save As to the failing target.
        m_save.answer = path(chosen);
        fill(table(0), 6);
        QVERIFY(!confirm(2, 0)); // the dialog stays open
        QCOMPARE(m_errors.size(), 1);
        const QString target = TSaveDlg::csvTarget(path(chosen));
        QVERIFY2(m_errors[0].contains(QDir::toNativeSeparators(target)), qPrintable(m_errors[0]));
        QCOMPARE(MainForm->statusPanel(1), status);
        QCOMPARE(SaveDlg->TripFileName, QString()); // emptied by Save As, not set by the failure
        QCOMPARE(readAll(path(u"ok.csv"_s)), saved);
        QVERIFY(QFileInfo(path(u"plain"_s)).isFile());
    }

    // A disk that fills up during a save (a file size limit here): the message names the file
    // and the reason in the language of the window, the old file stays byte for byte, no
    // temporary file is left, and nothing claims the table was saved.
    void fullDiskSaveReported_data()
    {
        QTest::addColumn<int>("language");
        QTest::addColumn<QString>("text");
        QTest::newRow("ru") << 0 << u"Не удалось сохранить таблицу в файл"_s;
        QTest::newRow("en") << 1 << u"Cannot save the table to"_s;
    }
    void fullDiskSaveReported()
    {
        QFETCH(int, language);
        QFETCH(QString, text);
        MainForm->Core.LanguageFlag = int8_t(language);
        const QString name = u"full%1"_s.arg(language);
        fill(table(1), 4);
        m_save.answer = path(name);
        QVERIFY(confirm(1, 1));
        const QString target = path(name + u".csv"_s);
        const QByteArray old = readAll(target);
        const QString status = MainForm->statusPanel(1);

        fill(table(1), 300); // about 17 KB: one last write, cut short
        bool closed = true;
        {
            filelimit::Scoped limit(4096);
            QVERIFY(limit.ok());
            closed = confirm(1, 1);
        }
        QVERIFY(!closed);
        QCOMPARE(m_errors.size(), 1);
        QVERIFY2(m_errors[0].startsWith(text), qPrintable(m_errors[0]));
        QVERIFY2(m_errors[0].contains(QDir::toNativeSeparators(target)), qPrintable(m_errors[0]));
        QVERIFY2(m_errors[0].contains(filelimit::reason()), qPrintable(m_errors[0]));
        QCOMPARE(readAll(target), old);
        QCOMPARE(QDir(m_dir.path()).entryList({name + u"*"_s}, QDir::Files | QDir::Hidden),
                 QStringList{name + u".csv"_s});
        QCOMPARE(MainForm->statusPanel(1), status);
        QCOMPARE(SaveDlg->FaultFileName, target);
    }

    // Names with control characters (a NUL, CR, LF, any below 0x20) are saved as blanks: the
    // file loads back to the same rows, none lost or split.
    void controlCharactersSavedAsBlanks()
    {
        QString name = u"Блок"_s;
        for (char16_t c = 0; c < 0x20; ++c)
            name += QChar(c) + u"x"_s;
        fill(table(0), 5, u"ПУСК."_s + name);
        table(0).setCell(1, 3, u"12:00\r\n:00"_s);
        m_save.answer = path(u"control"_s);
        QVERIFY(confirm(1, 0));
        const QString target = path(u"control.csv"_s);
        QCOMPARE(readAll(target).count("\r\n"), 5);

        std::vector<LogTable::Row> saved = table(0).rows();
        m_open.answer = target;
        QVERIFY(confirm(0, 0));
        const std::vector<LogTable::Row>& loaded = table(0).rows();
        QCOMPARE(loaded.size(), saved.size());
        for (size_t r = 0; r < saved.size(); ++r) {
            for (int c = 0; c < 3; ++c) {
                QString expected = saved[r][size_t(c)];
                for (QChar& ch : expected)
                    if (ch.unicode() < 0x20)
                        ch = u' ';
                QCOMPARE(loaded[r][size_t(c)], expected);
            }
        }
    }

    void loadSetsCountsAndStatus_data()
    {
        QTest::addColumn<int>("which");
        QTest::addColumn<int>("language");
        QTest::newRow("trips, Russian") << 0 << 0;
        QTest::newRow("faults, English") << 1 << 1;
    }
    void loadSetsCountsAndStatus()
    {
        QFETCH(int, which);
        QFETCH(int, language);
        TMainForm& m = *MainForm;
        m.Core.LanguageFlag = int8_t(language);
        LogStore& s = m.Core.Store;
        s.TripCount = 25;
        s.FaultCount = 3;
        s.TripsSinceReset = 7;
        s.FaultsSinceReset = 2;
        s.TripRow = 26;
        s.FaultRow = 4;
        fill(table(which), 34);
        fill(table(1 - which), 2);
        for (QLabel* l : {m.EventPanelLabel1, m.EventLabel1, m.ErrorPanelLabel, m.ErrorLabel1})
            l->setText(u"Считано 25"_s);
        const QString file = path(u"in.txt"_s); // no extension is added when loading
        writeAll(file, "01.05.2014;12:14:15;СТОП. a;b\r\n;;\r\n ; ; ");
        m_open.answer = file;

        QVERIFY(confirm(0, which));
        QCOMPARE(m_open.count, 1);
        QCOMPARE(m_open.title, m.Core.StatusTexts()[OpenText]);
        QCOMPARE(m_open.index, which + 1);
        QCOMPARE(m_open.filter, TSaveDlg::openFilter());
        QCOMPARE(table(which).RowCount(), 4);
        QCOMPARE(table(1 - which).RowCount(), 3);
        QCOMPARE(s.TripCount, 0);
        QCOMPARE(s.FaultCount, 0);
        QCOMPARE(s.TripsSinceReset, 0u);
        QCOMPARE(s.FaultsSinceReset, 0u);
        QCOMPARE(s.TripRow, 1);
        QCOMPARE(s.FaultRow, 1);
        QCOMPARE(m.statusPanel(1), m.Core.StatusTexts()[LoadedFromText] + file);
        QLabel* panel = which == 1 ? m.ErrorPanelLabel : m.EventPanelLabel1;
        QLabel* page = which == 1 ? m.ErrorLabel1 : m.EventLabel1;
        QLabel* other = which == 1 ? m.EventPanelLabel1 : m.ErrorPanelLabel;
        QCOMPARE(panel->text(), QString());
        QCOMPARE(page->text(), QString());
        QCOMPARE(other->text(), u"Считано 25"_s);
        QVERIFY(m.ToolButton2->isEnabled());
        QCOMPARE(m_errors, QStringList());
    }

    void loadSwitchesMonitoringOff()
    {
        MainForm->Core.PollingOn = 1;
        MainForm->Core.Store.TripCount = 5;
        const QString file = path(u"in.csv"_s);
        writeAll(file, "a;b;c\r\n");
        m_open.answer = file;
        QVERIFY(confirm(0, 0));
        // The monitoring dialog's confirmation runs after the load, with no records held.
        QVERIFY(MonitorDlg->RunTimer.isActive());
        QTRY_VERIFY(!MonitorDlg->RunTimer.isActive());
        QCOMPARE(MainForm->Core.PollingOn, 0);
    }

    void cancelledFileDialogKeepsDialogOpen()
    {
        fill(table(0), 2);
        MainForm->Core.Store.TripCount = 2;
        m_open.answer.clear();
        QVERIFY(!confirm(0, 0));
        QCOMPARE(m_open.count, 1);
        QCOMPARE(MainForm->Core.Store.TripCount, 2);
        QCOMPARE(table(0).RowCount(), 3);
        m_save.answer.clear();
        QVERIFY(!confirm(1, 0));
        QCOMPARE(SaveDlg->TripFileName, QString());
    }

    void failedLoadChangesNothing()
    {
        TMainForm& m = *MainForm;
        fill(table(0), 3);
        m.Core.Store.TripCount = 3;
        m.setStatusPanelText(1, u"before"_s);
        m.EventPanelLabel1->setText(u"label"_s);
        const QString missing = path(u"missing.csv"_s);
        m_open.answer = missing;

        QVERIFY(!confirm(0, 0)); // stays open
        QCOMPARE(m_errors.size(), 1);
        QVERIFY2(m_errors[0].contains(QDir::toNativeSeparators(missing)), qPrintable(m_errors[0]));
        QCOMPARE(table(0).RowCount(), 4);
        QCOMPARE(table(0).cell(2, 1), u"ПУСК. Блок 3"_s);
        QCOMPARE(m.Core.Store.TripCount, 3);
        QCOMPARE(m.statusPanel(1), u"before"_s);
        QCOMPARE(m.EventPanelLabel1->text(),
                 QString()); // emptied before reading, as the system does
    }

    // A FIFO chosen to load (nothing writes to it) is a file that cannot be read: the message
    // at once, the window never waits on it, the table and the FIFO as they were.
    void fifoNotLoaded()
    {
        fill(table(0), 3);
        const QString fifo = path(u"pipe.csv"_s);
        QVERIFY(special::makeFifo(fifo));
        m_open.answer = fifo;
        bool closed = true;
        {
            special::FifoRelease release(fifo);
            closed = confirm(0, 0);
            QVERIFY2(!release.released(), "the window waited on the FIFO");
        }
        QVERIFY(!closed);
        QCOMPARE(m_errors.size(), 1);
        QVERIFY2(m_errors[0].contains(QDir::toNativeSeparators(fifo)), qPrintable(m_errors[0]));
        QCOMPARE(table(0).RowCount(), 4);
        QCOMPARE(table(0).cell(2, 1), u"ПУСК. Блок 3"_s);
        QCOMPARE(special::kindOf(fifo), u"fifo"_s);
    }

    // A file far above any log's size (a line of ten million characters among ordinary
    // ones) is read in the background: the event loop keeps turning while it loads (a
    // zero-interval timer fires between the start and the rows arriving), the rows arrive
    // whole, the grid paints them, and a save writes the same bytes back. Cancel while it
    // loads leaves the table as it was.
    void largeFileLoadsInTheBackground_data()
    {
        QTest::addColumn<bool>("cancel");
        QTest::newRow("loaded") << false;
        QTest::newRow("cancelled while loading") << true;
    }
    void largeFileLoadsInTheBackground()
    {
        QFETCH(bool, cancel);
        TMainForm& m = *MainForm;
        fill(table(0), 2);
        const QByteArray longText(10'000'000, '\xFB'); // "ы" in Windows-1251
        const QByteArray content = "01.05.2014;12:14:15;\xD1\xD2\xCE\xCF.\xC0\r\n"
                                   "02.05.2014;00:00:01;" +
                                   longText + "\r\n ; ; \r\n";
        const QString file = path(u"large.csv"_s);
        writeAll(file, content);
        m_open.answer = file;

        int ticks = 0, ticksAtRows = -1;
        QTimer tick;
        tick.setInterval(0);
        connect(&tick, &QTimer::timeout, &tick, [&] { ++ticks; });
        connect(&table(0), &LogTable::modelReset, &tick, [&] { ticksAtRows = ticks; });
        tick.start();
        QSignalSpy accepted(SaveDlg, &QDialog::accepted);
        SaveDlg->DialogMode = 0;
        SaveDlg->FormShow();
        SaveDlg->setItemIndex(0);
        const int ticksAtStart = ticks;
        SaveDlg->OKButtonClick();
        QVERIFY2(ticksAtRows < 0, "the file was read while the event loop stood still");
        QVERIFY(!SaveDlg->OKButton->isEnabled()); // waits for the file
        if (cancel) {
            SaveDlg->CancelBtn->click();
            QVERIFY(SaveDlg->OKButton->isEnabled());
            QThreadPool::globalInstance()->waitForDone(); // the file is read
            QSignalSpy turned(&tick, &QTimer::timeout);
            QVERIFY(turned.wait()); // ... and its notice handled
            QCOMPARE(ticksAtRows, -1);
            QCOMPARE(table(0).RowCount(), 3);
            QCOMPARE(table(0).cell(2, 1), u"ПУСК. Блок 3"_s);
            QVERIFY(!m.statusPanel(1).startsWith(m.Core.StatusTexts()[LoadedFromText]));
            QCOMPARE(accepted.count(), 0);
            return;
        }
        QTRY_COMPARE_WITH_TIMEOUT(accepted.count(), 1, 120000);
        QVERIFY(ticksAtRows > ticksAtStart);
        QVERIFY(SaveDlg->OKButton->isEnabled());

        QCOMPARE(table(0).RowCount(), 4);
        QCOMPARE(table(0).cell(2, 1), u"СТОП.А"_s);
        QCOMPARE(table(0).cell(3, 1), u"СТОП"_s);
        QCOMPARE(table(0).cell(2, 2), QString(10'000'000, u'ы'));
        QCOMPARE(m.statusPanel(1), m.Core.StatusTexts()[LoadedFromText] + file);
        const QImage shot = m.EventPanelGrid->grab().toImage(); // paints the long cell
        QVERIFY(!shot.isNull());

        const QString back = path(u"back.csv"_s);
        QVERIFY(WriteTableFile(table(0), back));
        QVERIFY(readAll(back) == content);
    }

    void otherModeDoesNothing()
    {
        m_save.answer = path(u"x"_s);
        m_open.answer = path(u"x"_s);
        QVERIFY(!confirm(3, 0));
        QCOMPARE(m_save.count + m_open.count, 0);
    }
};

QTEST_MAIN(TestSaveDlg)
#include "tst_savedlg.moc"

// Saves onto a disk that fills up during the write: a table file or tavin.xml that cannot be
// written whole leaves the old file byte for byte, gives the path and the system's reason,
// and leaves no temporary file. The disk is filled for real by a file size limit in a child:
// this same program, started with LVU_FULLDISK set, writes one file under the limit and exits
// 0 when the write reported success, 1 (the message on stderr) when it reported failure. A
// child that left SIGXFSZ at its default is not ended by the signal either: the write fails.
#include "common/FileLimit.h"
#include "files/ConfigFile.h"
#include "files/TableFile.h"
#include "log/LogTable.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>

namespace
{

const char* const ChildVar = "LVU_FULLDISK"; // "table ROWS PATH" or "config PATH"

// Rows of exactly 64 bytes a line ("date;time;text" and CR LF), so that sizes are known:
// 16,384 lines are one MiB.
void fillTable(LogTable& t, int rows)
{
    std::vector<LogTable::Row> data(static_cast<size_t>(rows));
    for (int r = 0; r < rows; ++r) {
        const QString text = QStringLiteral("ПУСК.Вход %1").arg(r, 7, 10, QLatin1Char('0'));
        data[size_t(r)] = {QStringLiteral("05.01.2014"),
                           QStringLiteral("12:%1:%2")
                               .arg(r / 60 % 60, 2, 10, QLatin1Char('0'))
                               .arg(r % 60, 2, 10, QLatin1Char('0')),
                           text.leftJustified(42, QLatin1Char('.')), QStringLiteral("ПУСК")};
    }
    t.setRows(std::move(data));
}

bool writeTable(int rows, const QString& path, QString* error = nullptr)
{
    LogTable t;
    fillTable(t, rows);
    return WriteTableFile(t, path, error);
}

LinkSettings newSettings()
{
    LinkSettings s = LinkSettings::defaults();
    s.PortName = "/dev/ttyUSB7";
    s.Baud = "9600";
    s.ModbusAddress = "17";
    return s;
}

int child(const QStringList& args)
{
    QString error;
    bool ok = false;
    if (args.value(0) == QLatin1String("table") && args.size() == 3)
        ok = writeTable(args[1].toInt(), args[2], &error);
    else if (args.value(0) == QLatin1String("config") && args.size() == 2)
        ok = WriteConfigFile(newSettings(), args[1], &error) == 0;
    else
        error = QStringLiteral("bad child arguments");
    if (!ok)
        std::fputs(qPrintable(error), stderr);
    return ok ? 0 : 1;
}

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

bool writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

struct Result {
    int code = -1;
    QString err;
};

// Runs the child under a file size limit of limit bytes, SIGXFSZ ignored or at its default.
Result runChild(const QString& what, qint64 limit,
                filelimit::Signal signal = filelimit::Signal::Ignored)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(ChildVar), what);
    p.setProcessEnvironment(env);
    filelimit::applyTo(p, limit, signal);
    p.start(QCoreApplication::applicationFilePath(), {});
    Result r;
    if (!p.waitForFinished(120000))
        return r;
    r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -2;
    r.err = QString::fromLocal8Bit(p.readAllStandardError());
    return r;
}

} // namespace

class TestFullDisk : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;
    int m_case = 0;

    // A folder of its own for each case, holding the old file.
    QString freshFolder()
    {
        const QString folder = m_dir.filePath(QStringLiteral("case%1").arg(++m_case));
        QDir().mkpath(folder);
        return folder;
    }

    // After a failed write: the old file as it was, nothing else in its folder, and a message
    // with the path and the reason.
    static void checkUnharmed(const Result& r, const QString& target, const QByteArray& old)
    {
        QCOMPARE(r.code, 1);
        QVERIFY2(r.err.contains(QDir::toNativeSeparators(target)), qPrintable(r.err));
        QVERIFY2(r.err.contains(filelimit::reason()), qPrintable(r.err));
        QCOMPARE(readAll(target), old);
        QCOMPARE(QDir(QFileInfo(target).path())
                     .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{QFileInfo(target).fileName()});
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    void tableFile_data()
    {
        QTest::addColumn<int>("rows");
        QTest::addColumn<qint64>("limit");     // bytes of room
        QTest::addColumn<bool>("shortOfSize"); // limit counts back from the file's size
        QTest::addColumn<bool>("fits");
        QTest::addColumn<bool>("signalAtDefault"); // SIGXFSZ as a shell leaves it
        // 300 rows: about 19 KB, all of it in the last write.
        QTest::newRow("small, no room at all") << 300 << qint64(0) << false << false << false;
        QTest::newRow("small, 4 KiB of room") << 300 << qint64(4096) << false << false << false;
        QTest::newRow("small, one byte short") << 300 << qint64(1) << true << false << false;
        QTest::newRow("small, room enough") << 300 << qint64(0) << true << true << false;
        QTest::newRow("small, 4 KiB of room, SIGXFSZ at its default")
            << 300 << qint64(4096) << false << false << true;
        // Two MiB and 100 lines: two full blocks and a short last one.
        const int big = 2 * 16384 + 100;
        QTest::newRow("big, cut in the first block")
            << big << qint64(100000) << false << false << false;
        QTest::newRow("big, cut in the middle block")
            << big << qint64(1536 * 1024) << false << false << false;
        QTest::newRow("big, cut in the last partial block")
            << big << qint64(3000) << true << false << false;
        QTest::newRow("big, one byte short") << big << qint64(1) << true << false << false;
        QTest::newRow("big, room enough") << big << qint64(0) << true << true << false;
        QTest::newRow("big, cut in the middle block, SIGXFSZ at its default")
            << big << qint64(1536 * 1024) << false << false << true;
    }
    void tableFile()
    {
        QFETCH(int, rows);
        QFETCH(qint64, limit);
        QFETCH(bool, shortOfSize);
        QFETCH(bool, fits);
        QFETCH(bool, signalAtDefault);
        const QString folder = freshFolder();
        const QString reference = m_dir.filePath(QStringLiteral("reference%1.csv").arg(m_case));
        QVERIFY(writeTable(rows, reference));
        const QByteArray expected = readAll(reference);
        QCOMPARE(expected.size(), qsizetype(rows) * 64);
        if (shortOfSize)
            limit = expected.size() - limit;

        const QString target = folder + QStringLiteral("/table.csv");
        const QByteArray old = "01.02.2013;10:11:12;СТОП.Старый\r\n";
        QVERIFY(writeBytes(target, old));
        const Result r =
            runChild(QStringLiteral("table %1 %2").arg(rows).arg(target), limit,
                     signalAtDefault ? filelimit::Signal::Default : filelimit::Signal::Ignored);
        if (fits) {
            QVERIFY2(r.code == 0, qPrintable(r.err));
            QCOMPARE(readAll(target), expected);
        } else {
            checkUnharmed(r, target, old);
        }
    }

    void configFile_data()
    {
        QTest::addColumn<qint64>("limit");
        QTest::addColumn<bool>("shortOfSize");
        QTest::addColumn<bool>("fits");
        QTest::newRow("no room at all") << qint64(0) << false << false;
        QTest::newRow("room for two lines") << qint64(90) << false << false;
        QTest::newRow("one byte short") << qint64(1) << true << false;
        QTest::newRow("room enough") << qint64(0) << true << true;
    }
    void configFile()
    {
        QFETCH(qint64, limit);
        QFETCH(bool, shortOfSize);
        QFETCH(bool, fits);
        const QString reference = m_dir.filePath(QStringLiteral("reference%1.xml").arg(m_case));
        QCOMPARE(WriteConfigFile(newSettings(), reference), 0);
        const QByteArray expected = readAll(reference);
        if (shortOfSize)
            limit = expected.size() - limit;

        const QString target = freshFolder() + QStringLiteral("/tavin.xml");
        LinkSettings oldSettings = LinkSettings::defaults();
        QCOMPARE(WriteConfigFile(oldSettings, target), 0);
        const QByteArray old = readAll(target);
        const Result r = runChild(QStringLiteral("config ") + target, limit);
        if (fits) {
            QVERIFY2(r.code == 0, qPrintable(r.err));
            QCOMPARE(readAll(target), expected);
        } else {
            QCOMPARE(r.code, 1);
            QVERIFY2(r.err.contains(filelimit::reason()), qPrintable(r.err));
            QCOMPARE(readAll(target), old);
            QCOMPARE(QDir(QFileInfo(target).path())
                         .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                     QStringList{QStringLiteral("tavin.xml")});
        }
    }
};

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (qEnvironmentVariableIsSet(ChildVar))
        return child(qEnvironmentVariable(ChildVar).split(QLatin1Char(' ')));
    TestFullDisk test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_fulldisk.moc"

// A table save killed at any moment leaves either the old file or the complete new one, never
// a part of the new one. The saving is done by a child: this same program, started with
// LVU_SAVEKILL_TARGET set, writes a 2,000,000-row table to that path and exits.
// (Loading random bytes and every byte value of Windows-1251 is covered by tst_tablefile.)
#include "files/TableFile.h"
#include "log/LogTable.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cstdio>

namespace
{

const char* const TargetVar = "LVU_SAVEKILL_TARGET";
constexpr int BigRows = 2000000;
constexpr int Bound = 60000; // a full save of the big table takes far less

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// The child: builds the big table, says "writing" on stdout, saves it, exits 0 on success.
int saveBigTable(const QString& path)
{
    QStringList texts; // a few hundred different texts, shared by the rows
    for (int i = 0; i < 500; ++i)
        texts << QStringLiteral("ПУСК.Блок %1 вход %2").arg(i).arg(i % 7);
    QStringList times; // an hour of seconds
    for (int s = 0; s < 3600; ++s)
        times << QStringLiteral("12:%1:%2")
                     .arg(s / 60, 2, 10, QLatin1Char('0'))
                     .arg(s % 60, 2, 10, QLatin1Char('0'));
    const QString date = QStringLiteral("03.01.2014"), mark = QStringLiteral("RUN");
    std::vector<LogTable::Row> rows(BigRows);
    for (int r = 0; r < BigRows; ++r)
        rows[size_t(r)] = {date, times.at(r % times.size()), texts.at(r % texts.size()), mark};
    LogTable table;
    table.setRows(std::move(rows));
    std::fputs("writing\n", stdout);
    std::fflush(stdout);
    QString error;
    if (!WriteTableFile(table, path, &error)) {
        std::fputs(qPrintable(error), stderr);
        return 1;
    }
    return 0;
}

} // namespace

class TestSaveKill : public QObject
{
    Q_OBJECT
    QTemporaryDir dir;
    QByteArray oldBytes, newBytes;

    // Starts the child saving to path; returns once it has begun to write (or has failed).
    bool startSave(QProcess& child, const QString& path)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(TargetVar), path);
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(), {});
        QByteArray out;
        while (!out.contains("writing\n")) {
            QSignalSpy spy(&child, &QProcess::readyReadStandardOutput);
            out += child.readAllStandardOutput();
            if (out.contains("writing\n"))
                break;
            if (child.state() == QProcess::NotRunning || !spy.wait(Bound))
                return false;
            out += child.readAllStandardOutput();
        }
        return true;
    }

    // A small old file at path.
    bool writeOld(const QString& path)
    {
        LogTable t;
        t.setRows({{QStringLiteral("01.02.2013"), QStringLiteral("10:11:12"),
                    QStringLiteral("СТОП.Старый"), QStringLiteral("STOP")}});
        return WriteTableFile(t, path);
    }

private Q_SLOTS:
    // The old file, and the new file as a save left alone writes it.
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        const QString oldPath = dir.filePath(QStringLiteral("old.csv"));
        QVERIFY(writeOld(oldPath));
        oldBytes = readAll(oldPath);
        QVERIFY(!oldBytes.isEmpty());

        const QString fresh = dir.filePath(QStringLiteral("fresh.csv"));
        QVERIFY(writeOld(fresh));
        QProcess child;
        QVERIFY(startSave(child, fresh));
        QTRY_COMPARE_WITH_TIMEOUT(child.state(), QProcess::NotRunning, Bound);
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), 0);
        newBytes = readAll(fresh);
        QVERIFY(newBytes.endsWith("\r\n"));
        QCOMPARE(newBytes.count('\n'), qsizetype(BigRows));
    }

    void killedSave_data()
    {
        QTest::addColumn<int>("delayMs"); // from the start of writing to the kill
        for (int ms : {0, 10, 50, 100, 200, 300})
            QTest::addRow("%d ms", ms) << ms;
    }
    // Killed with SIGKILL: the target is byte for byte the old file or the whole new one.
    void killedSave()
    {
        QFETCH(int, delayMs);
        const QString target = dir.filePath(QStringLiteral("target-%1.csv").arg(delayMs));
        QVERIFY(writeOld(target));
        QProcess child;
        QVERIFY(startSave(child, target));
        QTimer::singleShot(delayMs, &child, &QProcess::kill);
        QTRY_COMPARE_WITH_TIMEOUT(child.state(), QProcess::NotRunning, Bound);
        const QByteArray got = readAll(target);
        QVERIFY2(got == oldBytes || got == newBytes,
                 qPrintable(QStringLiteral("%1 bytes: neither the old file (%2) nor the new (%3)")
                                .arg(got.size())
                                .arg(oldBytes.size())
                                .arg(newBytes.size())));
        if (child.exitStatus() == QProcess::NormalExit) // the save won the race
            QCOMPARE(got, newBytes);
    }

    // Killed before a first save of a new name: no file, or the whole new one.
    void killedFirstSave()
    {
        const QString target = dir.filePath(QStringLiteral("first.csv"));
        QProcess child;
        QVERIFY(startSave(child, target));
        QTimer::singleShot(50, &child, &QProcess::kill);
        QTRY_COMPARE_WITH_TIMEOUT(child.state(), QProcess::NotRunning, Bound);
        if (QFile::exists(target))
            QCOMPARE(readAll(target), newBytes);
    }
};

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsSet(TargetVar)) {
        QCoreApplication app(argc, argv);
        return saveBigTable(qEnvironmentVariable(TargetVar));
    }
    QCoreApplication app(argc, argv);
    TestSaveKill test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_savekill.moc"

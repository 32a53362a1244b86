// Saving and loading table files of 10,000 and 1,000,000 lines: time and peak memory.
// Each measurement runs in a process of its own so that its peak (ru_maxrss) is its own:
//   bench_tablefile                 runs the whole series and prints the figures
//   bench_tablefile write N FILE    builds a table of N rows and saves it
//   bench_tablefile read FILE       loads FILE into an empty table
#include "files/TableFile.h"
#include "log/LogTable.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>

#ifdef Q_OS_UNIX
#include <sys/resource.h>
#endif

namespace
{
// Processor time of this process (user + system), milliseconds.
double cpuMs()
{
#ifdef Q_OS_UNIX
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return (double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 +
            double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3);
#else
    return 0;
#endif
}

double peakMiB()
{
#ifdef Q_OS_UNIX
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_maxrss) / 1024.0; // kilobytes on Linux
#else
    return 0;
#endif
}

// Rows like a saved trip log: the date changes every 50 rows, the time every row, texts of
// two dozen Cyrillic characters, a blank tail.
std::vector<LogTable::Row> makeRows(int n)
{
    std::vector<LogTable::Row> rows;
    rows.reserve(size_t(n));
    const QString run = QStringLiteral("ПУСК"), stop = QStringLiteral("СТОП");
    QString date;
    for (int i = 0; i < n; ++i) {
        if (i % 50 == 0)
            date = QStringLiteral("%1.%2.20%3")
                       .arg(1 + i / 50 % 28, 2, 10, QLatin1Char('0'))
                       .arg(1 + i / 1400 % 12, 2, 10, QLatin1Char('0'))
                       .arg(14 + i / 16800 % 10);
        const QString time = QStringLiteral("%1:%2:%3")
                                 .arg(i / 3600 % 24, 2, 10, QLatin1Char('0'))
                                 .arg(i / 60 % 60, 2, 10, QLatin1Char('0'))
                                 .arg(i % 60, 2, 10, QLatin1Char('0'));
        const QString& word = (i & 1) ? run : stop;
        rows.push_back({date, time,
                        word + QStringLiteral(".Вход защиты %1-%2").arg(i % 111).arg(i % 6), word});
    }
    return rows;
}

int writeMode(int n, const QString& path)
{
    LogTable table;
    table.setRows(makeRows(n));
    const double cpu = cpuMs();
    QElapsedTimer t;
    t.start();
    QString error;
    const bool ok = WriteTableFile(table, path, &error);
    const double ms = double(t.nsecsElapsed()) / 1e6;
    const double cpuUsed = cpuMs() - cpu;
    if (!ok) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    std::printf("%.1f %.1f %.1f\n", ms, cpuUsed, peakMiB());
    return 0;
}

int readMode(const QString& path)
{
    const double before = peakMiB();
    LogTable table;
    const double cpu = cpuMs();
    QElapsedTimer t;
    t.start();
    QString error;
    const bool ok = ReadTableFile(table, path, &error);
    const double ms = double(t.nsecsElapsed()) / 1e6;
    const double cpuUsed = cpuMs() - cpu;
    if (!ok) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    std::printf("%.1f %.1f %.1f %.1f %d\n", ms, cpuUsed, peakMiB(), before, table.RowCount() - 1);
    return 0;
}

QStringList runSelf(const QStringList& args)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(QCoreApplication::applicationFilePath(), args);
    if (!p.waitForFinished(-1) || p.exitCode() != 0)
        return {};
    return QString::fromLatin1(p.readAllStandardOutput()).simplified().split(' ');
}
} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 4 && args[1] == "write")
        return writeMode(args[2].toInt(), args[3]);
    if (args.size() == 3 && args[1] == "read")
        return readMode(args[2]);

    QTemporaryDir dir;
    std::printf("bench_tablefile: save and load of a table file, each in its own process\n");
    for (int n : {10000, 1000000}) {
        const QString path = dir.filePath(QStringLiteral("table-%1.csv").arg(n));
        const QStringList w = runSelf({"write", QString::number(n), path});
        const QStringList r = runSelf({"read", path});
        if (w.size() < 3 || r.size() < 5) {
            std::printf("  %d lines: failed\n", n);
            return 1;
        }
        std::printf("  %7d lines, %5.1f MB file, %s rows loaded\n", n,
                    double(QFileInfo(path).size()) / 1e6, qPrintable(r[4]));
        std::printf("      save: %7.1f ms elapsed, %7.1f ms processor; process peak %6.1f MiB\n",
                    w[0].toDouble(), w[1].toDouble(), w[2].toDouble());
        std::printf("      load: %7.1f ms elapsed, %7.1f ms processor; process peak %6.1f MiB "
                    "(%.1f MiB before the load)\n",
                    r[0].toDouble(), r[1].toDouble(), r[2].toDouble(), r[3].toDouble());
    }
    return 0;
}

// The event history's report as a PDF file of synthetic rows (three trips to a fault, one
// row a second of 2024, both logs and every unit's column shown): how long the file takes,
// the process's peak memory while it is written (VmHWM, reset before each size) and the
// file's size. The rows are made as the report reads them, so the memory is the report's.
//   bench_report [ROWS...]        (default 1000 100000)
#include "history/EventReport.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

namespace
{

// The process's peak resident memory so far, in MiB; -1 when unknown.
double peakMiB()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("VmHWM:\\s*(\\d+) kB"))
                                          .match(QString::fromLatin1(f.readAll()));
    return m.hasMatch() ? m.captured(1).toDouble() / 1024 : -1;
}

// From here on the peak is counted anew (Linux 4.0 and later).
void resetPeak()
{
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    if (f.open(QIODevice::WriteOnly))
        f.write("5");
}

int pages(const QString& path)
{
    const QString tool = QStandardPaths::findExecutable(QStringLiteral("pdfinfo"));
    if (tool.isEmpty())
        return -1;
    QProcess p;
    p.start(tool, {path});
    if (!p.waitForFinished(600000))
        return -1;
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("^Pages:\\s*(\\d+)"), QRegularExpression::MultilineOption)
            .match(QString::fromUtf8(p.readAllStandardOutput()));
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

const QString Texts[] = {
    QStringLiteral("ПУСК ОТКЛ. ВЫКЛ. Q%1 ОТ ЗАЩИТЫ ЛИНИИ"),
    QStringLiteral("СТОП ОТКЛ. ВЫКЛ. Q%1 ОТ ЗАЩИТЫ ЛИНИИ"),
    QStringLiteral("ПУСК МТЗ 2 СТ. ФИДЕР %1"),
    QStringLiteral("УТЕРЯНА СВЯЗЬ С %1"),
};

EventReport::RowSource synthetic(qint64 count)
{
    return [count](const std::function<bool(const EventRow&)>& visit) {
        const QDate start(2024, 1, 1);
        EventRow r;
        for (qint64 i = 0; i < count; ++i) {
            const qint64 day = i / 86400, second = i % 86400;
            const QDate date = start.addDays(day % 366);
            r.eventKey = ((date.year() * 100LL + date.month()) * 100 + date.day()) * 1000000 +
                         second / 3600 * 10000 + second / 60 % 60 * 100 + second % 60;
            const bool fault = i % 4 == 3;
            r.unit = 1 + i % 3;
            r.log = fault ? UnitMap::FaultLog : UnitMap::TripLog;
            r.kind =
                fault ? QString() : (i % 4 == 1 ? QStringLiteral("STOP") : QStringLiteral("RUN"));
            r.block = int(i % 40);
            r.signal = fault ? -1 : int(i % 16);
            r.text = Texts[i % 4].arg(i % 97);
            if (!visit(r))
                break;
        }
        return true;
    };
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QList<qint64> sizes;
    for (int i = 1; i < argc; ++i)
        sizes << QByteArray(argv[i]).toLongLong();
    if (sizes.isEmpty())
        sizes = {1000, 100000};
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("report.pdf"));

    EventHistogram histogram;
    histogram.first = QDateTime(QDate(2024, 1, 1), QTime(0, 0));
    for (int i = 0; i < 366; ++i) {
        histogram.trips.push_back(100 + (i * 37) % 150);
        histogram.faults.push_back((i * 13) % 40);
    }

    std::printf("before: peak memory %.1f MiB\n", peakMiB());
    std::printf("%10s %8s %10s %12s %12s %14s\n", "rows", "pages", "wall", "peak memory", "file",
                "per 1000 rows");
    for (qint64 rows : sizes) {
        ReportHeader header;
        header.unitId = -1;
        header.range = QStringLiteral("01.01.2024 – 31.12.2024");
        header.trips = rows - rows / 4;
        header.faults = rows / 4;
        header.made = QDateTime::currentDateTime();
        header.madeBy = QStringLiteral("bench@localhost");
        QFile::remove(path);
        resetPeak();
        QElapsedTimer t;
        t.start();
        QString error;
        const bool ok = EventReport::writePdf(path, QPageSize(QPageSize::A4), header, histogram,
                                              true, true, synthetic(rows), 0, &error);
        const double seconds = double(t.nsecsElapsed()) / 1e9;
        const double peak = peakMiB();
        if (!ok) {
            std::printf("%10lld failed: %s\n", rows, qPrintable(error));
            continue;
        }
        std::printf("%10lld %8d %8.2f s %8.1f MiB %9.1f MB %11.1f ms\n", rows, pages(path), seconds,
                    peak, double(QFileInfo(path).size()) / 1e6,
                    seconds * 1e6 / double(std::max<qint64>(1, rows)));
    }
    return 0;
}

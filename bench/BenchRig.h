// What the download benchmarks share: a silent view, one connect plus one download through
// the core, processor time and peak memory, and starting lvu-sim.
#pragma once

#include "link/Download.h"
#include "link/LvuCore.h"
#include "taghub/TagHub.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QRegularExpression>
#include <QTimer>

#include <cstdio>
#include <ctime>
#include <sys/resource.h>

// Discards everything the core shows except failures, which go to stderr, and the summaries, which
// are kept in two slots so that summary(t) returns what setSummary(t) stored; t must be 0 or 1.
struct NullView : CoreView {
    QString s[2];
    void setInfoText(const QString&) override {}
    void ShowAnimation(int) override {}
    void showFailureText(const QString& t) override
    {
        std::fprintf(stderr, "failed: %s\n", qPrintable(t));
    }
    void showFinishedText(const QString&) override {}
    void openProgress() override {}
    void closeProgress() override {}
    void setStatusPanel(const QString&) override {}
    void setDownloadEnabled(bool) override {}
    void setSummary(int t, const QString& x) override { s[t] = x; }
    QString summary(int t) const override { return s[t]; }
};

// Gives the processor time of the whole process, all threads included, in seconds, read from the
// process CPU-time clock.
inline double cpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

inline long peakKiB()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    // The peak resident set size, which Linux reports in kibibytes.
    return u.ru_maxrss;
}

struct Result {
    bool ok = false;
    quint64 commands = 0;
    quint64 transactions = 0; // requests sent to the unit
    double wallMs = 0;
    double cpuMs = 0;
};

// One connect and one download on the port of the configuration file, given at most limitMs;
// with read-ahead (the link's default) or one exact request a command.
inline Result runOnce(const QString& config, const QString& image, int limitMs = 600000,
                      bool readAhead = true)
{
    // The hub is one shared instance, reset before and after the run so that one run's settings
    // and counters do not carry into the next.
    TagHub& hub = TagHub::instance();
    hub.reset();
    hub.setReadAhead(readAhead);
    hub.setConfigPath(config);
    hub.setDemoImage(image);
    NullView view;
    LvuCore core;
    core.view = &view;
    // An interval of 0 lets the table write timer fire on the event loop's next pass instead of
    // after a delay.
    core.Tables.WriteTimer.setInterval(0);
    core.start();

    Result r;
    QEventLoop loop;
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, &loop, [&] { loop.exit(1); });
    QObject::connect(&core.Loader, &Download::connectReported, &loop, [&](bool ok) {
        if (ok)
            loop.exit(0);
        else
            loop.exit(1);
    });
    // The connect gets 10 s. A timeout and a failed connect both exit the loop with 1, and the run
    // then returns with ok false.
    guard.start(10000);
    core.connectUnit();
    if (loop.exec() != 0)
        return r;

    // The connect handler is dropped before the loop is reused, so only the download's end can
    // finish the second exec.
    QObject::disconnect(&core.Loader, &Download::connectReported, nullptr, nullptr);
    QObject::connect(&core.Loader, &Download::ended, &loop,
                     [&](bool ok) { loop.exit(ok ? 0 : 1); });
    // The counters are measured as differences from this point, so the commands and requests of
    // the connect are not counted.
    const quint64 before = hub.commandsDone();
    const quint64 sentBefore = hub.transactions();
    const double cpu0 = cpuSeconds();
    QElapsedTimer wall;
    wall.start();
    guard.start(limitMs);
    core.Loader.FileNew1Execute();
    r.ok = loop.exec() == 0;
    r.wallMs = double(wall.nsecsElapsed()) / 1e6;
    r.cpuMs = (cpuSeconds() - cpu0) * 1000;
    r.commands = hub.commandsDone() - before;
    r.transactions = hub.transactions() - sentBefore;
    core.stop();
    hub.reset();
    return r;
}

// Starts lvu-sim with the arguments; returns where it listens ("" when it did not start).
inline QString startSim(QProcess& proc, const QStringList& arguments)
{
    // LVU_BINARY_DIR is a string macro joined to the program name at compile time.
    const QString sim = QStringLiteral(LVU_BINARY_DIR "/lvu-sim");
    proc.start(sim, arguments);
    if (!proc.waitForStarted(5000))
        return {};
    static const QRegularExpression ready(QStringLiteral("ready on (\\S+)"));
    QByteArray out;
    QEventLoop loop;
    QTimer guard;
    QObject::connect(&guard, &QTimer::timeout, &loop, &QEventLoop::quit);
    // Output may arrive in pieces, so it is gathered and the whole of it is matched each time. The
    // loop also ends when the process exits or after 10 s, and the address is then taken from
    // whatever was read.
    QObject::connect(&proc, &QProcess::readyReadStandardOutput, &loop, [&] {
        out += proc.readAllStandardOutput();
        if (ready.match(QString::fromLocal8Bit(out)).hasMatch())
            loop.quit();
    });
    QObject::connect(&proc, &QProcess::finished, &loop, &QEventLoop::quit);
    guard.start(10000);
    loop.exec();
    const auto m = ready.match(QString::fromLocal8Bit(out));
    return m.hasMatch() ? m.captured(1) : QString();
}

// lvu-read --follow: after the download the unit is polled by the core's monitoring (the main
// window's polling, link/Monitor) at a fixed interval, and every record a poll reads is handed
// to the archive and written to an output as one line, like tail -f.
//
// The follower keeps the core going whatever the unit does:
// - a connect or a download that fails is tried again after a pause: 1 s, doubled after every
//   failure up to 60 s, back to 1 s once a download has finished;
// - a unit lost while polled is polled with the same pauses (never more often than the
//   interval) until it answers; monitoring itself finds a cleared log (it reads the records
//   from the log's new start) and, after a reconnect, a unit that is another one or was
//   configured anew: then the logs are downloaded anew;
// - polling found stopped for any other reason is started again by a new download;
// - records the archive recorder dropped while the archive was away (more waited than it
//   keeps) are still on the unit: once the archive took the rest, the logs are downloaded anew
//   and the archive keeps each record once.
// Records read by a download go to the archive only; those read by polls also to the output,
// and so do those of a download of the same unit anew that lie beyond what polls had read.
#pragma once

#include "archive/ArchiveExport.h"
#include "archive/CollectorState.h"
#include "link/RecordSink.h"

#include <QDate>
#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>
#include <memory>

class Archive;
class ArchiveRecorder;
class LvuCore;

class Follower : public QObject, public RecordSink
{
    Q_OBJECT
public:
    struct Options {
        int intervalMs = 1000; // the pause between polls
        ArchiveExport::Format format = ArchiveExport::Format::Table;
        int outputFd = 1; // where the lines go (standard output)
        // The collector's name in the archive's table of collectors (a service's instance,
        // its unit configuration's name); empty: its state is not written.
        QString name;
    };
    // How the follower tells: one line, an error (always shown) or not.
    using Say = std::function<void(const QString& text, bool error)>;

    // The core must be started (LvuCore::start) and polling on (PollingOn 1); the follower is
    // its record sink and hands every record on to the archive (nullptr: none).
    Follower(LvuCore& core, ArchiveRecorder* archive, const Options& options, Say say);

    // The connect; then the download, polling, and again after any failure.
    void start();
    // The core's status bar text changed (CoreView::setStatusPanel).
    void statusChanged(const QString& status);

    // The pauses after failures.
    static constexpr int FirstPauseMs = 1000;
    static constexpr int LastPauseMs = 60000;

    void configurationRead(const LogStore& store, int entries) override;
    void recordRead(const LogStore& store, int log, int index, bool rowNow) override;
    void recordsDue() override;

Q_SIGNALS:
    // The first download finished: the core's tables hold the unit's logs.
    void firstDownload();
    // A line could not be written to the output (the reason): the follow cannot go on.
    void outputFailed(const QString& reason);

private:
    enum class Phase { Connecting, Downloading, Polling, Waiting };
    void connected(bool ok);
    void downloadEnded(bool finished);
    void download();
    void downloadAgain();
    void archiveDropping();
    void archiveDropped(qint64 count);
    void tryAgainLater();
    void tryAgain();
    int takePause();
    void housekeeping();
    void write(const QByteArray& bytes);
    const QString& text(int index) const;
    // The collector's state as the table of collectors keeps it.
    QString state() const;
    void report();

    LvuCore& m_core;
    ArchiveRecorder* m_archive;
    Options m_options;
    Say m_say;
    Phase m_phase = Phase::Connecting;
    int m_pauseMs = FirstPauseMs; // the next pause after a failure
    bool m_downloaded = false;    // the first download finished
    bool m_lost = false;          // the unit polled did not answer
    bool m_outputBroken = false;
    bool m_downloadDue = false; // records were dropped: the logs are downloaded anew
    bool m_sameUnit = false;    // the next download reads the unit followed so far
    // While the unit followed is downloaded anew: the records per log (trips, faults) polls had
    // read; the download's records beyond them are new, written as the polls' are. -1: none.
    int m_seenTrips = -1, m_seenFaults = -1;
    QString m_status;         // the status bar text last told
    QString m_panel;          // the status bar text now (a failed connect's reason)
    QString m_connectFailure; // the failed connect's reason told, until a connect succeeds
    QTimer m_retry;           // the pause after a failure
    QTimer m_watch;           // polling still under way; the tables kept small
    // The collector's own row in the archive: written when its state changes, and at least
    // every ReportMs (or the interval, when longer), on the recorder's connection.
    static constexpr int ReportMs = 10000;
    QTimer m_report;
    CollectorState m_row;
    QDate m_day; // the day records_today counts
};

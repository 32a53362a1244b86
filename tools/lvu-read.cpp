// lvu-read: the download of the main window without windows. Connects to the unit named in
// tavin.xml (or by --port / --address), reads its configuration and both logs, and writes the
// trip and fault tables as table files (data rows only, Windows-1251, CR LF).
//
//   lvu-read [--config FILE] [--port NAME] [--address N] [--lang ru|en]
//            [--verbose | --quiet] [--archive URL | --no-archive]
//            --trips FILE --faults FILE
//   lvu-read --follow [--interval SECONDS] [--format table|csv|jsonl] [...]
//            [--trips FILE] [--faults FILE]
//
// On a terminal the download shows one progress line, rewritten in place; --verbose prints
// the progress window's texts line by line instead (as the tool does when stderr is not a
// terminal), --quiet only errors.
//
// Every record read goes to the archive (the one --archive names, else the one the
// environment's ARCHIVE_URL names, else the settings' one; an archive that cannot be written
// is reported and never stops the download; at the end the tool says how many records did
// not reach it).
//
// An output that is a regular file (or nothing yet) is replaced only when both tables are
// complete; an existing device, FIFO or standard stream (/dev/stdout) is written in place,
// never replaced; a folder is refused before the download.
//
// --follow goes on after the download as the main window's monitoring does (tools/Follower):
// every record a poll reads is archived and written to stdout as one line, flushed at once;
// SIGTERM or SIGINT end it with status 0 once what waits for the archive was tried.
//
// Exit status: 0 both files written (--follow: ended by a signal); 1 bad arguments (the same
// file for both tables, an output that is a folder, a tavin.xml that cannot be read); 2 the
// connect failed; 3 the download failed (its failure text on stderr); 4 a file could not be
// written (the reason on stderr; both files are then left as they were, but for an output
// written in place), or with --follow the standard output.
//
// A file size limit or a full disk is a failed write (exit 4), never the end of the tool by
// SIGXFSZ.
#include "archive/ArchiveRecorder.h"
#include "archive/ArchiveTexts.h"
#include "files/ConfigFile.h"
#include "files/SaveFile.h"
#include "files/Settings.h"
#include "files/TableFile.h"
#include "link/Download.h"
#include "link/LvuCore.h"
#include "taghub/LinkTransport.h"
#include "taghub/TagHub.h"
#include "tools/Follower.h"
#include "tools/ToolOptions.h"
#include "unit/LogStore.h"
#include "unit/UnitText.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QSerialPortInfo>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <optional>
#include <span>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace
{

enum Exit { Written = 0, BadArguments = 1, ConnectFailed = 2, DownloadFailed = 3, WriteFailed = 4 };

// The tool's own texts.
enum Text {
    Description,
    ConfigOption,
    PortOption,
    AddressOption,
    MissingFiles,
    BadAddress,
    ConfigUnreadable,
    ConfigUnwritable,
    BadPort,
    SameFile,
    HalfWritten,
    VerboseOption,
    QuietOption,
    HelpOption,
    VerboseAndQuiet,
    Epilogue,
    NoConfig,
    NoTarget,
    OverCapacity,
    PhaseConfiguration,
    PhaseTrips,
    PhaseFaults,
    ArchiveOption,
    NoArchiveOption,
    FollowOption,
    IntervalOption,
    FormatOption,
    BadInterval,
    BadFormat,
    FollowOnly,
    NoSignals,
    MaxWaitingOption,
    BadMaxWaiting,
    BadArchiveUrl,
    TextCount
};
const std::array<QString, TextCount> Texts{
    QStringLiteral("Reads the configuration and the trip and fault logs of the unit and writes "
                   "both tables as table files."),
    QStringLiteral("tavin.xml to read the connection from (default: the program's)."),
    QStringLiteral("Port: a serial port, HOST:PORT for Modbus TCP, or DEMO."),
    QStringLiteral("Modbus address of the unit (1 to 247)."),
    QStringLiteral("Both --trips and --faults are needed (or --follow)."),
    QStringLiteral("The address must be a number from 1 to 247."),
    QStringLiteral("Cannot read the connection settings: "),
    QStringLiteral("Cannot write the temporary connection settings: "),
    QStringLiteral("The port name \"%1\" cannot be used."),
    QStringLiteral("--trips and --faults name the same file: "),
    QStringLiteral("%1 took the new table, %2 did not: the two files are not of the same "
                   "download."),
    QStringLiteral("Print every step of the download line by line."),
    QStringLiteral("Print only errors."),
    QStringLiteral("Show this help."),
    QStringLiteral("--verbose and --quiet exclude each other."),
    QStringLiteral(
        "Exit status:\n"
        "  0  both table files written; with --follow: ended by SIGTERM or SIGINT\n"
        "  1  bad arguments (also the same file for both tables, or an output that is a\n"
        "     folder), or connection settings that cannot be read or name no usable port,\n"
        "     speed or address\n"
        "  2  the connect failed (the port could not be opened or the unit did not answer)\n"
        "  3  the download failed (its failure text on stderr)\n"
        "  4  a table file could not be written (both files are then left as they were,\n"
        "     except an output written in place); with --follow also the standard output\n"
        "\n"
        "Outputs: a file is replaced only once both tables are complete. An existing device,\n"
        "FIFO or standard stream (/dev/stdout) is written in place, never replaced; a FIFO\n"
        "that nobody reads is refused. What such an output got cannot be taken back, so it is\n"
        "written after both tables are complete and before the files are replaced.\n"
        "\n"
        "Table files: one line per record, date;time;text (semicolons between the fields),\n"
        "in Windows-1251, every line ended by CR LF; data rows only, without a header or\n"
        "blank rows. The program's window loads them.\n"
        "\n"
        "Output (stderr): on a terminal one progress line (phase, done of total, percent,\n"
        "elapsed time) rewritten in place; otherwise, or with --verbose, every step on a\n"
        "line of its own. The two count lines end the download; --quiet prints errors only.\n"
        "\n"
        "--follow: after the download the unit is polled as the main window's monitoring\n"
        "does, every --interval seconds. Each new record goes to the archive and then to\n"
        "stdout as one line in UTF-8, written at once: table \"date;time;log;text\" (LF),\n"
        "csv and jsonl as lvu-archive export writes them (csv with its header first; unit:\n"
        "the archive's id of the unit, empty or null while the archive has none). Records\n"
        "read by a download are archived but not written, except those a download of the\n"
        "same unit anew finds beyond what polls had read. A connect or download that fails,\n"
        "or a unit that no longer answers, is tried again after 1 s, 2 s, 4 s ... up to\n"
        "60 s; a cleared log is read from its new start; another unit behind the port is\n"
        "downloaded anew. --trips and --faults are optional, written once after the first\n"
        "download. SIGTERM or SIGINT: what waits for the archive is tried once more (not\n"
        "while a server archive is away), exit 0.\n"
        "While the archive cannot be written the records wait in memory (--max-waiting);\n"
        "beyond that the oldest are dropped, with a count on stderr, and once the archive\n"
        "took the rest the logs are downloaded anew: the unit still holds them, and the\n"
        "next start downloads what never reached the archive.\n"),
    QStringLiteral("No connection settings: %1 does not exist. Give --port, or --config with "
                   "a tavin.xml the program has written."),
    QStringLiteral("The connection settings of %1 name no usable connection: port \"%2\", "
                   "speed \"%3\", address \"%4\"."),
    QStringLiteral("Warning: the unit reports %1 %2 records, the program holds %3: only the "
                   "first %3 are read."),
    QStringLiteral("Configuration: block"),
    QStringLiteral("Trips"),
    QStringLiteral("Faults"),
    QStringLiteral("Archive to write the records to (default: ARCHIVE_URL of the environment, "
                   "else the settings' archive)."),
    QStringLiteral("Do not write the records to the archive."),
    QStringLiteral("After the download, poll the unit and write every new record to stdout as "
                   "one line; end with SIGTERM or SIGINT."),
    QStringLiteral("With --follow: seconds between polls, 0.1 to 1000 (default: the "
                   "monitoring interval of the settings)."),
    QStringLiteral("With --follow: the lines on stdout: table (the default), csv or jsonl."),
    QStringLiteral("The interval must be a number of seconds from 0.1 to 1000."),
    QStringLiteral("The format must be table, csv or jsonl."),
    QStringLiteral("--interval and --format need --follow."),
    QStringLiteral("Cannot catch SIGTERM and SIGINT: "),
    QStringLiteral("Records kept in memory while the archive cannot be written, 1 to 10000000 "
                   "(default 200000); beyond it the oldest are dropped and, with --follow, "
                   "downloaded again once the archive is back."),
    QStringLiteral("--max-waiting must be a number of records from 1 to 10000000."),
    QStringLiteral("Not an archive URL: \"%1\" (sqlite:PATH, a plain PATH, or "
                   "postgresql://USER@HOST[:PORT]/DATABASE)."),
};

QTextStream& err()
{
    static QTextStream s(stderr);
    return s;
}

// How much the tool prints: errors only, results (the default), every step.
enum class Level { Quiet, Normal, Verbose };
Level level = Level::Normal;
// The progress line shown on a terminal (empty: none on screen).
bool progressShown = false;

// Ends the progress line, so that what follows starts on a line of its own.
void endProgress()
{
    if (progressShown)
        err() << Qt::endl;
    progressShown = false;
}

// One line on stderr: an error always, anything else not with --quiet.
void say(const QString& text, bool error = true)
{
    if (!error && level == Level::Quiet)
        return;
    endProgress();
    err() << ToolOptions::printable(text) << Qt::endl;
}

// The progress line, rewritten in place.
void showProgress(const QString& line)
{
    err() << '\r' << ToolOptions::printable(line) << "\x1b[K" << Qt::flush;
    progressShown = true;
}

// The progress window and the main window, on the console: the progress texts line by
// line, or (on a terminal) one progress line made from the download's counts.
class ConsoleView : public CoreView
{
public:
    ConsoleView(const LvuCore& core, bool progressLine) : m_core(core), m_line(progressLine)
    {
        m_elapsed.start();
    }
    void setInfoText(const QString& text) override
    {
        const int phase = phaseOf(text);
        warnOverCapacity(phase);
        if (m_line) {
            // Drawn at most ten times a second, and whenever a phase begins or ends.
            const StatusTextTable& st = m_core.StatusTexts();
            if (phase != m_phase || !m_shown.isValid() || m_shown.elapsed() >= 100 ||
                text == st[TripsDoneText] || text == st[FaultsDoneText]) {
                showProgress(progressLine(phase));
                m_shown.start();
            }
        } else if (text != m_lastInfo) {
            say(text, false);
        }
        m_phase = phase;
        m_lastInfo = text;
    }
    void ShowAnimation(int) override {}
    void showFailureText(const QString& text) override { say(text); }
    void showFinishedText(const QString& text) override { say(text, false); }
    void openProgress() override {}
    void closeProgress() override {}
    void setStatusPanel(const QString& text) override
    {
        m_panel = text;
        if (onPanel)
            onPanel(text);
    }
    void setDownloadEnabled(bool) override {}
    void setSummary(int table, const QString& text) override
    {
        if (table == 0 || table == 1)
            m_summary[table] = text;
    }
    QString summary(int table) const override
    {
        return table == 0 || table == 1 ? m_summary[table] : QString();
    }

    QString panel() const { return m_panel; }
    // Told every status bar text (--follow watches polling by them).
    std::function<void(const QString&)> onPanel;

private:
    enum Phase { Configuration, TripRecords, FaultRecords };
    // The download's texts name its phase: record counts end with the table's words.
    int phaseOf(const QString& text) const
    {
        const StatusTextTable& st = m_core.StatusTexts();
        if (text.endsWith(st[TripRecordsText]))
            return TripRecords;
        if (text.endsWith(st[FaultRecordsText]))
            return FaultRecords;
        return m_phase; // the trip log read, the fault count on its way: no change
    }
    QString progressLine(int phase) const
    {
        const Download& d = m_core.Loader;
        uint32_t done = d.BlocksDone, total = d.BlockTotal;
        QString name = Texts[PhaseConfiguration];
        if (phase != Configuration) {
            const uint32_t capacity = phase == TripRecords ? TripCapacity : FaultCapacity;
            total = std::min<uint32_t>(d.RecordTotal, capacity);
            done = std::min<uint32_t>(d.RecordIndex, total);
            name = Texts[phase == TripRecords ? PhaseTrips : PhaseFaults];
        }
        const qint64 seconds = m_elapsed.elapsed() / 1000;
        const QString time =
            QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
        if (total == 0)
            return QStringLiteral("%1  %2").arg(name, time);
        const uint32_t percent = uint32_t(uint64_t(done) * 100 / total);
        return QStringLiteral("%1 %2 of %3 (%4%), %5")
            .arg(name)
            .arg(done)
            .arg(total)
            .arg(percent)
            .arg(time);
    }
    // A unit reporting more records than the store holds: said once per log.
    void warnOverCapacity(int phase)
    {
        if (phase == Configuration || m_warned[phase - 1])
            return;
        const uint32_t capacity = phase == TripRecords ? TripCapacity : FaultCapacity;
        const uint32_t reported = m_core.Loader.RecordTotal;
        if (reported <= capacity)
            return;
        m_warned[phase - 1] = true;
        say(Texts[OverCapacity]
                .arg(reported)
                .arg(phase == TripRecords ? QStringLiteral("trip") : QStringLiteral("fault"))
                .arg(capacity),
            false);
    }

    const LvuCore& m_core;
    bool m_line;
    int m_phase = Configuration;
    bool m_warned[2] = {false, false};
    QElapsedTimer m_elapsed; // since the start
    QElapsedTimer m_shown;   // since the progress line was last drawn
    QString m_lastInfo;
    QString m_panel;
    QString m_summary[2];
};

// The rows of a table that hold records (1 .. next row - 1), without the blank padding.
std::span<const LogTable::Row> dataRows(const LogTable& table, int nextRow)
{
    const auto n = std::clamp<qsizetype>(nextRow - 1, 0, qsizetype(table.rows().size()));
    return std::span<const LogTable::Row>(table.rows().data(), size_t(n));
}

// Both tables, or neither (WriteTableFiles): regular files are replaced only when both are
// complete (a table without records gives an empty file); an output written in place gets its
// table after every temporary file is complete. An empty path (--follow without it) is no
// output.
int writeTables(const LvuCore& core, const QString& tripsPath, const QString& faultsPath)
{
    std::vector<TableOutput> outputs;
    if (!tripsPath.isEmpty())
        outputs.push_back({dataRows(core.TripTable, core.Store.TripRow), tripsPath});
    if (!faultsPath.isEmpty())
        outputs.push_back({dataRows(core.FaultTable, core.Store.FaultRow), faultsPath});
    if (outputs.empty())
        return Written;
    TableFilesFailure failure;
    if (WriteTableFiles(outputs, &failure))
        return Written;
    say(ToolOptions::CannotWrite + failure.path + QStringLiteral(": ") + failure.reason);
    for (const QString& changed : failure.changed)
        say(Texts[HalfWritten].arg(changed, failure.path));
    return WriteFailed;
}

// SIGTERM and SIGINT end the event loop with status 0, through a socket pair the handler
// writes a byte to (nothing else is safe in a handler). False with the reason when they
// cannot be caught.
int signalPipe[2] = {-1, -1};

void onQuitSignal(int)
{
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(signalPipe[1], &byte, 1);
    errno = saved;
}

bool quitOnSignals(QCoreApplication& app, QString* reason)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalPipe) != 0) {
        *reason = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    ::fcntl(signalPipe[1], F_SETFL, ::fcntl(signalPipe[1], F_GETFL) | O_NONBLOCK);
    auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [] {
        char byte = 0;
        [[maybe_unused]] const ssize_t n = ::read(signalPipe[0], &byte, 1);
        QCoreApplication::exit(Written);
    });
    struct sigaction action = {};
    action.sa_handler = onQuitSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : {SIGTERM, SIGINT}) {
        if (::sigaction(signal, &action, nullptr) != 0) {
            *reason = QString::fromLocal8Bit(std::strerror(errno));
            return false;
        }
    }
    return true;
}

// The seconds of --interval as milliseconds: 0.1 to 1000 s; nothing for anything else.
std::optional<int> intervalMs(const QString& text)
{
    bool ok = false;
    const double seconds = text.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(seconds) || seconds < 0.1 || seconds > 1000)
        return std::nullopt;
    return int(std::lround(seconds * 1000));
}

} // namespace

int main(int argc, char* argv[])
{
    ToolOptions::holdClosedStandardStreams();
    ToolOptions::ignoreFileSizeSignal();
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("lvu-read"));

    QCommandLineParser parser;
    parser.setApplicationDescription(Texts[Description]);
    const QCommandLineOption helpOpt(QStringList{QStringLiteral("h"), QStringLiteral("help")},
                                     Texts[HelpOption]);
    const QCommandLineOption verboseOpt(QStringLiteral("verbose"), Texts[VerboseOption]);
    const QCommandLineOption quietOpt(QStringLiteral("quiet"), Texts[QuietOption]);
    const QCommandLineOption configOpt(QStringLiteral("config"), Texts[ConfigOption],
                                       QStringLiteral("FILE"));
    const QCommandLineOption portOpt(QStringLiteral("port"), Texts[PortOption],
                                     QStringLiteral("NAME"));
    const QCommandLineOption addressOpt(QStringLiteral("address"), Texts[AddressOption],
                                        QStringLiteral("N"));
    const QCommandLineOption langOpt = ToolOptions::lang();
    const QCommandLineOption tripsOpt = ToolOptions::trips();
    const QCommandLineOption faultsOpt = ToolOptions::faults();
    const QCommandLineOption archiveOpt = ToolOptions::archive(Texts[ArchiveOption]);
    const QCommandLineOption noArchiveOpt(QStringLiteral("no-archive"), Texts[NoArchiveOption]);
    const QCommandLineOption followOpt(QStringLiteral("follow"), Texts[FollowOption]);
    const QCommandLineOption intervalOpt(QStringLiteral("interval"), Texts[IntervalOption],
                                         QStringLiteral("SECONDS"));
    const QCommandLineOption formatOpt(QStringLiteral("format"), Texts[FormatOption],
                                       QStringLiteral("table|csv|jsonl"), QStringLiteral("table"));
    const QCommandLineOption maxWaitingOpt(QStringLiteral("max-waiting"), Texts[MaxWaitingOption],
                                           QStringLiteral("RECORDS"));
    parser.addOptions({helpOpt, configOpt, portOpt, addressOpt, langOpt, tripsOpt, faultsOpt,
                       verboseOpt, quietOpt, archiveOpt, noArchiveOpt, followOpt, intervalOpt,
                       formatOpt, maxWaitingOpt});
    parser.process(app);
    if (parser.isSet(helpOpt)) {
        QTextStream out(stdout);
        out << parser.helpText() << '\n' << Texts[Epilogue];
        return Written;
    }
    if (parser.isSet(verboseOpt) && parser.isSet(quietOpt)) {
        say(Texts[VerboseAndQuiet]);
        return BadArguments;
    }
    level = parser.isSet(quietOpt)     ? Level::Quiet
            : parser.isSet(verboseOpt) ? Level::Verbose
                                       : Level::Normal;

    const bool follow = parser.isSet(followOpt);
    if (!follow && (!parser.isSet(tripsOpt) || !parser.isSet(faultsOpt))) {
        say(Texts[MissingFiles]);
        return BadArguments;
    }
    if (!follow && (parser.isSet(intervalOpt) || parser.isSet(formatOpt))) {
        say(Texts[FollowOnly]);
        return BadArguments;
    }
    Follower::Options followOptions;
    if (follow) {
        // The interval of the main window's monitoring (1 to 1000 s), unless given.
        const std::optional<int> interval =
            parser.isSet(intervalOpt)
                ? intervalMs(parser.value(intervalOpt))
                : std::optional<int>(
                      std::clamp(Settings().number(Stored::MonitoringTime), 1, 1000) * 1000);
        if (!interval) {
            say(Texts[BadInterval]);
            return BadArguments;
        }
        followOptions.intervalMs = *interval;
        // The collector's name in the archive's table of collectors: its unit configuration's
        // (a service's instance, /etc/lvu/units/NAME.xml), else the port's.
        followOptions.name = parser.isSet(configOpt)
                                 ? QFileInfo(parser.value(configOpt)).completeBaseName()
                             : parser.isSet(portOpt) ? parser.value(portOpt)
                                                     : QStringLiteral("lvu-read");
        const std::optional<ArchiveExport::Format> format =
            ArchiveExport::formatNamed(parser.value(formatOpt));
        if (!format) {
            say(Texts[BadFormat]);
            return BadArguments;
        }
        followOptions.format = *format;
        followOptions.outputFd = STDOUT_FILENO;
    }
    const std::optional<int> language = ToolOptions::languageFlag(parser, langOpt);
    if (!language) {
        say(ToolOptions::BadLang);
        return BadArguments;
    }
    int address = 0;
    if (parser.isSet(addressOpt)) {
        bool ok = false;
        address = parser.value(addressOpt).toInt(&ok);
        if (!ok || address < 1 || address > 247) {
            say(Texts[BadAddress]);
            return BadArguments;
        }
    }
    int maxWaiting = ArchiveRecorder::MaxPending;
    if (parser.isSet(maxWaitingOpt)) {
        bool ok = false;
        maxWaiting = parser.value(maxWaitingOpt).trimmed().toInt(&ok);
        if (!ok || maxWaiting < 1 || maxWaiting > 10000000) {
            say(Texts[BadMaxWaiting]);
            return BadArguments;
        }
    }
    // The archive: --archive, else the environment's ARCHIVE_URL (a service's), else the
    // settings'.
    std::unique_ptr<ArchiveRecorder> archive;
    const QString environmentUrl = qEnvironmentVariable("ARCHIVE_URL").trimmed();
    if (parser.isSet(archiveOpt) || (!parser.isSet(noArchiveOpt) && !environmentUrl.isEmpty())) {
        const std::optional<ArchiveLocation> where = ToolOptions::archiveAt(
            parser.isSet(archiveOpt) ? parser.value(archiveOpt) : environmentUrl);
        if (!where) {
            say(ToolOptions::Password);
            return BadArguments;
        }
        if (where->kind == ArchiveLocation::Invalid) {
            // A follow would wait for it for ever.
            say(Texts[BadArchiveUrl].arg(where->url));
            return BadArguments;
        }
        archive = std::make_unique<ArchiveRecorder>(*where);
    } else if (!parser.isSet(noArchiveOpt)) {
        archive = ArchiveRecorder::fromSettings();
    }
    const QString tripsPath = parser.value(tripsOpt);
    const QString faultsPath = parser.value(faultsOpt);
    if (!tripsPath.isEmpty() && !faultsPath.isEmpty() &&
        ToolOptions::finalTarget(tripsPath) == ToolOptions::finalTarget(faultsPath)) {
        say(Texts[SameFile] + ToolOptions::finalTarget(tripsPath));
        return BadArguments;
    }
    // An output that can never take a table is refused before the download, not after it.
    for (const QString& path : {tripsPath, faultsPath}) {
        if (path.isEmpty())
            continue;
        const QString refused = OutputFile::refusal(path);
        if (!refused.isEmpty()) {
            say(ToolOptions::CannotWrite + path + QStringLiteral(": ") + refused);
            return BadArguments;
        }
    }

    // The connection: the given tavin.xml, or the program's; with --port or --address a
    // temporary copy carries the changes (the user's file is never touched).
    const QString baseConfig =
        parser.isSet(configOpt) ? parser.value(configOpt) : defaultConfigPath();
    QTemporaryDir tempDir;
    TagHub& hub = TagHub::instance();
    LinkSettings settings = LinkSettings::defaults();
    QString configError;
    const int configRead = ReadConfigFile(settings, baseConfig, &configError);
    if (configRead == 2) {
        say(Texts[ConfigUnreadable] + configError);
        return BadArguments;
    }
    if (configRead == 1 && !parser.isSet(portOpt)) {
        say(Texts[NoConfig].arg(
            QDir::toNativeSeparators(QFileInfo(baseConfig).absoluteFilePath())));
        return BadArguments;
    }
    if (parser.isSet(portOpt) || parser.isSet(addressOpt)) {
        if (parser.isSet(portOpt)) {
            // tavin.xml holds the name whole or not at all: never cut or changed.
            const QString port = parser.value(portOpt);
            if (!usablePortName(port)) {
                say(Texts[BadPort].arg(port));
                return BadArguments;
            }
            settings.PortName = portNameBytes(port);
        }
        if (parser.isSet(addressOpt))
            settings.ModbusAddress = QByteArray::number(address);
        const QString temp = tempDir.filePath(QStringLiteral("tavin.xml"));
        if (!tempDir.isValid() || WriteConfigFile(settings, temp, &configError) != 0) {
            say(Texts[ConfigUnwritable] + temp + QStringLiteral(": ") + configError);
            return BadArguments;
        }
        hub.setConfigPath(temp);
    } else {
        hub.setConfigPath(baseConfig);
    }
    LinkTarget target;
    if (!linkTarget(settings, QSerialPortInfo::availablePorts(), &target)) {
        const QString source =
            parser.isSet(portOpt) || parser.isSet(addressOpt)
                ? QStringLiteral("--port/--address")
                : QDir::toNativeSeparators(QFileInfo(baseConfig).absoluteFilePath());
        say(Texts[NoTarget].arg(source, fromUnit(settings.PortName), fromUnit(settings.Baud),
                                fromUnit(settings.ModbusAddress)));
        return BadArguments;
    }

    LvuCore core;
    ConsoleView view(core, level == Level::Normal && ::isatty(STDERR_FILENO) == 1);
    core.view = &view;
    core.LanguageFlag = int8_t(*language);
    core.PollingOn = follow ? 1 : 0; // polling follows the download only with --follow
    core.recordSink = archive.get();
    if (archive) {
        archive->setMaxPending(maxWaiting);
        QObject::connect(archive.get(), &ArchiveRecorder::availabilityChanged, &app,
                         [&](bool available) {
                             if (!available)
                                 say(archiveTextsFor(core.LanguageFlag).Unavailable +
                                     QStringLiteral(": ") + archive->lastError());
                         });
        QObject::connect(archive.get(), &ArchiveRecorder::reopened, &app,
                         [&] { say(archiveTextsFor(core.LanguageFlag).Reopened); });
    }
    core.Tables.WriteTimer.setInterval(0); // the trip tables fill as fast as the loop runs

    // The main window's start-up: the tag area, then the connect (handled by step 0).
    core.start();
    std::unique_ptr<Follower> follower;
    if (follow) {
        QString reason;
        if (!quitOnSignals(app, &reason)) {
            say(Texts[NoSignals] + reason);
            return BadArguments;
        }
        follower =
            std::make_unique<Follower>(core, archive.get(), followOptions,
                                       [](const QString& text, bool error) { say(text, error); });
        view.onPanel = [&](const QString& text) { follower->statusChanged(text); };
        QObject::connect(follower.get(), &Follower::firstDownload, &app, [&] {
            say(view.summary(0), false);
            say(view.summary(1), false);
            if (writeTables(core, tripsPath, faultsPath) != Written)
                QCoreApplication::exit(WriteFailed);
        });
        QObject::connect(follower.get(), &Follower::outputFailed, &app, [](const QString& reason) {
            say(ToolOptions::CannotWrite + QStringLiteral("stdout: ") + reason);
            QCoreApplication::exit(WriteFailed);
        });
        core.PollIntervalMs = followOptions.intervalMs;
        follower->start();
    } else {
        QObject::connect(&core.Loader, &Download::connectReported, &app, [&](bool ok) {
            if (!ok) {
                say(view.panel());
                QCoreApplication::exit(ConnectFailed);
                return;
            }
            core.Loader.FileNew1Execute();
        });
        QObject::connect(&core.Loader, &Download::ended, &app, [&](bool finished) {
            if (!finished) {
                QCoreApplication::exit(DownloadFailed);
                return;
            }
            // Ended after the trip filler reached the end, so both tables are complete.
            const int written = writeTables(core, tripsPath, faultsPath);
            if (written != Written) {
                QCoreApplication::exit(written);
                return;
            }
            say(view.summary(0), false);
            say(view.summary(1), false);
            QCoreApplication::exit(Written);
        });
        core.connectUnit();
    }
    const int rc = app.exec();
    core.stop();
    if (archive) {
        // A follow that ends while its server is away does not wait for it: a server that
        // does not answer would hold the end for the connect timeout (and a probe under way
        // as long). What waits is still on the unit, and the next start downloads it.
        const bool serverAway = follow && archive->location().kind == ArchiveLocation::PostgreSQL &&
                                !archive->connected();
        // One last try for records that wait: an archive that fails now for the first time
        // is reported as any failure is, once; then how many records it never got.
        if (!serverAway)
            archive->lastTry();
        if (archive->pending() > 0)
            say(archiveTextsFor(core.LanguageFlag).NotArchived.arg(archive->pending()));
        if (archive->dropped() > 0)
            say(archiveTextsFor(core.LanguageFlag).Dropped.arg(archive->dropped()));
        if (serverAway && archive->probing()) {
            // The probe's connect cannot be cut short: the process ends without waiting for
            // it (everything it wrote is on its descriptors already).
            err().flush();
            std::fflush(nullptr);
            std::_Exit(rc);
        }
    }
    return rc;
}

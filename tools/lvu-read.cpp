// lvu-read: the download of the main window without windows. Connects to the unit named in
// tavin.xml (or by --port / --address), reads its configuration and both logs, and writes the
// trip and fault tables as table files (data rows only, Windows-1251, CR LF).
//
//   lvu-read [--config FILE] [--port NAME] [--address N] [--lang ru|en]
//            --trips FILE --faults FILE
//
// Exit status: 0 both files written; 1 bad arguments (the same file for both tables, a
// tavin.xml that cannot be read); 2 the connect failed; 3 the download failed (its failure
// text on stderr); 4 a file could not be written (the reason on stderr; both files are then
// left as they were).
#include "files/ConfigFile.h"
#include "files/SaveFile.h"
#include "files/TableFile.h"
#include "link/LinkTransport.h"
#include "link/LvuCore.h"
#include "link/TagHub.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>
#include <array>
#include <cstdio>
#include <span>

namespace
{

enum Exit { Written = 0, BadArguments = 1, ConnectFailed = 2, DownloadFailed = 3, WriteFailed = 4 };

// The tool's own texts.
enum Text {
    Description,
    ConfigOption,
    PortOption,
    AddressOption,
    LangOption,
    TripsOption,
    FaultsOption,
    MissingFiles,
    BadAddress,
    BadLang,
    ConfigUnreadable,
    ConfigUnwritable,
    WriteError,
    BadPort,
    SameFile,
    HalfWritten,
    TextCount
};
const std::array<QString, TextCount> Texts{
    QStringLiteral("Reads the configuration and the trip and fault logs of the unit and writes "
                   "both tables as table files."),
    QStringLiteral("tavin.xml to read the connection from (default: the program's)."),
    QStringLiteral("Port: a serial port, HOST:PORT for Modbus TCP, or DEMO."),
    QStringLiteral("Modbus address of the unit (1 to 247)."),
    QStringLiteral("Language of the table texts: ru or en (default ru)."),
    QStringLiteral("Table file for the trips."),
    QStringLiteral("Table file for the faults."),
    QStringLiteral("Both --trips and --faults are needed."),
    QStringLiteral("The address must be a number from 1 to 247."),
    QStringLiteral("The language must be ru or en."),
    QStringLiteral("Cannot read the connection settings: "),
    QStringLiteral("Cannot write the temporary connection settings: "),
    QStringLiteral("Cannot write "),
    QStringLiteral("The port name \"%1\" cannot be used."),
    QStringLiteral("--trips and --faults name the same file: "),
    QStringLiteral("The trips were written to %1, the faults could not be written to %2: the two "
                   "files are not of the same download."),
};

QTextStream& err()
{
    static QTextStream s(stderr);
    return s;
}

// One line on stderr. A control character (a line end, an escape sequence from a name held
// by the unit) is shown as a blank, so that the terminal only ever gets text.
void say(QString text)
{
    for (QChar& c : text) {
        if (c.category() == QChar::Other_Control)
            c = u' ';
    }
    err() << text << Qt::endl;
}

// The file a path names in the end: symbolic links followed (also one that points where
// nothing is yet, as a save follows it), the folder made canonical.
QString finalTarget(const QString& path)
{
    QFileInfo info(path);
    for (int depth = 0; depth < 128 && info.isSymLink(); ++depth)
        info.setFile(info.symLinkTarget());
    if (info.exists())
        return info.canonicalFilePath();
    const QString folder = info.absoluteDir().canonicalPath();
    return folder.isEmpty() ? info.absoluteFilePath() : folder + u'/' + info.fileName();
}

// The progress window and the main window, on the console.
class ConsoleView : public CoreView
{
public:
    void setInfoText(const QString& text) override
    {
        if (text != m_lastInfo)
            say(text);
        m_lastInfo = text;
    }
    void ShowAnimation(int) override {}
    void showFailureText(const QString& text) override { say(text); }
    void showFinishedText(const QString& text) override { say(text); }
    void openProgress() override {}
    void closeProgress() override {}
    void setStatusPanel(const QString& text) override { m_panel = text; }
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

private:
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

// Both tables, or neither: each is written to its temporary file and synced; only when both
// are complete do they replace the old files (a table without records gives an empty file).
int writeBoth(const LvuCore& core, const QString& tripsPath, const QString& faultsPath)
{
    QSaveFile trips(tripsPath), faults(faultsPath);
    const auto failed = [](const QString& path, const QString& reason) {
        say(Texts[WriteError] + path + QStringLiteral(": ") + reason);
        return WriteFailed;
    };
    QString reason;
    if (!SaveFile::open(trips, &reason))
        return failed(tripsPath, reason);
    if (!SaveFile::open(faults, &reason)) {
        SaveFile::discard(trips);
        return failed(faultsPath, reason);
    }
    if (!WriteTableRows(dataRows(core.TripTable, core.Store.TripRow), trips, &reason) ||
        !SaveFile::sync(trips, &reason)) {
        SaveFile::discard(faults);
        return failed(tripsPath, reason);
    }
    if (!WriteTableRows(dataRows(core.FaultTable, core.Store.FaultRow), faults, &reason) ||
        !SaveFile::sync(faults, &reason)) {
        SaveFile::discard(trips);
        return failed(faultsPath, reason);
    }
    if (!SaveFile::commit(trips, &reason)) {
        SaveFile::discard(faults);
        return failed(tripsPath, reason);
    }
    if (!SaveFile::commit(faults, &reason)) {
        failed(faultsPath, reason);
        say(Texts[HalfWritten].arg(tripsPath, faultsPath));
        return WriteFailed;
    }
    return Written;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("lvu-read"));

    QCommandLineParser parser;
    parser.setApplicationDescription(Texts[Description]);
    parser.addHelpOption();
    const QCommandLineOption configOpt(QStringLiteral("config"), Texts[ConfigOption],
                                       QStringLiteral("FILE"));
    const QCommandLineOption portOpt(QStringLiteral("port"), Texts[PortOption],
                                     QStringLiteral("NAME"));
    const QCommandLineOption addressOpt(QStringLiteral("address"), Texts[AddressOption],
                                        QStringLiteral("N"));
    const QCommandLineOption langOpt(QStringLiteral("lang"), Texts[LangOption],
                                     QStringLiteral("ru|en"), QStringLiteral("ru"));
    const QCommandLineOption tripsOpt(QStringLiteral("trips"), Texts[TripsOption],
                                      QStringLiteral("FILE"));
    const QCommandLineOption faultsOpt(QStringLiteral("faults"), Texts[FaultsOption],
                                       QStringLiteral("FILE"));
    parser.addOptions({configOpt, portOpt, addressOpt, langOpt, tripsOpt, faultsOpt});
    parser.process(app);

    if (!parser.isSet(tripsOpt) || !parser.isSet(faultsOpt)) {
        say(Texts[MissingFiles]);
        return BadArguments;
    }
    const QString lang = parser.value(langOpt);
    if (lang != QLatin1String("ru") && lang != QLatin1String("en")) {
        say(Texts[BadLang]);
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
    const QString tripsPath = parser.value(tripsOpt);
    const QString faultsPath = parser.value(faultsOpt);
    if (finalTarget(tripsPath) == finalTarget(faultsPath)) {
        say(Texts[SameFile] + finalTarget(tripsPath));
        return BadArguments;
    }

    // The connection: the given tavin.xml, or the program's; with --port or --address a
    // temporary copy carries the changes (the user's file is never touched).
    const QString baseConfig =
        parser.isSet(configOpt) ? parser.value(configOpt) : defaultConfigPath();
    QTemporaryDir tempDir;
    TagHub& hub = TagHub::instance();
    LinkSettings settings = LinkSettings::defaults();
    QString configError;
    if (ReadConfigFile(settings, baseConfig, &configError) == 2) {
        say(Texts[ConfigUnreadable] + configError);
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

    ConsoleView view;
    LvuCore core;
    core.view = &view;
    core.LanguageFlag = lang == QLatin1String("en") ? 1 : 0;
    core.PollingOn = 0;                    // the tool never polls
    core.Tables.WriteTimer.setInterval(0); // the trip tables fill as fast as the loop runs

    int status = DownloadFailed;
    QObject::connect(&core.Loader, &Download::connectReported, &app, [&](bool ok) {
        if (!ok) {
            say(view.panel());
            status = ConnectFailed;
            QCoreApplication::exit(status);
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
        const int written = writeBoth(core, tripsPath, faultsPath);
        if (written != Written) {
            QCoreApplication::exit(written);
            return;
        }
        say(view.summary(0));
        say(view.summary(1));
        QCoreApplication::exit(Written);
    });

    // Start-up order of the main window: the tag area, then the connect (handled by step 0).
    core.Link.area = AcquireTagArea();
    core.Link.LinkStep = 0;
    core.Link.DownloadMode = 1;
    BindNotifyWindow(&core);
    WriteIntTag(1, 2);
    const int rc = app.exec();
    BindNotifyWindow(nullptr);
    return rc;
}

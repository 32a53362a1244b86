// lvu-read: the download of the main window without windows. Connects to the unit named in
// tavin.xml (or by --port / --address), reads its configuration and both logs, and writes the
// trip and fault tables as table files (data rows only, Windows-1251, CR LF).
//
//   lvu-read [--config FILE] [--port NAME] [--address N] [--lang ru|en]
//            --trips FILE --faults FILE
//
// Exit status: 0 both files written; 1 bad arguments; 2 the connect failed; 3 the download
// failed (its failure text on stderr); 4 a file could not be written.
#include "files/ConfigFile.h"
#include "files/TableFile.h"
#include "link/LinkTransport.h"
#include "link/LvuCore.h"
#include "link/TagHub.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QTextStream>

#include <array>
#include <cstdio>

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
};

QTextStream& err()
{
    static QTextStream s(stderr);
    return s;
}

void say(const QString& text)
{
    err() << text << Qt::endl;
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
bool writeDataRows(const LogTable& table, int nextRow, const QString& path, QString* error)
{
    const size_t n = size_t(std::clamp<qsizetype>(nextRow - 1, 0, qsizetype(table.rows().size())));
    if (n == 0) {
        // No record: an empty file, so that the caller finds what it asked for.
        QSaveFile f(path);
        if (!f.open(QIODevice::WriteOnly) || !f.commit()) {
            *error = f.errorString();
            return false;
        }
        return true;
    }
    LogTable rows;
    rows.setRows(
        std::vector<LogTable::Row>(table.rows().begin(), table.rows().begin() + qsizetype(n)));
    return WriteTableFile(rows, path, error);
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

    // The connection: the given tavin.xml, or the program's; with --port or --address a
    // temporary copy carries the changes (the user's file is never touched).
    const QString baseConfig =
        parser.isSet(configOpt) ? parser.value(configOpt) : defaultConfigPath();
    QTemporaryDir tempDir;
    TagHub& hub = TagHub::instance();
    if (parser.isSet(portOpt) || parser.isSet(addressOpt)) {
        LinkSettings settings = LinkSettings::defaults();
        QString error;
        if (ReadConfigFile(settings, baseConfig, &error) == 2) {
            say(Texts[ConfigUnreadable] + error);
            return BadArguments;
        }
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
        if (!tempDir.isValid() || WriteConfigFile(settings, temp) != 0) {
            say(Texts[ConfigUnwritable] + temp);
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
        QString error;
        if (!writeDataRows(core.TripTable, core.Store.TripRow, tripsPath, &error)) {
            say(Texts[WriteError] + tripsPath + QStringLiteral(": ") + error);
            QCoreApplication::exit(WriteFailed);
            return;
        }
        if (!writeDataRows(core.FaultTable, core.Store.FaultRow, faultsPath, &error)) {
            say(Texts[WriteError] + faultsPath + QStringLiteral(": ") + error);
            QCoreApplication::exit(WriteFailed);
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

// lvu-archive: the archive on the command line.
//
//   lvu-archive [--archive URL] units
//   lvu-archive [--archive URL] export --unit ID [--from T] [--to T] [--lang ru|en]
//               --trips FILE --faults FILE            (T: YYYY-MM-DD[THH:MM:SS])
//
// units prints one line per unit: its id, its first block's name and when it was last read
// (local time). export writes the unit's records within the range (all without --from and
// --to) as table files, decoded with the configuration they were read with.
//
// Exit status: 0 done; 1 bad arguments; 2 the archive cannot be opened; 3 no such unit;
// 4 a file could not be written (also under a file size limit: SIGXFSZ is ignored).
#include "archive/Archive.h"
#include "archive/ArchiveExport.h"
#include "archive/ArchiveTexts.h"
#include "files/Settings.h"
#include "log/LogTable.h"
#include "tools/ToolOptions.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTextStream>

#include <array>

namespace
{
enum Exit { Done = 0, BadArguments = 1, NoArchive = 2, NoUnit = 3, WriteFailed = 4 };

enum Text {
    Description,
    ArchiveOption,
    UnitOption,
    FromOption,
    ToOption,
    CommandArgument,
    Usage,
    BadTime,
    CannotOpen,
    UnknownUnit,
    TextCount
};
const std::array<QString, TextCount> Texts{
    QStringLiteral("Lists the units of the archive and exports a unit's records as table "
                   "files."),
    QStringLiteral("The archive (default: the settings' archive)."),
    QStringLiteral("Id of the unit to export (see units)."),
    QStringLiteral("Records from this time on: YYYY-MM-DD[THH:MM:SS]."),
    QStringLiteral("Records up to this time: YYYY-MM-DD[THH:MM:SS]."),
    QStringLiteral("units | export"),
    QStringLiteral("Usage: lvu-archive [--archive URL] units | export --unit ID [--from T] "
                   "[--to T] --trips FILE --faults FILE"),
    QStringLiteral("A time must be YYYY-MM-DD or YYYY-MM-DDTHH:MM:SS."),
    QStringLiteral("Cannot open the archive: "),
    QStringLiteral("No unit with the id "),
};

void say(const QString& text)
{
    QTextStream(stderr) << text << Qt::endl;
}
} // namespace

int main(int argc, char* argv[])
{
    ToolOptions::ignoreFileSizeSignal();
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("lvu-archive"));
    QCommandLineParser parser;
    parser.setApplicationDescription(Texts[Description]);
    parser.addHelpOption();
    const QCommandLineOption archiveOpt = ToolOptions::archive(Texts[ArchiveOption]);
    const QCommandLineOption unitOpt(QStringLiteral("unit"), Texts[UnitOption],
                                     QStringLiteral("ID"));
    const QCommandLineOption fromOpt(QStringLiteral("from"), Texts[FromOption],
                                     QStringLiteral("T"));
    const QCommandLineOption toOpt(QStringLiteral("to"), Texts[ToOption], QStringLiteral("T"));
    const QCommandLineOption langOpt = ToolOptions::lang();
    const QCommandLineOption tripsOpt = ToolOptions::trips();
    const QCommandLineOption faultsOpt = ToolOptions::faults();
    parser.addOptions({archiveOpt, unitOpt, fromOpt, toOpt, langOpt, tripsOpt, faultsOpt});
    parser.addPositionalArgument(QStringLiteral("command"), Texts[CommandArgument]);
    parser.process(app);

    const QStringList args = parser.positionalArguments();
    const QString command = args.value(0);
    const bool exporting = command == QLatin1String("export");
    if (args.size() != 1 || (!exporting && command != QLatin1String("units")) ||
        (exporting &&
         (!parser.isSet(unitOpt) || !parser.isSet(tripsOpt) || !parser.isSet(faultsOpt)))) {
        say(Texts[Usage]);
        return BadArguments;
    }
    const std::optional<int> language = ToolOptions::languageFlag(parser, langOpt);
    if (!language) {
        say(ToolOptions::BadLang);
        return BadArguments;
    }
    QDateTime from(QDate(1900, 1, 1), QTime(0, 0)), to(QDate(9999, 12, 31), QTime(23, 59, 59));
    if (parser.isSet(fromOpt))
        from = ArchiveExport::parseTime(parser.value(fromOpt), false);
    if (parser.isSet(toOpt))
        to = ArchiveExport::parseTime(parser.value(toOpt), true);
    if (!from.isValid() || !to.isValid()) {
        say(Texts[BadTime]);
        return BadArguments;
    }

    QString url;
    if (parser.isSet(archiveOpt)) {
        url = parser.value(archiveOpt);
    } else {
        Settings key;
        url = key.value(Stored::ArchiveUrl);
    }
    const std::optional<ArchiveLocation> where = ToolOptions::archiveAt(url);
    if (!where) {
        say(ToolOptions::Password);
        return BadArguments;
    }
    Archive archive(*where);
    if (!archive.open()) {
        say(Texts[CannotOpen] + archive.error());
        return NoArchive;
    }
    const QList<ArchiveUnit> units = archive.units();
    if (!exporting) {
        QTextStream out(stdout);
        for (const ArchiveUnit& u : units)
            out << u.id << '\t' << u.name << '\t'
                << u.lastRead.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) << '\n';
        return Done;
    }
    bool ok = false;
    const qint64 id = parser.value(unitOpt).toLongLong(&ok);
    const auto unit = std::find_if(units.begin(), units.end(),
                                   [&](const ArchiveUnit& u) { return ok && u.id == id; });
    if (unit == units.end()) {
        say(Texts[UnknownUnit] + parser.value(unitOpt));
        return NoUnit;
    }
    LogTable trips, faults;
    if (!ArchiveExport::decode(archive, *unit, Archive::eventKey(from), Archive::eventKey(to),
                               *language, trips, faults)) {
        say(Texts[CannotOpen] + archive.error());
        return NoArchive;
    }
    for (const auto& [table, path] :
         {std::pair{&trips, parser.value(tripsOpt)}, std::pair{&faults, parser.value(faultsOpt)}}) {
        QString error;
        if (!ArchiveExport::write(*table, path, &error)) {
            say(ToolOptions::CannotWrite + path + QStringLiteral(": ") + error);
            return WriteFailed;
        }
    }
    return Done;
}

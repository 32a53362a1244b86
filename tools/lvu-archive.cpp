// lvu-archive: the archive on the command line.
//
//   lvu-archive [--archive URL] [--lang ru|en] units
//   lvu-archive [--archive URL] [--lang ru|en] export --unit ID [--from T] [--to T]
//               --trips FILE --faults FILE            (T: YYYY-MM-DD[THH:MM:SS])
//
// units prints one line per unit: its id, its first block's name and when it was last read
// (local time), separated by tabs; a control character in a name is printed as a blank, so
// that every line is one unit. export writes the unit's records within the range (all without
// --from and --to) as table files, decoded with the configuration they were read with, both
// files or neither, as lvu-read does. The messages, the help and the table texts are in the
// language of --lang (Russian by default).
//
// Neither command creates an archive: an SQLite archive file that does not exist is refused.
//
// Exit status: 0 done; 1 bad arguments (also the same file for both tables, an output that
// is a folder, --from later than --to, an archive file that does not exist); 2 the archive
// cannot be opened or read; 3 no such unit; 4 an output could not be written (export: both
// files are then left as they were, but for an output written in place; units: the standard
// output).
#include "archive/Archive.h"
#include "archive/ArchiveExport.h"
#include "files/FileTexts.h"
#include "files/SaveFile.h"
#include "files/Settings.h"
#include "files/TableFile.h"
#include "log/LogTable.h"
#include "tools/ToolOptions.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFileInfo>
#include <QTextStream>

#include <algorithm>
#include <array>
#include <unistd.h>

namespace
{
enum Exit { Done = 0, BadArguments = 1, NoArchive = 2, NoUnit = 3, WriteFailed = 4 };

enum Text {
    Description,
    ArchiveOption,
    UnitOption,
    FromOption,
    ToOption,
    LangOption,
    TripsOption,
    FaultsOption,
    HelpOption,
    CommandArgument,
    Usage,
    BadTime,
    BadRange,
    CannotOpen,
    NoArchiveFile,
    NotAFile,
    UnknownUnit,
    SameFile,
    HalfWritten,
    StdoutFailed,
    Epilogue,
    TextCount
};
// Russian, then English.
const std::array<std::array<QString, TextCount>, 2> TextSets{{
    {
        QStringLiteral("Показывает блоки архива и выгружает записи блока в файлы таблиц."),
        QStringLiteral("Архив (по умолчанию архив из настроек)."),
        QStringLiteral("Идентификатор блока для выгрузки (см. units)."),
        QStringLiteral("Записи начиная с этого времени: YYYY-MM-DD[THH:MM:SS]."),
        QStringLiteral("Записи по это время: YYYY-MM-DD[THH:MM:SS]."),
        QStringLiteral("Язык сообщений и текстов таблиц: ru или en (по умолчанию ru)."),
        QStringLiteral("Файл таблицы срабатываний."),
        QStringLiteral("Файл таблицы неисправностей."),
        QStringLiteral("Показать эту справку."),
        QStringLiteral("units | export"),
        QStringLiteral("Вызов: lvu-archive [--archive URL] [--lang ru|en] units | export --unit "
                       "ID [--from T] [--to T] --trips FILE --faults FILE"),
        QStringLiteral("Время указывается как YYYY-MM-DD или YYYY-MM-DDTHH:MM:SS."),
        QStringLiteral("--from позже, чем --to: в таком промежутке нет ни одной записи."),
        QStringLiteral("Не удалось открыть архив: "),
        QStringLiteral("Архива %1 нет: такого файла не существует."),
        QStringLiteral("%1 — не обычный файл."),
        QStringLiteral("В архиве нет блока с идентификатором "),
        QStringLiteral("--trips и --faults указывают на один и тот же файл: "),
        QStringLiteral("%1 получил новую таблицу, %2 нет: файлы не из одной выгрузки."),
        QStringLiteral("Не удалось записать в стандартный вывод: "),
        QStringLiteral(
            "Коды завершения:\n"
            "  0  выполнено\n"
            "  1  неверные аргументы (также один файл для обеих таблиц, вывод в папку, --from\n"
            "     позже --to, файл архива, которого нет: архив при чтении не создаётся)\n"
            "  2  архив не удалось открыть или прочитать\n"
            "  3  в архиве нет такого блока\n"
            "  4  не удалось записать файл таблицы (оба файла тогда остаются прежними, кроме\n"
            "     вывода, записываемого на месте) или стандартный вывод\n"
            "\n"
            "Вывод: файл заменяется только тогда, когда готовы обе таблицы. Существующее\n"
            "устройство, канал (FIFO) или стандартный поток (/dev/stdout) записывается на месте\n"
            "и не заменяется; канал, который никто не читает, не принимается.\n"
            "\n"
            "units: одна строка на блок: идентификатор, имя первого блока, время последнего\n"
            "чтения, через табуляцию; управляющие символы в именах выводятся пробелами.\n"),
    },
    {
        QStringLiteral("Lists the units of the archive and exports a unit's records as table "
                       "files."),
        QStringLiteral("The archive (default: the settings' archive)."),
        QStringLiteral("Id of the unit to export (see units)."),
        QStringLiteral("Records from this time on: YYYY-MM-DD[THH:MM:SS]."),
        QStringLiteral("Records up to this time: YYYY-MM-DD[THH:MM:SS]."),
        QStringLiteral("Language of the messages and the table texts: ru or en (default ru)."),
        QStringLiteral("Table file for the trips."),
        QStringLiteral("Table file for the faults."),
        QStringLiteral("Show this help."),
        QStringLiteral("units | export"),
        QStringLiteral("Usage: lvu-archive [--archive URL] [--lang ru|en] units | export --unit "
                       "ID [--from T] [--to T] --trips FILE --faults FILE"),
        QStringLiteral("A time must be YYYY-MM-DD or YYYY-MM-DDTHH:MM:SS."),
        QStringLiteral("--from is later than --to: no record lies in such a range."),
        QStringLiteral("Cannot open the archive: "),
        QStringLiteral("There is no archive %1: the file does not exist."),
        QStringLiteral("%1 is not a regular file."),
        QStringLiteral("No unit with the id "),
        QStringLiteral("--trips and --faults name the same file: "),
        QStringLiteral("%1 took the new table, %2 did not: the two files are not of the same "
                       "export."),
        QStringLiteral("Cannot write to the standard output: "),
        QStringLiteral(
            "Exit status:\n"
            "  0  done\n"
            "  1  bad arguments (also the same file for both tables, an output that is a\n"
            "     folder, --from later than --to, an archive file that does not exist: reading\n"
            "     never creates an archive)\n"
            "  2  the archive cannot be opened or read\n"
            "  3  no such unit in the archive\n"
            "  4  a table file could not be written (both files are then left as they were,\n"
            "     except an output written in place), or the standard output\n"
            "\n"
            "Outputs: a file is replaced only once both tables are complete. An existing\n"
            "device, FIFO or standard stream (/dev/stdout) is written in place, never replaced;\n"
            "a FIFO that nobody reads is refused.\n"
            "\n"
            "units: one line per unit: its id, its first block's name, when it was last read,\n"
            "separated by tabs; control characters in names are printed as blanks.\n"),
    },
}};

int language = 0; // of the messages: 0 Russian, 1 English

const QString& text(Text t)
{
    return TextSets[size_t(language)][t];
}

void say(const QString& line)
{
    QTextStream(stderr) << ToolOptions::printable(line) << Qt::endl;
}

// Writes to the standard output; a failure (a full disk, a reader gone) is reported and
// ends the tool with a non-zero status.
bool print(const QString& output)
{
    const QByteArray bytes = output.toUtf8();
    QString reason;
    if (SaveFile::writeAll(STDOUT_FILENO, bytes.constData(), bytes.size(), &reason))
        return true;
    say(text(StdoutFailed) + reason);
    return false;
}

// The options, their descriptions in the language of the messages.
struct Options {
    QCommandLineOption help{QStringList{QStringLiteral("h"), QStringLiteral("help")},
                            text(HelpOption)};
    QCommandLineOption archive = ToolOptions::archive(text(ArchiveOption));
    QCommandLineOption unit{QStringLiteral("unit"), text(UnitOption), QStringLiteral("ID")};
    QCommandLineOption from{QStringLiteral("from"), text(FromOption), QStringLiteral("T")};
    QCommandLineOption to{QStringLiteral("to"), text(ToOption), QStringLiteral("T")};
    QCommandLineOption lang = ToolOptions::lang();
    QCommandLineOption trips = ToolOptions::trips();
    QCommandLineOption faults = ToolOptions::faults();

    Options()
    {
        lang.setDescription(text(LangOption));
        trips.setDescription(text(TripsOption));
        faults.setDescription(text(FaultsOption));
    }
    void addTo(QCommandLineParser& parser) const
    {
        parser.setApplicationDescription(text(Description));
        parser.addOptions({help, archive, unit, from, to, lang, trips, faults});
        parser.addPositionalArgument(QStringLiteral("command"), text(CommandArgument));
    }
};
} // namespace

int main(int argc, char* argv[])
{
    ToolOptions::ignoreFileSizeSignal();
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("lvu-archive"));
    const QStringList arguments = QCoreApplication::arguments();

    // The language first: every message follows it, the refusal of a bad one in Russian.
    std::optional<int> languageFlag;
    {
        QCommandLineParser first;
        const Options options;
        options.addTo(first);
        first.parse(arguments);
        languageFlag = ToolOptions::languageFlag(first, options.lang);
    }
    if (!languageFlag) {
        say(ToolOptions::messages(language).badLang);
        return BadArguments;
    }
    language = *languageFlag;
    setFileMessageLanguage(language);
    const ToolOptions::Messages& shared = ToolOptions::messages(language);

    QCommandLineParser parser;
    const Options opt;
    opt.addTo(parser);
    if (!parser.parse(arguments)) {
        say(parser.errorText());
        say(text(Usage));
        return BadArguments;
    }
    if (parser.isSet(opt.help))
        return print(parser.helpText() + u'\n' + text(Epilogue)) ? Done : WriteFailed;

    const QStringList args = parser.positionalArguments();
    const QString command = args.value(0);
    const bool exporting = command == QLatin1String("export");
    if (args.size() != 1 || (!exporting && command != QLatin1String("units")) ||
        (exporting &&
         (!parser.isSet(opt.unit) || !parser.isSet(opt.trips) || !parser.isSet(opt.faults)))) {
        say(text(Usage));
        return BadArguments;
    }
    QDateTime from(QDate(1900, 1, 1), QTime(0, 0)), to(QDate(9999, 12, 31), QTime(23, 59, 59));
    if (parser.isSet(opt.from))
        from = ArchiveExport::parseTime(parser.value(opt.from), false);
    if (parser.isSet(opt.to))
        to = ArchiveExport::parseTime(parser.value(opt.to), true);
    if (!from.isValid() || !to.isValid()) {
        say(text(BadTime));
        return BadArguments;
    }
    if (from > to) {
        say(text(BadRange));
        return BadArguments;
    }
    const QString tripsPath = parser.value(opt.trips);
    const QString faultsPath = parser.value(opt.faults);
    if (exporting) {
        if (ToolOptions::finalTarget(tripsPath) == ToolOptions::finalTarget(faultsPath)) {
            say(text(SameFile) + ToolOptions::finalTarget(tripsPath));
            return BadArguments;
        }
        for (const QString& path : {tripsPath, faultsPath}) {
            const QString refused = OutputFile::refusal(path);
            if (!refused.isEmpty()) {
                say(shared.cannotWrite + path + QStringLiteral(": ") + refused);
                return BadArguments;
            }
        }
    }

    QString url;
    if (parser.isSet(opt.archive)) {
        url = parser.value(opt.archive);
    } else {
        Settings key;
        url = key.value(Stored::ArchiveUrl);
    }
    const std::optional<ArchiveLocation> where = ToolOptions::archiveAt(url);
    if (!where) {
        say(shared.password);
        return BadArguments;
    }
    // Opening an SQLite archive creates it: a name with a typo would read an empty archive.
    // Anything but a regular file (a FIFO would block the open) is no archive either.
    if (where->kind == ArchiveLocation::SQLite) {
        const QFileInfo file(where->path);
        if (!file.exists()) {
            say(text(NoArchiveFile).arg(where->path));
            return BadArguments;
        }
        if (!file.isFile()) {
            say(text(CannotOpen) + text(NotAFile).arg(where->path));
            return NoArchive;
        }
    }
    Archive archive(*where);
    if (!archive.open()) {
        say(text(CannotOpen) + archive.error());
        return NoArchive;
    }
    const QString errorBefore = archive.error();
    const QList<ArchiveUnit> units = archive.units();
    if (archive.error() != errorBefore || !archive.isOpen()) {
        say(text(CannotOpen) + archive.error());
        return NoArchive;
    }
    if (!exporting) {
        QString lines;
        for (const ArchiveUnit& u : units) {
            lines += QString::number(u.id) + u'\t' + ToolOptions::printable(u.name) + u'\t' +
                     u.lastRead.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) +
                     u'\n';
        }
        return print(lines) ? Done : WriteFailed;
    }
    bool ok = false;
    const qint64 id = parser.value(opt.unit).toLongLong(&ok);
    const auto unit = std::find_if(units.begin(), units.end(),
                                   [&](const ArchiveUnit& u) { return ok && u.id == id; });
    if (unit == units.end()) {
        say(text(UnknownUnit) + parser.value(opt.unit));
        return NoUnit;
    }
    LogTable trips, faults;
    if (!ArchiveExport::decode(archive, *unit, Archive::eventKey(from), Archive::eventKey(to),
                               language, trips, faults)) {
        say(text(CannotOpen) + archive.error());
        return NoArchive;
    }
    TableFilesFailure failure;
    if (!ArchiveExport::write(trips, tripsPath, faults, faultsPath, &failure)) {
        say(shared.cannotWrite + failure.path + QStringLiteral(": ") + failure.reason);
        for (const QString& changed : failure.changed)
            say(text(HalfWritten).arg(changed, failure.path));
        return WriteFailed;
    }
    return Done;
}

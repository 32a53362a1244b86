// lvu-archive: the archive on the command line.
//
//   lvu-archive [--archive URL] [--lang ru|en] [--format F] units
//   lvu-archive [--archive URL] [--lang ru|en] [--format F] export --unit ID [--from T]
//               [--to T] (--trips FILE and/or --faults FILE | --output FILE)
//   lvu-archive [--archive URL] [--lang ru|en] purge --before T [--unit ID] [--yes]
//   lvu-archive [--archive URL] [--lang ru|en] backup FILE
//   lvu-archive [--archive URL] [--lang ru|en] check
//   lvu-archive [--archive URL] [--lang ru|en] [--format F] status
//               (F: table, csv or jsonl; T: YYYY-MM-DD[THH:MM:SS]; FILE - : standard output)
//
// units prints one line per unit: as a table its id, its first block's name and when it was
// last read (local time), separated by tabs, a control character in a name printed as a
// blank, so that every line is one unit; as csv or jsonl also the unit's fingerprint and
// when it was first read. export writes the unit's records within the range (all without
// --from and --to), decoded with the configuration they were read with, in the format of
// ArchiveExport.h: --trips and --faults one log each (one of them alone, or both: both files
// or neither, as lvu-read does), --output both logs merged in time order into one file (csv
// and jsonl only). The records are read and written row by row: memory stays the same
// whatever their number. The messages, the help and the table texts are in the language of
// --lang (Russian by default).
//
// purge says how many records lie before T (of one unit or all) and deletes them, in one
// transaction, only with --yes. backup copies an SQLite archive whole while others write to it
// (a server's archive is copied with pg_dump). check runs SQLite's own checks and the
// archive's: a log of 0 or 1, each record of its log's size, a unit for every record.
//
// status prints one line per collector (lvu-read --follow) as it last reported itself in the
// archive: its name, its unit's id and name (the alias users gave it, or the first block's
// name), its state, since when, its last successful poll, the records it archived today and
// its last error; a collector whose row is older than three of its intervals is silent,
// whatever it last said. As a table the state in the language of --lang, as csv or jsonl
// the stored state (or silent), with the collector's host, the row's time and interval.
//
// No command creates an archive: an SQLite archive file that does not exist is refused.
//
// Exit status: 0 done; 1 bad arguments (also the same file for both tables, an output that
// is a folder, --from later than --to, an archive file that does not exist, --output beside
// --trips or --faults or with the table format, an unknown format, export options given to
// units or status); 2 the archive cannot be opened or read (the outputs are then left as they
// were, but for an output written in place); 3 no such unit (export; purge of an unknown unit
// is 1); 4 an output could not be written (export, backup: all files are then left as they
// were, but for an output written in place; units, check, status: the standard output); 5
// check found damage.
#include "archive/Archive.h"
#include "archive/ArchiveExport.h"
#include "files/FileTexts.h"
#include "files/SaveFile.h"
#include "files/Settings.h"
#include "tools/ToolOptions.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFileInfo>
#include <QTextStream>

#include <algorithm>
#include <array>
#include <unistd.h>
#include <vector>

namespace
{
enum Exit { Done = 0, BadArguments = 1, NoArchive = 2, NoUnit = 3, WriteFailed = 4, Unsound = 5 };

enum Text {
    Description,
    ArchiveOption,
    UnitOption,
    FromOption,
    ToOption,
    LangOption,
    TripsOption,
    FaultsOption,
    OutputOption,
    FormatOption,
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
    BadFormat,
    NoOutput,
    OutputWithLogFiles,
    OutputWithTable,
    NotForUnits,
    CannotRead,
    PartlyWritten,
    BeforeOption,
    YesOption,
    NeedsBefore,
    NotForCommand,
    WouldPurge,
    Purged,
    BackupOfServer,
    BackupFailed,
    BackupDone,
    BackupOverArchive,
    CheckCounts,
    CheckDatabase,
    CheckUnknownLog,
    CheckWrongSize,
    CheckWithoutUnit,
    CheckSound,
    StateStarting,
    StatePolling,
    StateUnitLost,
    StateOtherUnit,
    StateArchiveWaiting,
    StateSilent,
    Epilogue,
    TextCount
};
// Russian, then English.
const std::array<std::array<QString, TextCount>, 2> TextSets{{
    {
        QStringLiteral("Показывает блоки архива и состояние сборщиков, выгружает записи блока "
                       "в файлы таблиц, CSV или JSON Lines."),
        QStringLiteral("Архив (по умолчанию ARCHIVE_URL окружения, иначе архив из настроек)."),
        QStringLiteral("Идентификатор блока для выгрузки (см. units)."),
        QStringLiteral("Записи начиная с этого времени: YYYY-MM-DD[THH:MM:SS]."),
        QStringLiteral("Записи по это время: YYYY-MM-DD[THH:MM:SS]."),
        QStringLiteral("Язык сообщений и текстов таблиц: ru или en (по умолчанию ru)."),
        QStringLiteral("Файл срабатываний (- стандартный вывод)."),
        QStringLiteral("Файл неисправностей (- стандартный вывод)."),
        QStringLiteral("Один файл со срабатываниями и неисправностями по времени (csv, jsonl; "
                       "- стандартный вывод)."),
        QStringLiteral("Формат: table (файлы таблиц, по умолчанию), csv или jsonl."),
        QStringLiteral("Показать эту справку."),
        QStringLiteral("units | export | purge | backup FILE | check | status"),
        QStringLiteral("Вызов: lvu-archive [--archive URL] [--lang ru|en] [--format "
                       "table|csv|jsonl] units | export --unit ID [--from T] [--to T] "
                       "(--trips FILE и/или --faults FILE | --output FILE) | purge --before T "
                       "[--unit ID] [--yes] | backup FILE | check | status"),
        QStringLiteral("Время указывается как YYYY-MM-DD или YYYY-MM-DDTHH:MM:SS."),
        QStringLiteral("--from позже, чем --to: в таком промежутке нет ни одной записи."),
        QStringLiteral("Не удалось открыть архив: "),
        QStringLiteral("Архива %1 нет: такого файла не существует."),
        QStringLiteral("%1 — не обычный файл."),
        QStringLiteral("В архиве нет блока с идентификатором "),
        QStringLiteral("--trips и --faults указывают на один и тот же файл: "),
        QStringLiteral("%1 получил новую таблицу, %2 нет: файлы не из одной выгрузки."),
        QStringLiteral("Не удалось записать в стандартный вывод: "),
        QStringLiteral("Формат должен быть table, csv или jsonl."),
        QStringLiteral("export: укажите --trips и/или --faults или --output."),
        QStringLiteral("--output заменяет --trips и --faults: укажите либо --output, либо "
                       "--trips и/или --faults."),
        QStringLiteral("--output пишет оба журнала в один файл, а файл таблицы держит один "
                       "журнал: для формата table укажите --trips и/или --faults."),
        QStringLiteral("units не принимает --unit, --from, --to, --trips, --faults и --output."),
        QStringLiteral("Не удалось прочитать архив: "),
        QStringLiteral("%1 получил только часть выгрузки."),
        QStringLiteral("purge: удалить записи, время которых раньше T: YYYY-MM-DD[THH:MM:SS]."),
        QStringLiteral("purge: действительно удалить (без него только сказать, сколько)."),
        QStringLiteral("purge: укажите --before T."),
        QStringLiteral("%1 не принимает %2."),
        QStringLiteral("Будет удалено записей: %1. Ничего не удалено: чтобы удалить, добавьте "
                       "--yes."),
        QStringLiteral("Удалено записей: %1."),
        QStringLiteral("Архив на сервере копируется средствами сервера: pg_dump (см. "
                       "docs/archive.md)."),
        QStringLiteral("Не удалось сделать копию %1: "),
        QStringLiteral("Копия архива: %1."),
        QStringLiteral("это сам архив."),
        QStringLiteral("Блоков: %1, записей: %2."),
        QStringLiteral("Проверка базы данных: "),
        QStringLiteral("Записей неизвестного журнала: %1."),
        QStringLiteral("Записей неверной длины: %1."),
        QStringLiteral("Записей без своего блока: %1."),
        QStringLiteral("Архив в порядке."),
        QStringLiteral("запуск"),
        QStringLiteral("опрос"),
        QStringLiteral("блок потерян"),
        QStringLiteral("другой блок"),
        QStringLiteral("ждёт архив"),
        QStringLiteral("молчит"),
        QStringLiteral(
            "Коды завершения:\n"
            "  0  выполнено\n"
            "  1  неверные аргументы (также один файл для обеих таблиц, вывод в папку, --from\n"
            "     позже --to, файл архива, которого нет: архив при чтении не создаётся;\n"
            "     --output вместе с --trips или --faults или с форматом table, неизвестный\n"
            "     формат, параметры выгрузки у units или status)\n"
            "  2  архив не удалось открыть или прочитать (файлы тогда остаются прежними,\n"
            "     кроме вывода, записываемого на месте)\n"
            "  3  в архиве нет такого блока (export; purge с неизвестным блоком: 1)\n"
            "  4  не удалось записать файл выгрузки или копию (все файлы тогда остаются\n"
            "     прежними, кроме вывода, записываемого на месте) или стандартный вывод\n"
            "  5  check нашёл в архиве ошибки\n"
            "\n"
            "Уход за архивом:\n"
            "  purge --before T [--unit ID]  сказать, сколько записей раньше T (всех блоков\n"
            "         или одного); с --yes удалить их одной транзакцией; блоки остаются\n"
            "  backup FILE  целая копия архива SQLite, даже пока в него пишут (VACUUM INTO);\n"
            "         FILE заменяется только готовой копией. Архив на сервере: pg_dump\n"
            "  check  проверка SQLite (integrity_check, foreign_key_check) и строк архива:\n"
            "         журнал, длина записи, блок каждой записи; числа блоков и записей\n"
            "\n"
            "Сборщики (lvu-read --follow):\n"
            "  status  по строке на сборщик, как он последний раз записал себя в архив: имя,\n"
            "         идентификатор и имя блока (имя от пользователей или имя первого блока),\n"
            "         состояние (запуск, опрос, блок потерян, другой блок, ждёт архив), с\n"
            "         какого времени, последний удачный опрос, записей за сегодня, последняя\n"
            "         ошибка; через табуляцию. Сборщик, не писавший дольше трёх своих\n"
            "         интервалов, «молчит» (с какого времени: его последняя запись). csv и\n"
            "         jsonl: name, unit_id, unit_name, state (starting, polling, unit lost,\n"
            "         other unit, archive waiting или silent), since, last_poll, records_today,\n"
            "         last_error, host, updated_at, interval_s. Нет сборщиков: ничего (csv:\n"
            "         строка заголовка)\n"
            "\n"
            "Форматы (--format):\n"
            "  table  файлы таблиц, как их сохраняет программа: \"дата;время;текст\",\n"
            "         Windows-1251, CR LF; по файлу на журнал (--output не принимается)\n"
            "  csv    UTF-8, строка заголовка unit,log,time,kind,block,signal,text; поля в\n"
            "         кавычках по RFC 4180 (также поля с \";\"), CR LF в конце строк\n"
            "  jsonl  по объекту JSON на строку с теми же полями; числа числами, null для\n"
            "         пустого поля\n"
            "  unit: идентификатор блока; log: trips или faults; time: время записи по ISO\n"
            "  8601 (2014-05-10T08:06:43, время ЛВУ без пояса; пусто или null, если такой\n"
            "  даты нет); kind: RUN или STOP (срабатывания); block: номер блока; signal: номер\n"
            "  сигнала (срабатывания); text: текст события на языке --lang.\n"
            "\n"
            "Вывод: --trips или --faults можно указать по одному; --output пишет оба журнала в\n"
            "один файл по времени (в одну секунду срабатывания раньше неисправностей). Записи\n"
            "читаются и пишутся по одной: память не растёт с их числом. Файл заменяется только\n"
            "тогда, когда готовы все файлы выгрузки. - означает стандартный вывод.\n"
            "Существующее устройство, канал (FIFO) или стандартный поток (/dev/stdout)\n"
            "записывается на месте и не заменяется; канал, который никто не читает, не\n"
            "принимается.\n"
            "\n"
            "units: table: одна строка на блок: идентификатор, имя первого блока, время\n"
            "последнего чтения, через табуляцию; управляющие символы в именах выводятся\n"
            "пробелами. csv и jsonl: id, name, fingerprint, first_read, last_read (местное\n"
            "время по ISO 8601 со смещением от UTC; так же времена status).\n"),
    },
    {
        QStringLiteral("Lists the units of the archive and the collectors' state, exports a "
                       "unit's records as table files, CSV or JSON Lines."),
        QStringLiteral("The archive (default: ARCHIVE_URL of the environment, else the settings' "
                       "archive)."),
        QStringLiteral("Id of the unit to export (see units)."),
        QStringLiteral("Records from this time on: YYYY-MM-DD[THH:MM:SS]."),
        QStringLiteral("Records up to this time: YYYY-MM-DD[THH:MM:SS]."),
        QStringLiteral("Language of the messages and the table texts: ru or en (default ru)."),
        QStringLiteral("File for the trips (- the standard output)."),
        QStringLiteral("File for the faults (- the standard output)."),
        QStringLiteral("One file of trips and faults in time order (csv, jsonl; - the standard "
                       "output)."),
        QStringLiteral("Format: table (table files, the default), csv or jsonl."),
        QStringLiteral("Show this help."),
        QStringLiteral("units | export | purge | backup FILE | check | status"),
        QStringLiteral("Usage: lvu-archive [--archive URL] [--lang ru|en] [--format "
                       "table|csv|jsonl] units | export --unit ID [--from T] [--to T] "
                       "(--trips FILE and/or --faults FILE | --output FILE) | purge --before T "
                       "[--unit ID] [--yes] | backup FILE | check | status"),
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
        QStringLiteral("The format must be table, csv or jsonl."),
        QStringLiteral("export needs --trips and/or --faults, or --output."),
        QStringLiteral("--output stands for --trips and --faults: name either --output or "
                       "--trips and/or --faults."),
        QStringLiteral("--output writes both logs into one file, and a table file holds one "
                       "log: with the table format name --trips and/or --faults."),
        QStringLiteral("units takes no --unit, --from, --to, --trips, --faults or --output."),
        QStringLiteral("Cannot read the archive: "),
        QStringLiteral("%1 got only part of the export."),
        QStringLiteral("purge: delete the records whose time is before T: "
                       "YYYY-MM-DD[THH:MM:SS]."),
        QStringLiteral("purge: delete them indeed (without it, only say how many)."),
        QStringLiteral("purge needs --before T."),
        QStringLiteral("%1 takes no %2."),
        QStringLiteral("Records to delete: %1. Nothing deleted: add --yes to delete them."),
        QStringLiteral("Records deleted: %1."),
        QStringLiteral("An archive on a server is copied with the server's tools: pg_dump (see "
                       "docs/archive.md)."),
        QStringLiteral("Cannot make the copy %1: "),
        QStringLiteral("Copy of the archive: %1."),
        QStringLiteral("it is the archive itself."),
        QStringLiteral("Units: %1, records: %2."),
        QStringLiteral("Database check: "),
        QStringLiteral("Records of an unknown log: %1."),
        QStringLiteral("Records of a wrong size: %1."),
        QStringLiteral("Records without their unit: %1."),
        QStringLiteral("The archive is sound."),
        QStringLiteral("starting"),
        QStringLiteral("polling"),
        QStringLiteral("unit lost"),
        QStringLiteral("other unit"),
        QStringLiteral("archive waiting"),
        QStringLiteral("silent"),
        QStringLiteral(
            "Exit status:\n"
            "  0  done\n"
            "  1  bad arguments (also the same file for both tables, an output that is a\n"
            "     folder, --from later than --to, an archive file that does not exist: reading\n"
            "     never creates an archive; --output beside --trips or --faults or with the\n"
            "     table format, an unknown format, export options given to units or status)\n"
            "  2  the archive cannot be opened or read (the files are then left as they were,\n"
            "     except an output written in place)\n"
            "  3  no such unit in the archive (export; purge of an unknown unit: 1)\n"
            "  4  an export file or the copy could not be written (all files are then left as\n"
            "     they were, except an output written in place), or the standard output\n"
            "  5  check found the archive damaged\n"
            "\n"
            "Care of the archive:\n"
            "  purge --before T [--unit ID]  say how many records lie before T (of all units\n"
            "         or one); with --yes delete them in one transaction; the units stay\n"
            "  backup FILE  a whole copy of an SQLite archive, also while it is written\n"
            "         (VACUUM INTO); FILE is replaced only by a finished copy. On a server:\n"
            "         pg_dump\n"
            "  check  SQLite's own checks (integrity_check, foreign_key_check) and the\n"
            "         archive's rows: log, record size, a unit for every record; the counts\n"
            "\n"
            "Collectors (lvu-read --follow):\n"
            "  status  one line per collector as it last wrote itself into the archive: its\n"
            "         name, its unit's id and name (the name users gave it, or the first\n"
            "         block's name), its state (starting, polling, unit lost, other unit,\n"
            "         archive waiting), since when, the last successful poll, the records of\n"
            "         today, the last error; separated by tabs. A collector that wrote nothing\n"
            "         for three of its intervals is silent (since: its last write). csv and\n"
            "         jsonl: name, unit_id, unit_name, state (starting, polling, unit lost,\n"
            "         other unit, archive waiting or silent), since, last_poll, records_today,\n"
            "         last_error, host, updated_at, interval_s. No collectors: nothing (csv:\n"
            "         the header row)\n"
            "\n"
            "Formats (--format):\n"
            "  table  table files as the program saves them: \"date;time;text\", Windows-1251,\n"
            "         CR LF; one file per log (no --output)\n"
            "  csv    UTF-8, a header row unit,log,time,kind,block,signal,text; fields quoted\n"
            "         as RFC 4180 says (also those holding \";\"), CR LF after every row\n"
            "  jsonl  one JSON object per line with the same fields; numbers as numbers, null\n"
            "         for an empty field\n"
            "  unit: the unit's id; log: trips or faults; time: the record's time as ISO 8601\n"
            "  (2014-05-10T08:06:43, the unit's time, no zone; empty or null for a date that\n"
            "  cannot be); kind: RUN or STOP (trips); block: the block number; signal: the\n"
            "  signal number (trips); text: the event's text in the language of --lang.\n"
            "\n"
            "Outputs: --trips or --faults may be given alone; --output writes both logs into\n"
            "one file in time order (within one second trips before faults). Records are read\n"
            "and written one at a time: memory does not grow with their number. A file is\n"
            "replaced only once every file of the export is complete. - is the standard\n"
            "output. An existing device, FIFO or standard stream (/dev/stdout) is written in\n"
            "place, never replaced; a FIFO that nobody reads is refused.\n"
            "\n"
            "units: table: one line per unit: its id, its first block's name, when it was last\n"
            "read, separated by tabs; control characters in names are printed as blanks. csv\n"
            "and jsonl: id, name, fingerprint, first_read, last_read (local time as ISO 8601\n"
            "with its offset from UTC; the times of status alike).\n"),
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
bool print(const QByteArray& bytes)
{
    QString reason;
    if (SaveFile::writeAll(STDOUT_FILENO, bytes.constData(), bytes.size(), &reason))
        return true;
    say(text(StdoutFailed) + reason);
    return false;
}

// A moment as ISO 8601 in local time with its offset from UTC: 2024-05-10T08:06:43+03:00.
QByteArray isoLocal(const QDateTime& t)
{
    const QDateTime local = t.toLocalTime();
    return local.toOffsetFromUtc(local.offsetFromUtc()).toString(Qt::ISODate).toUtf8();
}

// The units as the format lists them.
QByteArray unitList(const QList<ArchiveUnit>& units, ArchiveExport::Format format)
{
    using ArchiveExport::Format;
    QByteArray out;
    if (format == Format::Csv)
        out += "id,name,fingerprint,first_read,last_read\r\n";
    for (const ArchiveUnit& u : units) {
        const QByteArray id = QByteArray::number(u.id);
        switch (format) {
        case Format::Table:
            out +=
                id + '\t' + ToolOptions::printable(u.name).toUtf8() + '\t' +
                u.lastRead.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toUtf8() +
                '\n';
            break;
        case Format::Csv:
            out += id + ',';
            ArchiveExport::appendCsvField(out, u.name);
            out += ',' + u.fingerprint + ',' + isoLocal(u.firstRead) + ',' + isoLocal(u.lastRead) +
                   "\r\n";
            break;
        case Format::Jsonl:
            out += "{\"id\":" + id + ",\"name\":";
            ArchiveExport::appendJsonString(out, u.name);
            out += ",\"fingerprint\":\"" + u.fingerprint + "\",\"first_read\":\"" +
                   isoLocal(u.firstRead) + "\",\"last_read\":\"" + isoLocal(u.lastRead) + "\"}\n";
            break;
        }
    }
    return out;
}

// The collectors as the format lists them, silent ones (by now) as such; the unit's name
// from the units listed.
QByteArray collectorList(const QList<CollectorState>& collectors, const QList<ArchiveUnit>& units,
                         ArchiveExport::Format format, qint64 now)
{
    using ArchiveExport::Format;
    const std::pair<const char*, Text> states[] = {
        {CollectorState::Starting, StateStarting},
        {CollectorState::Polling, StatePolling},
        {CollectorState::UnitLost, StateUnitLost},
        {CollectorState::OtherUnit, StateOtherUnit},
        {CollectorState::ArchiveWaiting, StateArchiveWaiting},
    };
    const auto moment = [format](qint64 secs) {
        const QDateTime t = QDateTime::fromSecsSinceEpoch(secs);
        return format == Format::Table
                   ? t.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toUtf8()
                   : isoLocal(t);
    };
    QByteArray out;
    if (format == Format::Csv)
        out += "name,unit_id,unit_name,state,since,last_poll,records_today,last_error,host,"
               "updated_at,interval_s\r\n";
    for (const CollectorState& c : collectors) {
        const bool silent = c.silent(now);
        QString state = silent ? QStringLiteral("silent") : c.state;
        if (format == Format::Table) {
            for (const auto& [stored, shown] : states)
                if (c.state == QLatin1String(stored))
                    state = text(shown);
            if (silent)
                state = text(StateSilent);
        }
        // Silent since the collector last wrote its row.
        const qint64 since = silent ? c.updatedAt : c.since;
        QString unitName;
        if (c.unitId) {
            for (const ArchiveUnit& u : units)
                if (u.id == *c.unitId)
                    unitName = u.alias.isEmpty() ? u.name : u.alias;
        }
        const QByteArray unitId = c.unitId ? QByteArray::number(*c.unitId) : QByteArray();
        const QByteArray lastPoll = c.lastPoll ? moment(*c.lastPoll) : QByteArray();
        const QByteArray today = QByteArray::number(c.recordsToday);
        switch (format) {
        case Format::Table:
            for (const QString& field : {c.name, QString::fromUtf8(unitId), unitName, state})
                out += ToolOptions::printable(field).toUtf8() + '\t';
            out += moment(since) + '\t' + lastPoll + '\t' + today + '\t' +
                   ToolOptions::printable(c.lastError).toUtf8() + '\n';
            break;
        case Format::Csv:
            ArchiveExport::appendCsvField(out, c.name);
            out += ',' + unitId + ',';
            ArchiveExport::appendCsvField(out, unitName);
            out += ',';
            ArchiveExport::appendCsvField(out, state);
            out += ',' + moment(since) + ',' + lastPoll + ',' + today + ',';
            ArchiveExport::appendCsvField(out, c.lastError);
            out += ',';
            ArchiveExport::appendCsvField(out, c.host);
            out += ',' + moment(c.updatedAt) + ',' + QByteArray::number(c.intervalS) + "\r\n";
            break;
        case Format::Jsonl: {
            const auto textOrNull = [&out](const QString& s) {
                if (s.isEmpty())
                    out += "null";
                else
                    ArchiveExport::appendJsonString(out, s);
            };
            out += "{\"name\":";
            ArchiveExport::appendJsonString(out, c.name);
            out += ",\"unit_id\":" + (c.unitId ? unitId : QByteArray("null")) + ",\"unit_name\":";
            if (c.unitId)
                ArchiveExport::appendJsonString(out, unitName);
            else
                out += "null";
            out += ",\"state\":";
            ArchiveExport::appendJsonString(out, state);
            out += ",\"since\":\"" + moment(since) +
                   "\",\"last_poll\":" + (c.lastPoll ? '"' + lastPoll + '"' : QByteArray("null")) +
                   ",\"records_today\":" + today + ",\"last_error\":";
            textOrNull(c.lastError);
            out += ",\"host\":";
            ArchiveExport::appendJsonString(out, c.host);
            out += ",\"updated_at\":\"" + moment(c.updatedAt) +
                   "\",\"interval_s\":" + QByteArray::number(c.intervalS) + "}\n";
            break;
        }
        }
    }
    return out;
}

// Deletes the records before the key (of one unit, or all for -1) when confirmed; otherwise
// only says how many it would delete.
int purge(Archive& archive, qint64 beforeKey, qint64 unitId, bool confirmed)
{
    if (!confirmed) {
        const qint64 n = archive.countBefore(beforeKey, unitId);
        if (n < 0) {
            say(text(CannotRead) + archive.error());
            return NoArchive;
        }
        say(text(WouldPurge).arg(n));
        return Done;
    }
    const qint64 n = archive.purgeBefore(beforeKey, unitId);
    if (n < 0) {
        say(text(CannotRead) + archive.error());
        return NoArchive;
    }
    say(text(Purged).arg(n));
    return Done;
}

// A consistent copy of an SQLite archive at path.
int backup(Archive& archive, const QString& path)
{
    // The copy would replace the archive (or its log) under the programs that write to it.
    const QString target = ToolOptions::finalTarget(path);
    const QString own = ToolOptions::finalTarget(archive.location().path);
    if (target == own || target == own + QStringLiteral("-wal") ||
        target == own + QStringLiteral("-shm")) {
        say(text(BackupFailed).arg(path) + text(BackupOverArchive));
        return BadArguments;
    }
    const QString refused = OutputFile::refusal(path);
    // VACUUM INTO and the rename make a regular file: a device or FIFO is refused too.
    if (!refused.isEmpty() || (QFileInfo::exists(path) && !QFileInfo(path).isFile())) {
        say(text(BackupFailed).arg(path) +
            (refused.isEmpty() ? text(NotAFile).arg(path) : refused));
        return BadArguments;
    }
    bool writeFailed = false;
    if (!archive.backupTo(path, &writeFailed)) {
        say(text(BackupFailed).arg(path) + archive.error());
        return writeFailed ? WriteFailed : NoArchive;
    }
    say(text(BackupDone).arg(path));
    return Done;
}

// The archive's health: the counts, then each problem; exit 5 when there is one.
int check(Archive& archive)
{
    Archive::Health h;
    if (!archive.check(&h)) {
        say(text(CannotRead) + archive.error());
        return NoArchive;
    }
    QString out = text(CheckCounts).arg(h.units).arg(h.records) + u'\n';
    for (const QString& line : std::as_const(h.database))
        out += text(CheckDatabase) + ToolOptions::printable(line) + u'\n';
    const std::pair<qint64, Text> counts[] = {{h.unknownLog, CheckUnknownLog},
                                              {h.wrongSize, CheckWrongSize},
                                              {h.withoutUnit, CheckWithoutUnit}};
    for (const auto& [n, t] : counts)
        if (n > 0)
            out += text(t).arg(n) + u'\n';
    if (h.sound())
        out += text(CheckSound) + u'\n';
    if (!print(out.toUtf8()))
        return WriteFailed;
    return h.sound() ? Done : Unsound;
}

// An output path as given: - is the standard output.
QString outputPath(const QString& given)
{
    return given == QLatin1String("-") ? QStringLiteral("/dev/stdout") : given;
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
    QCommandLineOption output{QStringLiteral("output"), text(OutputOption), QStringLiteral("FILE")};
    QCommandLineOption format{QStringLiteral("format"), text(FormatOption),
                              QStringLiteral("table|csv|jsonl"), QStringLiteral("table")};
    QCommandLineOption before{QStringLiteral("before"), text(BeforeOption), QStringLiteral("T")};
    QCommandLineOption yes{QStringLiteral("yes"), text(YesOption)};

    Options()
    {
        lang.setDescription(text(LangOption));
        trips.setDescription(text(TripsOption));
        faults.setDescription(text(FaultsOption));
    }
    void addTo(QCommandLineParser& parser) const
    {
        parser.setApplicationDescription(text(Description));
        parser.addOptions(
            {help, archive, unit, from, to, lang, trips, faults, output, format, before, yes});
        parser.addPositionalArgument(QStringLiteral("command"), text(CommandArgument));
    }
};
} // namespace

int main(int argc, char* argv[])
{
    ToolOptions::holdClosedStandardStreams();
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
        return print((parser.helpText() + u'\n' + text(Epilogue)).toUtf8()) ? Done : WriteFailed;

    const QStringList args = parser.positionalArguments();
    const QString command = args.value(0);
    const bool exporting = command == QLatin1String("export");
    const bool purging = command == QLatin1String("purge");
    const bool backingUp = command == QLatin1String("backup");
    const bool checking = command == QLatin1String("check");
    const bool listing = command == QLatin1String("units");
    const bool status = command == QLatin1String("status");
    if (args.size() != (backingUp ? 2 : 1) ||
        !(exporting || purging || backingUp || checking || listing || status)) {
        say(text(Usage));
        return BadArguments;
    }
    // The options each command takes beyond --archive, --lang and --help.
    {
        std::vector<const QCommandLineOption*> taken;
        if (exporting)
            taken = {&opt.unit,   &opt.from,   &opt.to,    &opt.trips,
                     &opt.faults, &opt.output, &opt.format};
        else if (listing || status)
            taken = {&opt.format};
        else if (purging)
            taken = {&opt.before, &opt.unit, &opt.yes};
        for (const QCommandLineOption* o : {&opt.unit, &opt.from, &opt.to, &opt.trips, &opt.faults,
                                            &opt.output, &opt.format, &opt.before, &opt.yes}) {
            if (parser.isSet(*o) && std::find(taken.begin(), taken.end(), o) == taken.end()) {
                say(listing ? text(NotForUnits)
                            : text(NotForCommand)
                                  .arg(command, QStringLiteral("--") + o->names().constLast()));
                return BadArguments;
            }
        }
    }
    std::optional<QDateTime> purgeBefore;
    if (purging) {
        if (!parser.isSet(opt.before)) {
            say(text(NeedsBefore));
            say(text(Usage));
            return BadArguments;
        }
        purgeBefore = ArchiveExport::parseTime(parser.value(opt.before), false);
        if (!purgeBefore->isValid()) {
            say(text(BadTime));
            return BadArguments;
        }
    }
    const std::optional<ArchiveExport::Format> format =
        ArchiveExport::formatNamed(parser.value(opt.format));
    if (!format) {
        say(text(BadFormat));
        return BadArguments;
    }
    const bool toOne = parser.isSet(opt.output);
    const bool toLogs = parser.isSet(opt.trips) || parser.isSet(opt.faults);
    if (!exporting) {
        // Nothing more to check here: the export's outputs below.
    } else if (!parser.isSet(opt.unit)) {
        say(text(Usage));
        return BadArguments;
    } else if (toOne && toLogs) {
        say(text(OutputWithLogFiles));
        return BadArguments;
    } else if (toOne && *format == ArchiveExport::Format::Table) {
        say(text(OutputWithTable));
        return BadArguments;
    } else if (!toOne && !toLogs) {
        say(text(NoOutput));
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
    std::vector<ArchiveExport::Output> outputs;
    if (toOne)
        outputs.push_back({outputPath(parser.value(opt.output)), Archive::AllLogs});
    if (parser.isSet(opt.trips))
        outputs.push_back({outputPath(parser.value(opt.trips)), UnitMap::TripLog});
    if (parser.isSet(opt.faults))
        outputs.push_back({outputPath(parser.value(opt.faults)), UnitMap::FaultLog});
    if (outputs.size() == 2 &&
        ToolOptions::finalTarget(outputs[0].path) == ToolOptions::finalTarget(outputs[1].path)) {
        say(text(SameFile) + ToolOptions::finalTarget(outputs[0].path));
        return BadArguments;
    }
    for (const ArchiveExport::Output& output : outputs) {
        const QString refused = OutputFile::refusal(output.path);
        if (!refused.isEmpty()) {
            say(shared.cannotWrite + output.path + QStringLiteral(": ") + refused);
            return BadArguments;
        }
    }

    // --archive, else the environment's ARCHIVE_URL (as lvu-read and a collector's service
    // take it), else the settings'.
    QString url = qEnvironmentVariable("ARCHIVE_URL").trimmed();
    if (parser.isSet(opt.archive))
        url = parser.value(opt.archive);
    else if (url.isEmpty())
        url = Settings().value(Stored::ArchiveUrl);
    const std::optional<ArchiveLocation> where = ToolOptions::archiveAt(url);
    if (!where) {
        say(shared.password);
        return BadArguments;
    }
    if (backingUp && where->kind != ArchiveLocation::SQLite) {
        say(text(BackupOfServer));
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
    if (listing)
        return print(unitList(units, *format)) ? Done : WriteFailed;
    if (status) {
        const QList<CollectorState> collectors = archive.collectors();
        if (!archive.error().isEmpty()) {
            say(text(CannotRead) + archive.error());
            return NoArchive;
        }
        return print(collectorList(collectors, units, *format, QDateTime::currentSecsSinceEpoch()))
                   ? Done
                   : WriteFailed;
    }
    if (backingUp)
        return backup(archive, args.at(1));
    if (checking)
        return check(archive);
    bool ok = false;
    const qint64 id = parser.value(opt.unit).toLongLong(&ok);
    const auto unit = std::find_if(units.begin(), units.end(),
                                   [&](const ArchiveUnit& u) { return ok && u.id == id; });
    if (purging) {
        // An unknown unit is a bad argument here: nothing is deleted.
        if (parser.isSet(opt.unit) && unit == units.end()) {
            say(text(UnknownUnit) + parser.value(opt.unit));
            return BadArguments;
        }
        return purge(archive, Archive::eventKey(*purgeBefore), parser.isSet(opt.unit) ? id : -1,
                     parser.isSet(opt.yes));
    }
    if (unit == units.end()) {
        say(text(UnknownUnit) + parser.value(opt.unit));
        return NoUnit;
    }
    ArchiveExport::Failure failure;
    if (!ArchiveExport::write(archive, *unit, Archive::eventKey(from), Archive::eventKey(to),
                              language, *format, outputs, &failure)) {
        if (failure.archive) {
            say(text(CannotRead) + failure.reason);
            for (const QString& changed : failure.changed)
                say(text(PartlyWritten).arg(changed));
            return NoArchive;
        }
        say(shared.cannotWrite + failure.path + QStringLiteral(": ") + failure.reason);
        for (const QString& changed : failure.changed)
            say(text(HalfWritten).arg(changed, failure.path));
        return WriteFailed;
    }
    return Done;
}

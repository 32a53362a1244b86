/*
 * Holds the archive's user-facing texts in two languages: two constant ArchiveTexts objects,
 * Russian and English, filled positionally in the struct's field order, and a lookup that picks
 * one by the program's language flag.
 */
#include "archive/ArchiveTexts.h"

namespace
{
// Aggregate initialisation goes by position: each text lands in the field declared at the same
// place in ArchiveTexts, so a field added there needs its text at the same place in both lists, or
// every later text shifts by one.
const ArchiveTexts Ru{
    QStringLiteral("Архив недоступен"),
    QStringLiteral("Пароль удалён из адреса архива в настройках; храните его в ~/.pgpass"),
    QStringLiteral("Архив..."),
    QStringLiteral("Архив"),
    QStringLiteral("ЛВУ"),
    QStringLiteral("Первый блок"),
    QStringLiteral("Последнее чтение"),
    QStringLiteral("С"),
    QStringLiteral("По"),
    QStringLiteral("Показать"),
    QStringLiteral("Экспорт..."),
    QStringLiteral("Закрыть"),
    QStringLiteral("Срабатывания"),
    QStringLiteral("Неисправности"),
    QStringLiteral("В архиве нет ЛВУ"),
    QStringLiteral("Сохранено в "),
    QStringLiteral("Не удалось сохранить "),
    QStringLiteral("Файл срабатываний"),
    QStringLiteral("Файл неисправностей"),
    QStringLiteral("Файл архива удалён или заменён; архив открыт заново"),
    QStringLiteral("Записей, не попавших в архив: %1"),
    QStringLiteral("Архив ждут больше %1 записей: старейшие отбрасываются (в ЛВУ они остаются)"),
    QStringLiteral("Пока архив был недоступен, отброшено записей: %1"),
    QStringLiteral("Файлы событий"),
    QStringLiteral("Все файлы"),
    QStringLiteral("Чтение архива..."),
    QStringLiteral("Формат:"),
    QStringLiteral("Файлы таблиц"),
    QStringLiteral("CSV, один файл"),
    QStringLiteral("JSON Lines, один файл"),
    QStringLiteral("Файл срабатываний и неисправностей"),
    QStringLiteral("Файлы CSV"),
    QStringLiteral("Файлы JSON Lines"),
};
// Same order as Ru; the texts with %1 are filled by the caller with arg(), and ExportDone and
// ExportFailed end in a blank because the form appends the path directly.
const ArchiveTexts En{
    QStringLiteral("Archive unavailable"),
    QStringLiteral("The password was removed from the archive URL in the settings; keep it in "
                   "~/.pgpass"),
    QStringLiteral("Archive..."),
    QStringLiteral("Archive"),
    QStringLiteral("CPU"),
    QStringLiteral("First block"),
    QStringLiteral("Last read"),
    QStringLiteral("From"),
    QStringLiteral("To"),
    QStringLiteral("Show"),
    QStringLiteral("Export..."),
    QStringLiteral("Close"),
    QStringLiteral("Trips"),
    QStringLiteral("Faults"),
    QStringLiteral("No CPU in the archive"),
    QStringLiteral("Save in "),
    QStringLiteral("Cannot save "),
    QStringLiteral("Trip file"),
    QStringLiteral("Fault file"),
    QStringLiteral("The archive file was deleted or replaced; the archive was opened anew"),
    QStringLiteral("Records that did not reach the archive: %1"),
    QStringLiteral("More than %1 records wait for the archive: the oldest are dropped (the unit "
                   "still holds them)"),
    QStringLiteral("Records dropped while the archive was unavailable: %1"),
    QStringLiteral("Event Files"),
    QStringLiteral("All Files"),
    QStringLiteral("Reading the archive..."),
    QStringLiteral("Format:"),
    QStringLiteral("Table files"),
    QStringLiteral("CSV, one file"),
    QStringLiteral("JSON Lines, one file"),
    QStringLiteral("Trips and faults file"),
    QStringLiteral("CSV Files"),
    QStringLiteral("JSON Lines Files"),
};
} // namespace

// Both objects live for the whole program, so the returned reference never dangles.
const ArchiveTexts& archiveTextsFor(int languageFlag)
{
    // Only 0 picks Russian; 1, -1 or any other value gives English.
    return languageFlag == 0 ? Ru : En;
}

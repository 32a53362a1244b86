/*
 * Holds the history window's texts in two languages as two constant HistoryTexts tables, chosen by
 * a language flag. It also turns collector states as stored in the archive into shown names. The
 * tables are filled with designated initializers, so each text is bound to its field by name. A
 * field left out of one table stays an empty string in that language. collectorState finds a
 * stored state by position in a fixed list and takes the shown name at the same position in
 * CollectorStates.
 */
#include "history/HistoryTexts.h"

#include "archive/CollectorState.h"

namespace
{
// The Russian table. UnitHeader and UnitHeaderTips go column by column in the same order, with
// empty strings where a column has no tip. Found takes three arguments and MadeBy two.
// CollectorStates must keep the order of the states array in collectorState.
const HistoryTexts Ru{
    .Caption = QStringLiteral("Архив событий"),
    .UnitHeader = {QStringLiteral("№"), QStringLiteral("Название"), QStringLiteral("Первый блок"),
                   QStringLiteral("Прочитан"), QStringLiteral("Сраб."), QStringLiteral("Неиспр."),
                   QStringLiteral("Сборщик")},
    .UnitHeaderTips = {QStringLiteral("Номер ЛВУ в архиве"), QString(), QString(),
                       QStringLiteral("Последнее чтение"), QStringLiteral("Срабатываний"),
                       QStringLiteral("Неисправностей"),
                       QStringLiteral("Состояние сборщиков (lvu-read --follow) этого ЛВУ")},
    .AllUnits = QStringLiteral("Все ЛВУ"),
    .Rename = QStringLiteral("Двойной щелчок: дать ЛВУ название (его видят все программы архива)"),
    .Log = QStringLiteral("Журнал:"),
    .LogBoth = QStringLiteral("Оба"),
    .Kind = QStringLiteral("Пуск/стоп:"),
    .KindAny = QStringLiteral("Все"),
    .Block = QStringLiteral("Блок:"),
    .BlockAny = QStringLiteral("Все блоки"),
    .Signal = QStringLiteral("Сигнал:"),
    .SignalAny = QStringLiteral("Все сигналы"),
    .Search = QStringLiteral("Поиск:"),
    .SearchHint = QStringLiteral("текст события"),
    .Columns = {QStringLiteral("ЛВУ"), QStringLiteral("Журнал"), QStringLiteral("Дата"),
                QStringLiteral("Время"), QStringLiteral("Событие"), QStringLiteral("Блок"),
                QStringLiteral("Сигнал"), QStringLiteral("Пуск/стоп")},
    .Found = QStringLiteral("Найдено записей: %1 (срабатываний: %2, неисправностей: %3)"),
    .Counting = QStringLiteral("Поиск записей..."),
    .Report = QStringLiteral("Отчёт..."),
    .Print = QStringLiteral("Печать..."),
    .ReportTitle = QStringLiteral("Отчёт"),
    .PdfFiles = QStringLiteral("Файлы PDF"),
    .ReportDone = QStringLiteral("Отчёт сохранён в "),
    .ReportFailed = QStringLiteral("Отчёт не создан: "),
    .Around = QStringLiteral("События вокруг записи, ± мин:"),
    .Minutes = QStringLiteral("мин"),
    .NoUnit = QStringLiteral("Выберите ЛВУ в списке"),
    .NoTime = QStringLiteral("У записи невозможная дата: картины событий нет"),
    .Undated = QStringLiteral("без даты"),
    .Working = QStringLiteral("Идёт запись..."),
    .FilterText = QStringLiteral("Текст содержит: %1"),
    .FilterLog = QStringLiteral("Журнал: %1"),
    .FilterKind = QStringLiteral("Пуск/стоп: %1"),
    .FilterBlock = QStringLiteral("Блок: %1"),
    .FilterSignal = QStringLiteral("Сигнал: %1"),
    .MadeBy = QStringLiteral("%1@%2"),
    .Silent = QStringLiteral("молчит"),
    .CollectorStates = {QStringLiteral("запуск"), QStringLiteral("опрос"),
                        QStringLiteral("ЛВУ потеряно"), QStringLiteral("другое ЛВУ"),
                        QStringLiteral("ждёт архив")},
};
// The English table. It uses the same fields and the same entry order as the Russian one, so a
// field added to HistoryTexts needs a value in both.
const HistoryTexts En{
    .Caption = QStringLiteral("Event history"),
    .UnitHeader = {QStringLiteral("Id"), QStringLiteral("Name"), QStringLiteral("First block"),
                   QStringLiteral("Last read"), QStringLiteral("Trips"), QStringLiteral("Faults"),
                   QStringLiteral("Collector")},
    .UnitHeaderTips = {QStringLiteral("The CPU's number in the archive"), QString(), QString(),
                       QStringLiteral("Last read"), QStringLiteral("Trips"),
                       QStringLiteral("Faults"),
                       QStringLiteral("The state of this CPU's collectors (lvu-read --follow)")},
    .AllUnits = QStringLiteral("All CPUs"),
    .Rename = QStringLiteral("Double-click: give the CPU a name (every program of the archive "
                             "sees it)"),
    .Log = QStringLiteral("Log:"),
    .LogBoth = QStringLiteral("Both"),
    .Kind = QStringLiteral("Run/stop:"),
    .KindAny = QStringLiteral("All"),
    .Block = QStringLiteral("Block:"),
    .BlockAny = QStringLiteral("All blocks"),
    .Signal = QStringLiteral("Signal:"),
    .SignalAny = QStringLiteral("All signals"),
    .Search = QStringLiteral("Search:"),
    .SearchHint = QStringLiteral("event text"),
    .Columns = {QStringLiteral("CPU"), QStringLiteral("Log"), QStringLiteral("Date"),
                QStringLiteral("Time"), QStringLiteral("Event"), QStringLiteral("Block"),
                QStringLiteral("Signal"), QStringLiteral("Run/stop")},
    .Found = QStringLiteral("Records found: %1 (trips: %2, faults: %3)"),
    .Counting = QStringLiteral("Finding records..."),
    .Report = QStringLiteral("Report..."),
    .Print = QStringLiteral("Print..."),
    .ReportTitle = QStringLiteral("Report"),
    .PdfFiles = QStringLiteral("PDF Files"),
    .ReportDone = QStringLiteral("Report saved in "),
    .ReportFailed = QStringLiteral("No report: "),
    .Around = QStringLiteral("Events around the record, ± min:"),
    .Minutes = QStringLiteral("min"),
    .NoUnit = QStringLiteral("Choose a CPU in the list"),
    .NoTime = QStringLiteral("The record has an impossible date: no picture of events"),
    .Undated = QStringLiteral("undated"),
    .Working = QStringLiteral("Writing..."),
    .FilterText = QStringLiteral("Text contains: %1"),
    .FilterLog = QStringLiteral("Log: %1"),
    .FilterKind = QStringLiteral("Run/stop: %1"),
    .FilterBlock = QStringLiteral("Block: %1"),
    .FilterSignal = QStringLiteral("Signal: %1"),
    .MadeBy = QStringLiteral("%1@%2"),
    .Silent = QStringLiteral("silent"),
    .CollectorStates = {QStringLiteral("starting"), QStringLiteral("polling"),
                        QStringLiteral("unit lost"), QStringLiteral("other unit"),
                        QStringLiteral("archive waiting")},
};
} // namespace

const HistoryTexts& historyTextsFor(int languageFlag)
{
    // 0 picks Russian and every other value English, the same rule the views use for their
    // language.
    return languageFlag == 0 ? Ru : En;
}

QString HistoryTexts::collectorState(const QString& stored) const
{
    // The position in this list is the index into CollectorStates: Starting is 0, Polling is 1,
    // and so on up to ArchiveWaiting at 4.
    static const char* const states[] = {CollectorState::Starting, CollectorState::Polling,
                                         CollectorState::UnitLost, CollectorState::OtherUnit,
                                         CollectorState::ArchiveWaiting};
    for (int i = 0; i < 5; ++i)
        if (stored == QLatin1String(states[i]))
            return CollectorStates.value(i, stored);
    return stored; // a state of a newer collector, as it stored it
}

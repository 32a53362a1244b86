/*
 * Holds the main window's fixed texts: a Russian and an English language table chosen by
 * mainTextsFor, the action hints, the captions and hints of both menu bars, the design hints and
 * pop-up captions, and the about box texts. A hint may hold a short and a long form split by a
 * "|"; shortHint and longHint separate them, and setHint puts the short form in the tooltip and
 * the long form in the status tip. The menu bar built from MainMenu1Texts gets English captions
 * and the one from MainMenu2Texts gets Russian ones; only the second adds the manual item.
 */
#include "app/MainTexts.h"

// The texts are exact, blanks and spellings included.

const MainLanguageTexts MainTextsRu{
    QStringLiteral("ENG"),
    QStringLiteral("Чтение информации из ЛВУ"),
    QStringLiteral("Смена языка"),
    QStringLiteral("Загрузка данных"),
    QStringLiteral("Открыть|Открыть файл"),
    QStringLiteral("Сохранить|Сохранить в файле"),
    QStringLiteral("Инструментальная панель"),
    QStringLiteral("Cрабатывания"), // the first letter is the Latin capital C
    QStringLiteral("Неисправности"),
    QStringLiteral("Таблица срабатываний"),
    QStringLiteral("Таблица неиспраностей"),
    QStringLiteral("Считано"),
    QStringLiteral("Фильтр"),
    QStringLiteral("Фильтр"),
    QStringLiteral("Цвет фона"),
    QStringLiteral("Подключение"),
    QStringLiteral("Подключение"),
    QStringLiteral("Параметры опроса"),
    QStringLiteral("Параметры опроса"),
    QStringLiteral("Файл справки"),
    QStringLiteral("Загрузить таблицу"),
    QStringLiteral("Сохранить таблицу"),
    QStringLiteral("Сохранить таблицу как"),
    QStringLiteral("Записей, ещё не попавших в архив: %1.\n"
                   "Подождать архив (не дольше %2 с) или выйти без них?"),
    QStringLiteral("Подождать"),
    QStringLiteral("Выйти"),
    QStringLiteral("Ожидание архива перед выходом"),
};

// The English table. Its entries follow the same field order as the Russian one, and an empty
// entry leaves the matching widget's text unchanged, as noted for the count label.
const MainLanguageTexts MainTextsEn{
    QStringLiteral("РУС"),
    QStringLiteral("Download data"),
    QStringLiteral("Change language"),
    QStringLiteral("Download data"),
    QStringLiteral("Open|Open a file"),
    QStringLiteral("Save|Save current file"),
    QStringLiteral("Tools"),
    QStringLiteral("Trips"),
    QStringLiteral("Faults"),
    QStringLiteral("Trips"),
    QStringLiteral("Faults"),
    QString(), // EventLabel1 keeps its text
    QStringLiteral("Filter"),
    QStringLiteral("Filter"),
    QStringLiteral("Set color"),
    QStringLiteral("Connection"),
    QStringLiteral("Connection"),
    QStringLiteral("Settings monitoring"),
    QStringLiteral("Settings monitoring"),
    QStringLiteral("Help reader"),
    QStringLiteral("Open"),
    QStringLiteral("Save"),
    QStringLiteral("Save as"),
    QStringLiteral("Records not yet in the archive: %1.\n"
                   "Wait for the archive (at most %2 s) or quit without them?"),
    QStringLiteral("Wait"),
    QStringLiteral("Quit"),
    QStringLiteral("Waiting for the archive before quitting"),
};

const MainLanguageTexts& mainTextsFor(int languageFlag)
{
    // Flag 0 selects Russian, and any other value gives English, negatives included.
    return languageFlag == 0 ? MainTextsRu : MainTextsEn;
}

namespace ActionHints
{
// Each hint reads "short|long". For this one the tooltip is "Download" and the status tip is the
// rest, with its double blank kept.
const QString FileNew1 = QStringLiteral("Download|Download  new data");
const QString FileOpen1 = QStringLiteral("Open|Open a file");
const QString FileSave1 = QStringLiteral("Save|Save current file");
const QString FileSaveAs1 = QStringLiteral("Save As|Save current file with different name");
const QString FileExit1 = QStringLiteral("Exit|Exit application");
const QString HelpAbout1 = QStringLiteral("About|About the program");
} // namespace ActionHints

// The entries fill MainMenuTexts in field order, and setupUi reads them by field name, so this
// order must match the struct. An "&" marks the caption's mnemonic letter. A {} hint leaves both
// the tooltip and the status tip empty.
const MainMenuTexts MainMenu1Texts{
    {QStringLiteral("&File"), QStringLiteral("File related commands")},
    {QStringLiteral("&Download"), ActionHints::FileNew1},
    {QStringLiteral("&Open"), ActionHints::FileOpen1},
    {QStringLiteral("&Save"), ActionHints::FileSave1},
    {QStringLiteral("Save &As..."), ActionHints::FileSaveAs1},
    {QStringLiteral("E&xit"), ActionHints::FileExit1},
    {QStringLiteral("View"), {}},
    {QStringLiteral("One grid"), {}},
    {QStringLiteral("Two grids"), {}},
    {QStringLiteral("Settings"), {}},
    {QStringLiteral("Connection"), {}},
    {QStringLiteral("Help reader"), {}},
    {QStringLiteral("Filter"), {}},
    {QStringLiteral("Settings monitoring"), {}},
    {QStringLiteral("Set color trips"), {}},
    {QStringLiteral("&Help"), QStringLiteral("Help topics")},
    {QStringLiteral("&About..."), ActionHints::HelpAbout1},
    {{}, {}}, // the English menu has no manual item
};

// The Russian menu texts. The exit item reuses the English action hint. The about hint is split at
// its bar like the action hints, so its tooltip and status tip differ.
const MainMenuTexts MainMenu2Texts{
    {QStringLiteral("&Файл"), QStringLiteral("File related commands")},
    {QStringLiteral("&Загрузить"), QStringLiteral("Загрузить данные из ЛВУ")},
    {QStringLiteral("&Открыть"), QStringLiteral("Открыть файл")},
    {QStringLiteral("&Сохранить"), QStringLiteral("Сохранить")},
    {QStringLiteral("Сохранить &как"), QStringLiteral("Сохранить как")},
    {QStringLiteral("В&ыход"), ActionHints::FileExit1},
    {QStringLiteral("Вид"), {}},
    {QStringLiteral("Одна таблица"), {}},
    {QStringLiteral("Две таблицы"), {}},
    {QStringLiteral("Настройки"), {}},
    {QStringLiteral("Подключение"), {}},
    {QStringLiteral("Файл  справки"), {}}, // two blanks
    {QStringLiteral("Фильтр"), {}},
    {QStringLiteral("Параметры опроса"), {}},
    {QStringLiteral("Цвет фона таблицы срабатываний"), {}},
    {QStringLiteral("&Помощь"), QStringLiteral("Help topics")},
    {QStringLiteral("&О программе"), QStringLiteral("О программе|Сведения о программе")},
    {QStringLiteral("Руководство"), {}},
};

namespace DesignTexts
{
// Set on the status bar itself by setHint. It has no bar, so the tooltip and the status tip are
// the same text.
const QString InfoBarHint = QStringLiteral("Строка состояния");
// The design hint of both tab-page grids, the trip grid's included.
const QString EventGridHint = QStringLiteral("Таблица неиспраностей");
const QString ErrorGridHint = QStringLiteral("Таблица неиспраностей");
const QString N5 = QStringLiteral("Фильтр");
const QString N9 = QStringLiteral("Файл справки");
const QString N3 = QStringLiteral("Цвет фона "); // trailing blank
const QString N7 = QStringLiteral("Подключение");
const QString N6 = QStringLiteral("Параметры опроса");
// Captions of the fault grid's pop-up. They repeat the words of the trip pop-up's N5, N7 and N6
// items, but they are connected to different handlers in setupUi.
const QString N2 = QStringLiteral("Фильтр");
const QString SatingErr = QStringLiteral("Подключение");
const QString N4 = QStringLiteral("Параметры опроса");
const QString TripFilterCaption = QStringLiteral("Фильтр срабатываний");
const QString FaultFilterCaption = QStringLiteral("Фильтр неисправностей");
} // namespace DesignTexts

namespace AboutTexts
{
const QString Caption = QStringLiteral("About");
const QString WebAddress = QStringLiteral("www.tavin.example");
const QString Title = QStringLiteral("Чтение информации из блока управления");
const QString Version = QStringLiteral("Версия 1.0");
const QString OK = QStringLiteral("OK");
const QString PictureTitle = QStringLiteral("ЛВУ");
const QString PictureSubtitle = QStringLiteral("TAVIN");
} // namespace AboutTexts

// Only the first bar splits a hint: "a|b|c" gives "a" here and "b|c" from longHint. A hint without
// a bar serves as both forms, and an empty hint gives an empty result.
QString shortHint(const QString& hint)
{
    // indexOf returns -1 when there is no bar, which selects the whole hint.
    const qsizetype bar = hint.indexOf(QLatin1Char('|'));
    return bar < 0 ? hint : hint.left(bar);
}

QString longHint(const QString& hint)
{
    const qsizetype bar = hint.indexOf(QLatin1Char('|'));
    // A hint that ends in its bar, as "a|", gives an empty long form, so its status tip stays
    // blank.
    return bar < 0 ? hint : hint.mid(bar + 1);
}

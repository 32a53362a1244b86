// The message tables of the link. The texts are the unit's own, character for character,
// blanks and spellings included.
#include "link/StatusTexts.h"

using namespace Qt::Literals::StringLiterals;

// Entries follow the StatusText enum one for one and are read by that index, so a text added or
// moved here must be added or moved in the enum too. The leading and trailing blanks are part of
// each text: a caller joins a number or a name straight to the text, and the blanks are all that
// separate them.
const StatusTextTable StatusTextsRu{
    u"Соеденение с ЛВУ"_s,
    u"Поиск блока  №"_s,
    u"Определено "_s,
    u" блоков"_s,
    u"Найден блок  "_s,
    u"Считано имя входного сигнала  "_s,
    u"Считано имя выходного сигнала  "_s,
    u"  записей срабатываний"_s,
    u"Считано "_s,
    u"  записей неисправностей"_s,
    u"Чтение таблицы срабатываний завершено"_s,
    u"Чтение таблицы неиспрвностей завершено"_s,
    u", после последнего сброса  "_s,
    u"Чтение конфигурации системы завершено"_s,
    u"Сохранено в "_s,
    u"Загружено из "_s,
    u"ЛВУ подключен"_s,
    u"Обрыв связи"_s,
    u"Загрузка данных из ЛВУ"_s,
    u"Ошибка"_s,
    u"Отсутсвует файл справки"_s,
    u"Укажите путь к файлу просмотра справки"_s,
    u"Открыть"_s,
    u"Чтение кодового сегмента "_s,
    u"Декодирование кода  "_s,
    u"Последовательный канал подключен"_s,
    u"Не удалось подключить последовательный канал"_s,
    u"Пожалуйста, подождите!"_s,
};

// The same positions as the Russian table. LinkLostText and SerialFailedText carry the same
// English text, so a message shown in English does not tell those two cases apart.
const StatusTextTable StatusTextsEn{
    u"Connect with CPU"_s,
    u"Search device  №"_s,
    u"Found "_s,
    u" devices"_s,
    u"Found device  "_s,
    u"Found input  "_s,
    u"Found output "_s,
    u"  trips records"_s,
    u"Download "_s,
    u"  faults records"_s,
    u" Download trips successfully"_s,
    u" Download faults successfully"_s,
    u", after reset "_s,
    u"Download successfully"_s,
    u"Save in "_s,
    u"Read  "_s,
    u"CPU is connected"_s,
    u"Disconnected"_s,
    u"Downloading"_s,
    u"Error"_s,
    u"No felp file"_s,
    u"Select a path to the help viewer"_s,
    u"Open"_s,
    u"Read code "_s,
    u"Decоde   "_s,
    u"Connect UART"_s,
    u"Disconnected"_s,
    u"Please, wait!"_s,
};

// Read by FailureIndex, in that enum's order. The progress window takes this one table whatever
// the interface language.
const FailureTextTable FailureTexts{
    u"Не удалось подключить ЛВУ"_s,
    u"Не удалось определить кол-во блоков"_s,
    u"Не удалось определить адрес  блока"_s,
    u"Не удалось прочитать  адрес дескриптора блока"_s,
    u"Не удалось определить тип  блока"_s,
    u"Не удалось считать адрес  описания  блока"_s,
    u"Не удалось считать наименование  блока"_s,
    u"Не удалось считать кол-во входных сигналов"_s,
    u"Не удалось считать наименование  входного сигнала"_s,
    u"Не удалось считать кол-во выходных сигналов"_s,
    u"Не удалось считать наименование  выходного сигнала"_s,
    u"Не удалось считать ко-во записей срабатывания"_s,
    u"Не удалось считать  запись"_s,
    u"Не удалось считать ко-во записей неисправностей"_s,
    u"Не удалось считать ко-во записей срабатывания  после последнего сброса"_s,
    u"Не удалось считать ко-во записей неиспраностей после последнего сброса"_s,
};

const StatusTextTable& statusTextsFor(int languageFlag)
{
    // Returns a reference to one of the two tables, which live for the whole program, so a caller
    // may keep it. TReadLvuBottom keeps a pointer of its own instead and picks English there only
    // when the flag equals 1.
    return forLanguage(languageFlag, StatusTextsRu, StatusTextsEn);
}

// tavin.xml: four lines of XML-like text, written byte for byte and read line by line.
#include "files/ConfigFile.h"

#include "files/FileTexts.h"
#include "files/SaveFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <array>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace
{

// Messages of a failed read (the file's path and the offending value are filled in).
enum ConfigText { NotAnInteger, NotAnIntegerInFile, CannotOpen, NotRegular, TooLarge };
// Russian, then English.
const std::array<std::array<QString, 5>, 2> ConfigFileTextSets{{
    {
        QStringLiteral("'%1' не является целым числом"),
        QStringLiteral("'%1' не является целым числом (файл \"%2\")"),
        QStringLiteral("Не удалось открыть файл \"%1\". %2"),
        QStringLiteral("Это не обычный файл."),
        QStringLiteral("Он больше %1 байт."),
    },
    {
        QStringLiteral("'%1' is not a valid integer value"),
        QStringLiteral("'%1' is not a valid integer value (file \"%2\")"),
        QStringLiteral("Cannot open file \"%1\". %2"),
        QStringLiteral("It is not a regular file."),
        QStringLiteral("It is larger than %1 bytes."),
    },
}};

// The messages in the language in force.
const std::array<QString, 5>& configFileTexts()
{
    return ConfigFileTextSets[size_t(fileMessageLanguage())];
}

// Far above the four lines the file holds; a larger file is not read.
constexpr qint64 MaxConfigBytes = 64 * 1024;

const QByteArray ConfigFileName = QByteArrayLiteral("tavin.xml");

// Each value is stored whole into its field, cut to the field's capacity.
QByteArray fitted(const QByteArray& value, int capacity)
{
    return value.size() > capacity ? value.left(capacity) : value;
}

bool isQuote(char c)
{
    return c == '"' || c == '\'';
}

// CR LF, LF or CR end a line.
QList<QByteArray> splitLines(const QByteArray& text)
{
    QList<QByteArray> lines;
    qsizetype start = 0;
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n) {
        const char c = text.at(i);
        if (c == '\r' || c == '\n') {
            lines.append(text.mid(start, i - start));
            if (c == '\r' && i + 1 < n && text.at(i + 1) == '\n')
                ++i;
            start = i + 1;
        }
        ++i;
    }
    if (start < n)
        lines.append(text.mid(start));
    return lines;
}

// Reads a regular file of at most MaxConfigBytes. Anything else (a FIFO, a device, a folder)
// is refused without being read, so that it can neither block nor fill the memory.
bool readSmallFile(const QString& path, QByteArray* text, QString* reason)
{
    QFile f;
    if (!openRegularFile(f, path, configFileTexts()[NotRegular], reason))
        return false;
    // Read one byte past the limit: a file that grows while it is read is caught too.
    *text = f.read(MaxConfigBytes + 1);
    if (f.error() != QFileDevice::NoError) {
        *reason = f.errorString();
        return false;
    }
    if (text->size() > MaxConfigBytes) {
        *reason = configFileTexts()[TooLarge].arg(MaxConfigBytes);
        return false;
    }
    return true;
}

} // namespace

LinkSettings LinkSettings::defaults()
{
    return {"COM1", "19200", "N", "2", "1", 1};
}

QString defaultConfigPath()
{
    const QString programDir = QCoreApplication::applicationDirPath();
    const QFileInfo dirInfo(programDir);
    if (!programDir.isEmpty() && dirInfo.isDir() && dirInfo.isWritable())
        return programDir + u'/' + QString::fromLatin1(ConfigFileName);
    const QString userDir =
        QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
        QStringLiteral("/lvu");
    QDir().mkpath(userDir);
    return userDir + u'/' + QString::fromLatin1(ConfigFileName);
}

QByteArray ElementName(const QByteArray& line)
{
    const qsizetype L = line.size();
    // Positions 1 .. L-2 are indices 0 .. L-3.
    for (qsizetype i = 0; i + 2 < L; ++i) {
        if (line.at(i) != '<' || line.at(i + 1) == '/')
            continue;
        for (qsizetype j = i + 1; j + 2 < L; ++j) {
            if (line.at(j) == ' ')
                return line.mid(i + 1, j - i - 1);
        }
        return {};
    }
    return {};
}

QByteArray AttributeValue(const QByteArray& line, const QByteArray& attribute)
{
    const qsizetype L = line.size();
    const qsizetype p = line.indexOf(attribute);
    if (p < 0)
        return {};
    // The opening quote at position L-1 at most (index L-2).
    qsizetype open = -1;
    for (qsizetype i = p; i + 1 < L; ++i) {
        if (isQuote(line.at(i))) {
            open = i;
            break;
        }
    }
    if (open < 0)
        return {};
    // The value never takes the line's last character (index L-1).
    qsizetype end = open + 1;
    while (end + 1 < L && !isQuote(line.at(end)))
        ++end;
    return line.mid(open + 1, end - open - 1);
}

bool AttributeInt(const QByteArray& line, const QByteArray& attribute, int* value)
{
    bool ok = false;
    const int v = AttributeValue(line, attribute).toInt(&ok, 10);
    if (ok && value)
        *value = v;
    return ok;
}

bool ApplyElement(const QByteArray& element, const QByteArray& line, LinkSettings& settings,
                  QString* error)
{
    if (element == "port") {
        settings.PortName = fitted(AttributeValue(line, "name"), LinkSettings::PortNameCapacity);
        settings.Baud = fitted(AttributeValue(line, "baud"), LinkSettings::BaudCapacity);
        settings.Parity = fitted(AttributeValue(line, "parity"), LinkSettings::TextCapacity);
        settings.StopBits = fitted(AttributeValue(line, "stop"), LinkSettings::TextCapacity);
    } else if (element == "modbus") {
        settings.ModbusAddress = fitted(AttributeValue(line, "adres"), LinkSettings::TextCapacity);
    } else if (element == "ftdi_device") {
        int use = 0;
        if (!AttributeInt(line, "use", &use)) {
            if (error)
                *error = configFileTexts()[NotAnInteger].arg(
                    QString::fromLocal8Bit(AttributeValue(line, "use")));
            return false;
        }
        settings.UseFtdi = uint8_t(use & 0xFF);
    }
    // "device" and any other name: no effect.
    return true;
}

int ReadConfigFile(LinkSettings& settings, const QString& path, QString* error)
{
    const QString file = path.isEmpty() ? defaultConfigPath() : path;
    if (!QFileInfo::exists(file))
        return 1;
    QByteArray text;
    QString reason;
    if (!readSmallFile(file, &text, &reason)) {
        if (error)
            *error = configFileTexts()[CannotOpen].arg(QDir::toNativeSeparators(file), reason);
        return 2;
    }

    settings.UseFtdi = 0;
    for (const QByteArray& line : splitLines(text)) {
        const QByteArray name = ElementName(line);
        if (name.isEmpty())
            continue;
        if (!ApplyElement(name, line, settings)) {
            if (error)
                *error = configFileTexts()[NotAnIntegerInFile].arg(
                    QString::fromLocal8Bit(AttributeValue(line, "use")),
                    QDir::toNativeSeparators(file));
            settings.UseFtdi = 0;
            return 2;
        }
    }
    return 0;
}

int WriteConfigFile(const LinkSettings& settings, const QString& path, QString* error)
{
    const QString file = path.isEmpty() ? defaultConfigPath() : path;
    QSaveFile f(file);
    // A folder that cannot take a temporary file still lets the file itself be rewritten.
    f.setDirectWriteFallback(true);
    QString reason;
    if (!SaveFile::open(f, &reason)) {
        if (error)
            *error = reason;
        return 1;
    }
    QByteArray text;
    text += "<?xml version=\"1.0\" encoding=\"cp1251\"?>\r\n";
    text += "<port name=\"" + fitted(settings.PortName, LinkSettings::PortNameCapacity) +
            "\" baud=\"" + fitted(settings.Baud, LinkSettings::BaudCapacity) + "\" parity=\"" +
            fitted(settings.Parity, LinkSettings::TextCapacity) + "\"  stop=\"" +
            fitted(settings.StopBits, LinkSettings::TextCapacity) + "\" </port>\r\n";
    text += "<modbus   adres= \"" + fitted(settings.ModbusAddress, LinkSettings::TextCapacity) +
            "\" </modbus>\r\n";
    text += settings.UseFtdi == 1 ? "<ftdi_device use=\"1\" </ftdi_device>\r\n"
                                  : "<ftdi_device use=\"0\" </ftdi_device>\r\n";
    if (!SaveFile::writeAll(f, text.constData(), text.size(), &reason) ||
        !SaveFile::commit(f, &reason)) {
        if (error)
            *error = reason;
        return 1;
    }
    return 0;
}

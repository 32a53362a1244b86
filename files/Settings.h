// The persisted settings: string values holding decimal text under one key. On Windows the
// registry key HKEY_LOCAL_MACHINE\Software\TAVIN\DEVICE\LVU; elsewhere an INI file in the
// user's configuration folder (organisation TAVIN, application LVU). Each handler opens the
// key, reads or writes, and releases it; nothing keeps it open.
#pragma once

#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>
#include <memory>

class QSettings;

// A persisted value: its name and the text the first start writes.
struct StoredValue {
    QString name;
    QString firstStart;
};

// Every value the program keeps under the key.
namespace Stored
{
inline const StoredValue NumberTable{QStringLiteral("NUMBER_Table"), QStringLiteral("2")};
inline const StoredValue Height{QStringLiteral("HEIGHT"), QStringLiteral("700")};
inline const StoredValue Width1{QStringLiteral("WIDTH_1"), QStringLiteral("570")};
inline const StoredValue Width2{QStringLiteral("WIDTH_2"), QStringLiteral("1110")};
inline const StoredValue Top{QStringLiteral("TOP"), QStringLiteral("3")};
inline const StoredValue Left{QStringLiteral("LEFT"), QStringLiteral("3")};
inline const StoredValue Language{QStringLiteral("LANGUAGE"), QStringLiteral("1")};
inline const StoredValue MonitoringTime{QStringLiteral("MONITORING_TIME"), QStringLiteral("1")};
inline const StoredValue MonitoringOnOff{QStringLiteral("MONITORING_ON_OFF"), QStringLiteral("0")};
inline const StoredValue ColorRun{QStringLiteral("COLOR_RUN"), QString::number(16777215)};
inline const StoredValue ColorStop{QStringLiteral("COLOR_STOP"), QString::number(16777215)};
// One trailing blank, as the first start has always written it.
inline const StoredValue PathHelp{
    QStringLiteral("PATH_HELP"),
    QStringLiteral("C:\\Program Files (x86)\\Adobe\\Acrobat 10.0\\Acrobat\\Acrobat.exe ")};

// The twelve values of the first start, in the order it writes them.
inline const std::array<const StoredValue*, 12> FirstStart{
    &NumberTable, &Height,         &Width1,          &Width2,   &Top,       &Left,
    &Language,    &MonitoringTime, &MonitoringOnOff, &ColorRun, &ColorStop, &PathHelp};

// Values the first start does not write (absent: their default applies).
inline const QString TableFolder = QStringLiteral("TABLE_FOLDER");    // last folder of a table file
inline const QString ArchiveOnOff = QStringLiteral("ARCHIVE_ON_OFF"); // "0" off, else on
inline const QString ArchiveUrl = QStringLiteral("ARCHIVE_URL");      // empty: the SQLite file
} // namespace Stored

class Settings
{
public:
    Settings();  // opens the key, allowing it to be created
    ~Settings(); // releases it

    static bool keyExists();
    bool contains(const QString& name) const;
    QString value(const QString& name) const;
    void setValue(const QString& name, const QString& text);
    // A value as a 32-bit number; one that is missing or not a decimal number gives the number
    // of its first-start text.
    int32_t number(const StoredValue& stored) const;

    // Tests: every write is appended as "NAME=TEXT", in order (nullptr: off).
    static void setJournal(QStringList* journal);

private:
    std::unique_ptr<QSettings> m_settings;
};

// The values the start-up reads: those of the key, or on the first start (no key) the
// first-start values, then written to the key in their order. PATH_HELP is written but not
// read here; the help command reads it each time.
struct StartSettings {
    int8_t ViewMode = 0;
    int32_t HEIGHT = 0, WIDTH_1 = 0, WIDTH_2 = 0, TOP = 0, LEFT = 0;
    int8_t LanguageFlag = 0;
    int32_t PollSeconds = 0;
    int32_t PollingOn = 0;
    uint32_t RunColour = 0, StopColour = 0;

    static StartSettings readOrCreate();
};

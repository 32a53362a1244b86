/*
 * Reads and writes named text values through QSettings: the native store on Windows, an INI file
 * in the user scope elsewhere. Each Settings object opens its own QSettings, and the destructor
 * syncs it. When a journal is set, setValue also appends "NAME=TEXT" to it.
 * StartSettings::readOrCreate checks for the key, writes the first-start texts when the key holds
 * no values, then reads each start value as a number that falls back to its first-start text.
 */
#include "files/Settings.h"

#include <QSettings>

namespace
{
// Shared by every Settings object; null turns journalling off.
QStringList* g_journal = nullptr;

std::unique_ptr<QSettings> openKey()
{
#ifdef Q_OS_WIN
    return std::make_unique<QSettings>(
        QStringLiteral("HKEY_LOCAL_MACHINE\\Software\\TAVIN\\DEVICE\\LVU"),
        QSettings::NativeFormat);
#else
    return std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope,
                                       QStringLiteral("TAVIN"), QStringLiteral("LVU"));
#endif
}
} // namespace

Settings::Settings() : m_settings(openKey()) {}

Settings::~Settings()
{
    m_settings->sync();
}

bool Settings::keyExists()
{
    // A separate QSettings instance, so this check works without a Settings object. Only values
    // held directly under the key count, so a key holding only subkeys reads as absent.
    auto s = openKey();
    return !s->childKeys().isEmpty();
}

bool Settings::contains(const QString& name) const
{
    return m_settings->contains(name);
}

QString Settings::value(const QString& name) const
{
    return m_settings->value(name).toString();
}

void Settings::setValue(const QString& name, const QString& text)
{
    m_settings->setValue(name, text);
    if (g_journal)
        g_journal->append(name + QLatin1Char('=') + text);
}

int32_t Settings::number(const StoredValue& stored) const
{
    bool ok = false;
    int32_t v = 0;
    // A missing name leaves ok false. So does stored text that is not a base-10 integer, such as
    // "abc", "" or " 5". Either case falls back to the first-start text, e.g. "700" for HEIGHT.
    if (contains(stored.name))
        v = value(stored.name).toInt(&ok, 10);
    if (!ok)
        v = stored.firstStart.toInt();
    return v;
}

void Settings::setJournal(QStringList* journal)
{
    g_journal = journal;
}

StartSettings StartSettings::readOrCreate()
{
    // Checked before s is constructed, so the answer reflects the key as it was before this start.
    const bool exists = Settings::keyExists();
    Settings s; // opened allowing creation
    if (!exists) {
        for (const StoredValue* v : Stored::FirstStart)
            s.setValue(v->name, v->firstStart);
    }
    // On the first start these are the numbers of the texts just written.
    StartSettings v;
    v.ViewMode = int8_t(s.number(Stored::NumberTable)); // low 8 bits
    v.HEIGHT = s.number(Stored::Height);
    v.WIDTH_1 = s.number(Stored::Width1);
    v.WIDTH_2 = s.number(Stored::Width2);
    v.TOP = s.number(Stored::Top);
    v.LEFT = s.number(Stored::Left);
    v.LanguageFlag = int8_t(s.number(Stored::Language));
    v.PollSeconds = s.number(Stored::MonitoringTime);
    v.PollingOn = s.number(Stored::MonitoringOnOff);
    // The cast keeps the bits: 16777215 stays 16777215, and a negative stored number wraps to a
    // large unsigned value.
    v.RunColour = uint32_t(s.number(Stored::ColorRun));
    v.StopColour = uint32_t(s.number(Stored::ColorStop));
    return v;
}

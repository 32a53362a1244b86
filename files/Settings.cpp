#include "files/Settings.h"

#include <QSettings>

namespace
{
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

void Settings::setJournal(QStringList* journal)
{
    g_journal = journal;
}

QString Settings::location()
{
    return openKey()->fileName();
}

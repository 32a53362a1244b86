// The persisted settings: string values holding decimal text under one key. On Windows the
// registry key HKEY_LOCAL_MACHINE\Software\TAVIN\DEVICE\LVU; elsewhere an INI file in the
// user's configuration folder (organisation TAVIN, application LVU). Each handler opens the
// key, reads or writes, and releases it; nothing keeps it open.
#pragma once

#include <QString>
#include <QStringList>
#include <memory>

class QSettings;

class Settings
{
public:
    Settings();  // opens the key, allowing it to be created
    ~Settings(); // releases it

    static bool keyExists();
    bool contains(const QString& name) const;
    QString value(const QString& name) const;
    void setValue(const QString& name, const QString& text);

    // Tests: every write is appended as "NAME=TEXT", in order (nullptr: off).
    static void setJournal(QStringList* journal);
    // Where the values live (file or registry path), for messages.
    static QString location();

private:
    std::unique_ptr<QSettings> m_settings;
};

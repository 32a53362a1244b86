// The whole window set on fresh settings: every case gets its own settings folder, a journal
// of the settings written, and a link whose connect finds no configuration.
#pragma once

#include "app/TMainForm.h"
#include "app/Windows.h"
#include "files/Settings.h"
#include "files/TDiaolgStingConnection.h"
#include "formkit/Prompts.h"
#include "taghub/TagHub.h"

#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <map>
#include <memory>

class AppFixture
{
public:
    AppFixture()
    {
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, m_home.path());
        Settings::setJournal(&journal);
        TagHub::instance().setConfigPath(m_home.filePath(QStringLiteral("absent.xml")));
    }
    ~AppFixture()
    {
        destroyWindows();
        Settings::setJournal(nullptr);
        TagHub::instance().reset();
        TagHub::instance().setConfigPath(QString());
        Prompts::restoreDefaults();
    }

    // Values stored before the program starts (not journalled).
    void store(const std::map<QString, QString>& values)
    {
        Settings::setJournal(nullptr);
        {
            Settings s;
            for (const auto& [name, text] : values)
                s.setValue(name, text);
        }
        Settings::setJournal(&journal);
    }
    static QString stored(const QString& name)
    {
        Settings s;
        return s.value(name);
    }

    // Creates the eight windows; the connection settings count as known unless asked.
    TMainForm* start(bool settingsKnown = true)
    {
        createWindows();
        if (settingsKnown)
            DiaolgStingConnection->SettingsKnown = 1;
        return MainForm;
    }
    TMainForm* startShown()
    {
        start();
        MainForm->show();
        if (!QTest::qWaitForWindowExposed(MainForm))
            return nullptr;
        return MainForm;
    }

    QString path(const QString& name) const { return m_home.filePath(name); }

    QStringList journal;

private:
    QTemporaryDir m_home;
};

// The archive's texts in Russian and English (0 Russian, anything else English).
#pragma once

#include <QString>

struct ArchiveTexts {
    QString Unavailable;     // status bar, while records cannot be written
    QString PasswordRemoved; // a password found in the archive URL of the settings
    // The archive window.
    QString MenuItem; // View menu
    QString Caption;
    QString Units, Unit, LastRead, From, To, Show, Export, Close, Trips, Faults;
    QString NoUnits, ExportDone, ExportFailed, ExportTrips, ExportFaults;
    QString Reopened;             // the archive file was deleted or replaced: its path opened anew
    QString NotArchived;          // %1 records did not reach the archive (lvu-read, at its end)
    QString Dropping;             // more than %1 records wait: the oldest are dropped
    QString Dropped;              // %1 records were dropped while the archive was away
    QString EventFiles, AllFiles; // the export's file types
    QString Loading;              // the archive window, while the units are read
    // The export's formats: the label, table files (two questions), CSV and JSON Lines (one
    // file of both logs); the title of the one question and its file types.
    QString Format, FormatTable, FormatCsv, FormatJsonl;
    QString ExportRecords, CsvFiles, JsonlFiles;
};

const ArchiveTexts& archiveTextsFor(int languageFlag);

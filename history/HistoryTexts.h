// The event history window's texts in Russian and English (0 Russian, anything else English).
// The archive's own texts (the menu item, the export's formats and file types, "Archive
// unavailable") stay in archive/ArchiveTexts.
#pragma once

#include <QString>
#include <QStringList>

struct HistoryTexts {
    QString Caption;
    QStringList UnitHeader;     // id, name given by users, first block, last read, trips, faults
    QStringList UnitHeaderTips; // the headers' tooltips (the whole word of an abbreviation)
    QString AllUnits;           // the first row of the unit list
    QString Rename;             // the unit list's name column may be edited: its tooltip
    QString Log, LogBoth, Kind, KindAny, Block, BlockAny, Signal, SignalAny, Search;
    QString SearchHint;
    QStringList Columns; // EventFilter::Column order
    QString Found;       // "%1 records (trips %2, faults %3)"
    QString Counting;
    QString Report, Print, ReportTitle, PdfFiles;
    QString ReportDone, ReportFailed;
    QString Around; // the sequence of events: "±" minutes label
    QString Minutes;
    QString NoUnit;  // an export or report with no unit chosen
    QString NoTime;  // a record with an impossible date has no picture
    QString Undated; // how impossible dates read in the report's filters
    QString Working; // an export or report under way
    QString FilterText, FilterLog, FilterKind, FilterBlock, FilterSignal; // the report's lines
    QString MadeBy;
    // The state of a unit's collectors (the archive's table of collectors).
    QString Silent;
    QStringList CollectorStates; // starting, polling, unit lost, other unit, archive waiting
    QString collectorState(const QString& stored) const;
};

const HistoryTexts& historyTextsFor(int languageFlag);

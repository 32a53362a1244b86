// The table file dialog: the user picks the trip or the fault table, and the dialog saves it
// to a semicolon-separated file (Save, Save As) or loads a file into it (Open). It works on the
// tables of the core it is given; what the main window shows is told by signals.
#pragma once

#include "files/TableFile.h"

#include <QDialog>
#include <QFutureWatcher>
#include <QString>
#include <cstdint>

class QButtonGroup;
class QGroupBox;
class QPushButton;
class QRadioButton;
class LogTable;
class LvuCore;

class TSaveDlg : public QDialog
{
    Q_OBJECT
public:
    explicit TSaveDlg(LvuCore* core, QWidget* parent = nullptr);
    ~TSaveDlg() override;

    // 0 load a table, 1 save, 2 save under a new name; set by the command that opens it.
    uint8_t DialogMode = 0;
    // The files the two tables were last saved to ("" until a save).
    QString TripFileName;
    QString FaultFileName;

    // Components (objectName the same).
    QGroupBox* RadioGroup1 = nullptr;
    QPushButton* OKButton = nullptr;
    QPushButton* CancelBtn = nullptr;

    // The radio group's items (index 0 trips, 1 faults) and the selected one.
    QStringList radioItems() const;
    int itemIndex() const;
    void setItemIndex(int index);

    // The file dialogs' filters as Qt filter strings, entries in the system's order (the
    // filter index counts from 1).
    static QString saveFilter();
    static QString openFilter();
    // The name a chosen save name becomes: in the chosen folder, the file name cut at its
    // first "." and ".csv" appended.
    static QString csvTarget(const QString& chosen);

public slots:
    void FormCreate();
    void FormShow();
    void OKButtonClick();

Q_SIGNALS:
    // Status bar panel 1 is to show the text.
    void statusPanelText(const QString& text);
    // A file is about to be loaded while monitoring is on: the monitoring dialog's choice is
    // to be applied (its deferred switch-off then finds no records held once the load is done).
    void monitoringChoiceDue();
    // The summary labels of a table (0 trips, 1 faults) are to be emptied.
    void summaryCleared(int table);
    // A file has been loaded into a table: the save commands are to be enabled.
    void tableLoaded(int table);

protected:
    void showEvent(QShowEvent* e) override;

private:
    void setItems(const QStringList& items);
    void saveTable(int table);
    void loadTable(int table);
    // The end of a load, once the file has been read (at once, or in the background).
    void finishLoad(int table, const QString& path, TableFileContent&& content);
    void setLoading(bool on);
    LvuCore* core() const { return m_core; }
    LogTable* tableOf(int table) const;
    QString& rememberedFile(int table);

    LvuCore* m_core = nullptr;
    QButtonGroup* m_items = nullptr;
    // A file being read in the background: the dialog waits for it; Cancel abandons it.
    QFutureWatcher<TableFileContent>* m_load = nullptr;
    QWidget* m_itemBox = nullptr;
};

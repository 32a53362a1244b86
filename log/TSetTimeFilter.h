// The time filter dialog. Its controls are the filter: every change is copied at once into
// the TimeFilter, which the table filling asks for every record; OK refills the table
// named by Target, Cancel refills nothing but keeps what was changed.
#pragma once

#include <QDialog>
#include <cstdint>

class QCheckBox;
class QDateEdit;
class QLabel;
class QPushButton;
class QTimeEdit;
class Reccord;
struct TimeFilter;

class TSetTimeFilter : public QDialog
{
    Q_OBJECT
public:
    // filter: the filter the table filling asks; tables: the tables OK refills.
    TSetTimeFilter(TimeFilter& filter, Reccord& tables, QWidget* parent = nullptr);
    ~TSetTimeFilter() override;

    // Which table OK refills: 0 trips, 1 faults. Set by the main window before each opening.
    int32_t Target = 0;

    // Components (objectName the same).
    QCheckBox* AllBox = nullptr;
    QLabel* Label1 = nullptr;
    QLabel* Label2 = nullptr;
    QTimeEdit* DateTimePicker3 = nullptr; // from-time
    QDateEdit* DateTimePicker4 = nullptr; // from-date
    QTimeEdit* DateTimePicker2 = nullptr; // to-time
    QDateEdit* DateTimePicker1 = nullptr; // to-date
    QPushButton* OKBtn = nullptr;
    QPushButton* CancelBtn = nullptr;

public slots:
    void FormShow();
    void AllBoxClick();
    void OKBtnClick();

protected:
    void showEvent(QShowEvent* e) override;

private:
    void copyToFilter();

    TimeFilter& m_filter;
    Reccord& m_tables;
};

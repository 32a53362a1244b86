// The trip colour dialog: a two-row preview (a RUN row and a STOP row) whose background
// colours the user picks with the colour picker; OK makes them the colours of the trip grids
// and stores them (COLOR_RUN, COLOR_STOP). Colours are Windows values 0x00BBGGRR. The dialog is
// given the language flag (0 Russian, 1 English, read at each use) and the two trip colours it
// edits, those the trip grids draw with.
#pragma once

#include <QColor>
#include <QDialog>
#include <cstdint>

class QPushButton;
class QTableWidget;

class TColorGridDlg : public QDialog
{
    Q_OBJECT
public:
    TColorGridDlg(const int8_t& languageFlag, uint32_t* runColour, uint32_t* stopColour,
                  QWidget* parent = nullptr);
    ~TColorGridDlg() override;

    // Components (objectName the same).
    QTableWidget* ColorGrid = nullptr;
    QPushButton* OKBtn = nullptr;
    QPushButton* CancelBtn = nullptr;

    // The preview row of the current cell (1 RUN, 2 STOP) and the colours being edited.
    int32_t selectedRow() const { return m_selectedRow; }
    uint32_t workingRunColour() const { return m_workingRun; }
    uint32_t workingStopColour() const { return m_workingStop; }

public slots:
    void FormCreate();
    void FormShow();
    void ColorGridSelectCell(int column, int row);
    void ColorGridDblClick();
    void OKBtnClick();
    void FormClose();

Q_SIGNALS:
    // The dialog has closed: the grids are to be repainted in the trip colours.
    void gridsRepaintDue();

protected:
    void showEvent(QShowEvent* e) override;

private:
    void setCell(int column, int row, const QString& text);
    void makeColumn3Current();
    void setHeaderRow();
    int language() const;
    void takeTripColours();

    const int8_t& m_languageFlag;
    uint32_t* m_runColour = nullptr;
    uint32_t* m_stopColour = nullptr;
    int32_t m_selectedRow = 1;
    uint32_t m_workingRun = 16777215;
    uint32_t m_workingStop = 16777215;
};

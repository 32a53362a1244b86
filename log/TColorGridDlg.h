// The trip colour dialog: a two-row preview (a RUN row and a STOP row) whose background
// colours the user picks with the colour picker; OK makes them the colours of the trip grids
// and stores them (COLOR_RUN, COLOR_STOP). Colours are Windows values 0x00BBGGRR.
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
    explicit TColorGridDlg(QWidget* parent = nullptr);
    ~TColorGridDlg() override;

    // Components (objectName the same).
    QTableWidget* ColorGrid = nullptr;
    QPushButton* OKBtn = nullptr;
    QPushButton* CancelBtn = nullptr;

    // The preview row of the current cell (1 RUN, 2 STOP) and the colours being edited.
    int32_t selectedRow() const { return m_selectedRow; }
    uint32_t workingRunColour() const { return m_workingRun; }
    uint32_t workingStopColour() const { return m_workingStop; }

    static QColor fromWindowsColour(uint32_t colour);
    static uint32_t toWindowsColour(const QColor& colour);

public slots:
    void FormCreate();
    void FormShow();
    void ColorGridSelectCell(int column, int row);
    void ColorGridDblClick();
    void OKBtnClick();
    void FormClose();

protected:
    void showEvent(QShowEvent* e) override;

private:
    void setCell(int column, int row, const QString& text);
    void makeColumn3Current();

    int32_t m_selectedRow = 1;
    uint32_t m_workingRun = 16777215;
    uint32_t m_workingStop = 16777215;
};

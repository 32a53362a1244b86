// The trip colour dialog: picking, confirming and cancelling the RUN and STOP colours, the
// row the picker works on, its texts, and the preview painted in the working colours.
#include "app/TMainForm.h"
#include "app/Windows.h"
#include "files/Settings.h"
#include "formkit/FormKit.h"
#include "formkit/Prompts.h"
#include "log/TColorGridDlg.h"
#include "taghub/TagHub.h"

#include <QPushButton>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

// Each test starts from fresh windows made in init, with both stored colours white and the
// settings journal attached, while initTestCase installs a silent error prompt and a scripted
// colour picker once for the whole run.
class TestColourDlg : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;
    // Settings lines written during a test as KEY=value; it is attached only after FormShow in
    // init, so whatever the dialog does on opening is not recorded.
    QStringList m_journal;
    QList<QColor> m_pickerStart; // the colour each picker opened with
    QList<QColor> m_answers;     // what the picker answers, in turn (invalid: cancelled)

    // Selects column 0 of the row, then double-clicks so the picker opens for that row; in these
    // tests row 1 is the RUN row and row 2 the STOP row.
    void pickAt(int row)
    {
        ColorGridDlg->ColorGrid->setCurrentCell(row, 0);
        ColorGridDlg->ColorGridDblClick();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        TagHub::instance().setConfigPath(m_dir.filePath(u"tavin.xml"_s));
        Prompts::error = [](QWidget*, const QString&, const QString&) {};
        // Each call records the colour the picker opened with and takes the next queued answer; an
        // empty queue or an invalid colour means the picker was cancelled, so it returns false and
        // leaves the colour untouched.
        Prompts::pickColour = [this](QWidget*, QColor& colour) {
            m_pickerStart << colour;
            const QColor answer = m_answers.isEmpty() ? QColor() : m_answers.takeFirst();
            if (!answer.isValid())
                return false;
            colour = answer;
            return true;
        };
    }
    void init()
    {
        m_journal.clear();
        m_pickerStart.clear();
        m_answers.clear();
        createWindows();
        QVERIFY(ColorGridDlg);
        // White in Windows order, so every picker in a test that picks without FormShow again
        // opens on Qt::white.
        MainForm->RunColour = 0x00FFFFFF;
        MainForm->StopColour = 0x00FFFFFF;
        ColorGridDlg->FormShow();
        Settings::setJournal(&m_journal);
    }
    void cleanup()
    {
        Settings::setJournal(nullptr);
        destroyWindows();
    }

    void windowsColourValues_data()
    {
        QTest::addColumn<uint>("value");
        QTest::addColumn<QColor>("colour");
        // Windows values keep red in the low byte and blue in the third: 0x00123456 gives red
        // 0x56, green 0x34, blue 0x12.
        QTest::newRow("red") << 0x000000FFu << QColor(255, 0, 0);
        QTest::newRow("green") << 0x0000FF00u << QColor(0, 255, 0);
        QTest::newRow("blue") << 0x00FF0000u << QColor(0, 0, 255);
        QTest::newRow("mixed") << 0x00123456u << QColor(0x56, 0x34, 0x12);
    }
    void windowsColourValues()
    {
        QFETCH(uint, value);
        QFETCH(QColor, colour);
        QCOMPARE(colourFromWindows(value), colour);
        QCOMPARE(colourToWindows(colour), value);
    }

    void okStoresBoth()
    {
        m_answers << QColor(255, 0, 0) << QColor(0, 0, 255);
        pickAt(1);
        pickAt(2);
        QCOMPARE(m_pickerStart, (QList<QColor>{Qt::white, Qt::white}));
        // Picked colours stay in the dialog's working copies until OK is clicked.
        QCOMPARE(MainForm->RunColour, 0x00FFFFFFu); // not before OK
        QSignalSpy accepted(ColorGridDlg, &QDialog::accepted);
        ColorGridDlg->OKBtn->click();
        QCOMPARE(accepted.count(), 1);
        QCOMPARE(MainForm->RunColour, 0x000000FFu);
        QCOMPARE(MainForm->StopColour, 0x00FF0000u);
        // The journal holds the values in decimal: red 0x000000FF is 255, blue 0x00FF0000 is
        // 16711680.
        QCOMPARE(m_journal, (QStringList{u"COLOR_RUN=255"_s, u"COLOR_STOP=16711680"_s}));
        QCOMPARE(Settings().value(u"COLOR_STOP"_s), u"16711680"_s);
    }

    void cancelStoresNothing()
    {
        m_answers << QColor(10, 20, 30);
        pickAt(2);
        // QColor(10, 20, 30) becomes 0x001E140A: blue 30 is 0x1E, green 20 is 0x14, and red 10 is
        // 0x0A in the low byte.
        QCOMPARE(ColorGridDlg->workingStopColour(), 0x001E140Au);
        QSignalSpy rejected(ColorGridDlg, &QDialog::rejected);
        ColorGridDlg->CancelBtn->click();
        QCOMPARE(rejected.count(), 1);
        QCOMPARE(MainForm->StopColour, 0x00FFFFFFu);
        QCOMPARE(m_journal, QStringList());
        // Reopening shows the stored colours again.
        ColorGridDlg->FormShow();
        QCOMPARE(ColorGridDlg->workingStopColour(), 0x00FFFFFFu);
    }

    void reopenShowsStoredColours()
    {
        MainForm->RunColour = 0x0000FF00;
        MainForm->StopColour = 0x000000FF;
        ColorGridDlg->FormShow();
        QCOMPARE(ColorGridDlg->workingRunColour(), 0x0000FF00u);
        QCOMPARE(ColorGridDlg->workingStopColour(), 0x000000FFu);
        // An invalid answer makes the picker stub report a cancel.
        m_answers << QColor();
        pickAt(1); // the picker starts at the working colour of the row; cancelled: no change
        QCOMPARE(m_pickerStart.value(0), QColor(0, 255, 0));
        QCOMPARE(ColorGridDlg->workingRunColour(), 0x0000FF00u);
    }

    void doubleClickInHeaderUsesLastSelectedRow_data()
    {
        QTest::addColumn<int>("lastRow");
        QTest::newRow("STOP row") << 2;
        QTest::newRow("RUN row") << 1;
    }
    void doubleClickInHeaderUsesLastSelectedRow()
    {
        QFETCH(int, lastRow);
        MainForm->RunColour = 0x00000001;
        MainForm->StopColour = 0x00000002;
        ColorGridDlg->FormShow();
        ColorGridDlg->ColorGrid->setCurrentCell(lastRow, 1);
        // A click in the header row leaves the selected row.
        ColorGridDlg->ColorGridSelectCell(1, 0);
        // After the header click, selectedRow still reports the row chosen before it.
        QCOMPARE(ColorGridDlg->selectedRow(), lastRow);
        m_answers << QColor(0, 128, 0);
        ColorGridDlg->ColorGridDblClick();
        // The picker opens on the stored value of that row: 1 becomes QColor(1, 0, 0) and 2
        // becomes QColor(2, 0, 0).
        QCOMPARE(m_pickerStart.value(0), colourFromWindows(lastRow == 1 ? 1u : 2u));
        QCOMPARE(lastRow == 1 ? ColorGridDlg->workingRunColour()
                              : ColorGridDlg->workingStopColour(),
                 0x00008000u);
        // The row not picked keeps its stored value.
        QCOMPARE(lastRow == 1 ? ColorGridDlg->workingStopColour()
                              : ColorGridDlg->workingRunColour(),
                 lastRow == 1 ? 2u : 1u);
    }

    void texts_data()
    {
        QTest::addColumn<int>("language");
        QTest::addColumn<QStringList>("header");
        QTest::addColumn<QString>("run");
        QTest::addColumn<QString>("stop");
        QTest::addColumn<QString>("ok");
        QTest::addColumn<QString>("cancel");
        QTest::addColumn<QString>("caption");
        // Language 0 selects the Russian texts and 1 the English ones, through LanguageFlag.
        QTest::newRow("Russian") << 0
                                 << QStringList{u"Дата"_s, u"Время"_s, u"Событие"_s, u"Отладка"_s}
                                 << u"ПУСК."_s << u"СТОП."_s << u"Применить"_s << u"Отмена"_s
                                 << u"Выбор цвета фона таблицы срабатываний"_s;
        QTest::newRow("English") << 1 << QStringList{u"Date"_s, u"Time"_s, u"Trips"_s, u"Debug"_s}
                                 << u"RUN."_s << u"STOP."_s << u"\u0410pply"_s << u"Cancel"_s
                                 << u"Set color trips"_s;
    }
    void texts()
    {
        QFETCH(int, language);
        QFETCH(QStringList, header);
        MainForm->Core.LanguageFlag = int8_t(language);
        ColorGridDlg->FormShow();
        QTableWidget* g = ColorGridDlg->ColorGrid;
        for (int c = 0; c < 4; ++c)
            QCOMPARE(g->item(0, c)->text(), header[c]);
        // The sample rows show a fixed date and time, whatever the language.
        QCOMPARE(g->item(1, 0)->text(), u"01.05.2014"_s);
        QCOMPARE(g->item(2, 1)->text(), u"12:14:15"_s);
        QFETCH(QString, run);
        QCOMPARE(g->item(1, 2)->text(), run);
        QFETCH(QString, stop);
        QCOMPARE(g->item(2, 2)->text(), stop);
        QFETCH(QString, ok);
        QCOMPARE(ColorGridDlg->OKBtn->text(), ok);
        QFETCH(QString, cancel);
        QCOMPARE(ColorGridDlg->CancelBtn->text(), cancel);
        QFETCH(QString, caption);
        QCOMPARE(ColorGridDlg->windowTitle(), caption);
        // The test requires the debug column 3 to be hidden and still to be the current column,
        // and the dialog to have a fixed size of 572 by 278.
        QVERIFY(g->isColumnHidden(3));
        QCOMPARE(g->currentColumn(), 3);
        QCOMPARE(ColorGridDlg->size(), QSize(572, 278));
    }

    void previewPaintsWorkingColours()
    {
        m_answers << QColor(200, 0, 0) << QColor(0, 0, 200);
        pickAt(1);
        pickAt(2);
        QTableWidget* g = ColorGridDlg->ColorGrid;
        // The grid gets a fixed size before it is grabbed, so that the rects of rows 1 and 2 can
        // be sampled in the image.
        g->resize(491, 112);
        const QImage image = g->viewport()->grab().toImage();
        // Near the left edge of each row's time cell, clear of its centred text.
        const QRect run = g->visualItemRect(g->item(1, 1));
        const QRect stop = g->visualItemRect(g->item(2, 1));
        QCOMPARE(image.pixelColor(run.left() + 3, run.center().y()), QColor(200, 0, 0));
        QCOMPARE(image.pixelColor(stop.left() + 3, stop.center().y()), QColor(0, 0, 200));
    }
};

QTEST_MAIN(TestColourDlg)
#include "tst_colourdlg.moc"

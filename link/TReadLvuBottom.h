// The download progress window: one line of text, an animation while the download works,
// and an OK button once it has finished or failed. It also holds the references to the
// message tables of the current language. It reads the language from the core it is given and
// hands a cancel to that core's download; the status bar is the main window's, told by signal.
#pragma once

#include "link/StatusTexts.h"

#include <QDialog>
#include <QElapsedTimer>

class QLabel;
class QMovie;
class QPushButton;
class LvuCore;

class TReadLvuBottom : public QDialog
{
    Q_OBJECT
public:
    explicit TReadLvuBottom(LvuCore* core, QWidget* parent = nullptr);
    ~TReadLvuBottom() override;

    QLabel* Infostring = nullptr;
    QPushButton* OKBtn = nullptr;
    // Ends the running download (also Esc); in OKBtn's place while the download runs.
    QPushButton* CancelBtn = nullptr;
    QLabel* Animate1 = nullptr; // plays the animation files beside the program

    // Where the animation files are looked for: the program's folder.
    QString ProgramFolder;

    // The message tables: failures always Russian, status texts of the interface language.
    const FailureTextTable& FailureTable() const { return *m_failures; }
    const StatusTextTable& StatusTexts() const { return *m_status; }

    void FormCreate();
    void ApplyLanguage();
    void ShowAnimation(int kind); // 0 (or any but 1): search.avi; 1: filecopy.avi
    void OKBtnClick();
    void CancelBtnClick();
    void FormClose();

    // The window's part of the download's ShowFailure / ShowFinished with the text given.
    void showFailureText(const QString& text);
    void showFinishedText(const QString& text);

    QMovie* animation() const { return m_movie; }
    // Repetitions of one animation run. One repetition plays the pictures' loop over and
    // over for RepetitionMs: 20 of them (30 minutes) outlast the longest wait of a download,
    // a full unit's records at 19,200 baud (the whole download takes about 20 minutes).
    static constexpr int Repetitions = 20;
    static constexpr qint64 RepetitionMs = 90'000;

    void done(int result) override; // every close runs FormClose

Q_SIGNALS:
    // Status bar panel 1 of the main window is to show the text.
    void statusPanelText(const QString& text);

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void showEvent(QShowEvent* e) override;

private:
    void stopAnimation();
    void showOk();

    LvuCore* m_core = nullptr;
    const FailureTextTable* m_failures = &FailureTexts;
    const StatusTextTable* m_status = &StatusTextsRu;
    QMovie* m_movie = nullptr;
    QElapsedTimer m_playing; // since the run started
};

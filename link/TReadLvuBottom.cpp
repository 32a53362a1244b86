#include "link/TReadLvuBottom.h"

#include "formkit/FormKit.h"
#include "link/Download.h"
#include "link/LvuCore.h"

#include <QCoreApplication>
#include <QDir>
#include <QKeyEvent>
#include <QLabel>
#include <QMovie>
#include <QPushButton>

namespace
{
// The window's own texts.
struct ProgressTexts {
    QString caption;
    QString cancel;
};
const ProgressTexts ProgressRu{QStringLiteral("Чтения информации из ЛВУ"),
                               QStringLiteral("Отмена")};
const ProgressTexts ProgressEn{QStringLiteral("Download from CPU"), QStringLiteral("Cancel")};
const QString DesignHint = QStringLiteral("Индикация загрузки");
const QString DesignInfostring = QStringLiteral("Infostring");
const QString OkCaption = QStringLiteral("OK");
const QString SearchFile = QStringLiteral("search.avi");
const QString FileCopyFile = QStringLiteral("filecopy.avi");
const QString OneBlank = QStringLiteral(" ");
} // namespace

TReadLvuBottom::TReadLvuBottom(LvuCore* core, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      ProgramFolder(QCoreApplication::applicationDirPath()), m_core(core)
{
    setObjectName(QStringLiteral("ReadLvuBottom"));
    setFixedSize(752, 182);
    setToolTip(DesignHint);

    Infostring = new QLabel(DesignInfostring, this);
    Infostring->setObjectName(QStringLiteral("Infostring"));
    Infostring->setFont(timesFont(21, true));
    // The longest texts need two lines; they end above the OK button.
    Infostring->setWordWrap(true);
    Infostring->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    Infostring->setGeometry(35, 88, width() - 35 - 10, 52);

    OKBtn = new QPushButton(OkCaption, this);
    OKBtn->setObjectName(QStringLiteral("OKBtn"));
    OKBtn->setGeometry(319, 140, 79, 25);
    OKBtn->setDefault(true);
    OKBtn->hide();
    connect(OKBtn, &QPushButton::clicked, this, [this] {
        OKBtnClick();
        accept(); // the button's modal result closes the window
    });

    // Never the default: Enter must not end a download.
    CancelBtn = new QPushButton(this);
    CancelBtn->setObjectName(QStringLiteral("CancelBtn"));
    CancelBtn->setGeometry(OKBtn->geometry());
    CancelBtn->setAutoDefault(false);
    CancelBtn->hide();
    connect(CancelBtn, &QPushButton::clicked, this, &TReadLvuBottom::CancelBtnClick);

    Animate1 = new QLabel(this);
    Animate1->setObjectName(QStringLiteral("Animate1"));
    Animate1->setGeometry(176, 24, 260, 40);
    m_movie = new QMovie(this);
    Animate1->setMovie(m_movie);
    connect(m_movie, &QMovie::frameChanged, this, [this](int frame) {
        // The run ends at the end of the pictures' loop once its repetitions are played.
        if (frame == 0 && m_playing.isValid() && m_playing.elapsed() >= Repetitions * RepetitionMs)
            m_movie->stop();
    });

    FormCreate();
}

TReadLvuBottom::~TReadLvuBottom() = default;

void TReadLvuBottom::FormCreate()
{
    ApplyLanguage();
}

void TReadLvuBottom::ApplyLanguage()
{
    m_failures = &FailureTexts;
    const bool english = m_core && m_core->LanguageFlag == 1;
    const ProgressTexts& t = english ? ProgressEn : ProgressRu;
    setWindowTitle(t.caption);
    CancelBtn->setText(t.cancel);
    m_status = english ? &StatusTextsEn : &StatusTextsRu;
}

void TReadLvuBottom::stopAnimation()
{
    m_movie->stop();
    Animate1->hide();
}

void TReadLvuBottom::showOk()
{
    CancelBtn->hide();
    OKBtn->setEnabled(true);
    OKBtn->show();
}

void TReadLvuBottom::ShowAnimation(int kind)
{
    stopAnimation();
    // A missing or unplayable file leaves the window as it is, without a picture.
    m_movie->setFileName(QDir(ProgramFolder).filePath(kind == 1 ? FileCopyFile : SearchFile));
    m_playing.start();
    m_movie->start();
    Animate1->show();
}

void TReadLvuBottom::showFinishedText(const QString& text)
{
    Infostring->setText(text);
    stopAnimation();
    showOk();
}

void TReadLvuBottom::showFailureText(const QString& text)
{
    Infostring->setText(text);
    stopAnimation();
    showOk();
}

void TReadLvuBottom::OKBtnClick()
{
    OKBtn->hide();
    OKBtn->setEnabled(false);
}

void TReadLvuBottom::CancelBtnClick()
{
    if (!CancelBtn->isVisible() || !CancelBtn->isEnabled())
        return;
    CancelBtn->setEnabled(false); // once: the download ends at its next notice
    stopAnimation();
    if (m_core)
        m_core->Loader.cancel();
}

void TReadLvuBottom::showEvent(QShowEvent* e)
{
    // A download that has not finished or failed yet can be cancelled.
    CancelBtn->setVisible(OKBtn->isHidden());
    CancelBtn->setEnabled(true);
    QDialog::showEvent(e);
}

void TReadLvuBottom::FormClose()
{
    Infostring->setText(OneBlank);
    Q_EMIT statusPanelText(OneBlank);
}

void TReadLvuBottom::done(int result)
{
    FormClose();
    QDialog::done(result);
}

void TReadLvuBottom::keyPressEvent(QKeyEvent* e)
{
    // Esc cancels a running download; it never closes the window by itself (Enter presses
    // OK once it is shown).
    if (e->key() == Qt::Key_Escape) {
        CancelBtnClick();
        e->accept();
        return;
    }
    QDialog::keyPressEvent(e);
}

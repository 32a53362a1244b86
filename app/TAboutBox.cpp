/*
 * Builds the About dialog at a fixed size. It holds a sunken frame with a label showing a picture
 * painted at run time, three text labels from AboutTexts, and an OK button that accepts the
 * dialog. The widgets are placed at absolute positions, so the fixed dialog size keeps them in
 * place. picture() is static and needs no dialog instance.
 */
#include "app/TAboutBox.h"

#include "app/MainTexts.h"
#include "formkit/FormKit.h"

#include <QFrame>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPushButton>

// CustomizeWindowHint clears the default title-bar buttons, and the hints after it add back only
// the title and the close button, so the dialog has no minimise, maximise or help buttons.
TAboutBox::TAboutBox(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("AboutBox"));
    setWindowTitle(AboutTexts::Caption);
    setFixedSize(402, 284);

    Panel1 = new QFrame(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    Panel1->setGeometry(8, 16, 385, 193);

    ProgramIcon = new QLabel(Panel1);
    ProgramIcon->setObjectName(QStringLiteral("ProgramIcon"));
    ProgramIcon->setGeometry(40, 8, 321, 89);
    ProgramIcon->setPixmap(picture());

    // Each label is a child of Panel1, so its x and y are frame coordinates. adjustSize sizes it
    // to its text, so only its top-left corner is fixed.
    auto label = [this](const char* name, const QString& text, int x, int y) {
        auto* l = new QLabel(text, Panel1);
        l->setObjectName(QLatin1String(name));
        l->move(x, y);
        l->adjustSize();
        return l;
    };
    WebAddress = label("WebAddress", AboutTexts::WebAddress, 120, 112);
    ProductName = label("ProductName", AboutTexts::Title, 88, 136);
    Version = label("Version", AboutTexts::Version, 152, 160);

    OKButton = new QPushButton(AboutTexts::OK, this);
    OKButton->setObjectName(QStringLiteral("OKButton"));
    OKButton->setGeometry(176, 226, 65, 33);
    // As the default button, OK also answers Enter.
    OKButton->setDefault(true);
    connect(OKButton, &QPushButton::clicked, this, &QDialog::accept);
}

TAboutBox::~TAboutBox() = default;

QPixmap TAboutBox::picture()
{
    QPixmap pix(321, 89);
    // The corners outside the rounded rectangle stay transparent.
    pix.fill(Qt::transparent);
    QPainter p(&pix);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, 0, 89);
    sky.setColorAt(0, QColor(24, 64, 128));
    sky.setColorAt(1, QColor(70, 130, 200));
    p.setPen(Qt::NoPen);
    p.setBrush(sky);
    // The half-pixel offset with a 320 x 88 size keeps the antialiased edge inside the 321 x 89
    // pixmap.
    p.drawRoundedRect(QRectF(0.5, 0.5, 320, 88), 8, 8);

    // A shield with a flash: the protection.
    QPainterPath shield;
    // The outline is symmetric about x = 40: from the top point to the shoulder at (66, 20),
    // curving down to the tip at (40, 78), then up to (14, 20).
    shield.moveTo(40, 12);
    shield.lineTo(66, 20);
    shield.cubicTo(66, 50, 56, 68, 40, 78);
    shield.cubicTo(24, 68, 14, 50, 14, 20);
    shield.closeSubpath();
    p.setBrush(QColor(235, 240, 250));
    p.drawPath(shield);
    QPainterPath flash;
    flash.moveTo(44, 22);
    flash.lineTo(30, 48);
    flash.lineTo(40, 48);
    flash.lineTo(34, 70);
    flash.lineTo(52, 40);
    flash.lineTo(42, 40);
    flash.closeSubpath();
    p.setBrush(QColor(230, 160, 20));
    p.drawPath(flash);

    p.setFont(timesFont(44, true));
    p.setPen(Qt::white);
    p.drawText(QRect(84, 6, 230, 52), Qt::AlignLeft | Qt::AlignVCenter, AboutTexts::PictureTitle);
    QFont sub = arialFont(16);
    sub.setBold(true);
    // Absolute spacing adds 6 pixels between the subtitle's letters, whatever the font size.
    sub.setLetterSpacing(QFont::AbsoluteSpacing, 6);
    p.setFont(sub);
    p.setPen(QColor(220, 230, 245));
    p.drawText(QRect(86, 56, 230, 24), Qt::AlignLeft | Qt::AlignVCenter,
               AboutTexts::PictureSubtitle);
    return pix;
}

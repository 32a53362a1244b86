// The manual quotes the program's own messages so that a user can look them up: every
// download failure text, the status bar and progress texts, the help messages and the fault
// texts of the tables. The texts are compared with the program's text tables exactly,
// doubled and trailing blanks included, in the text the reader sees (the Markdown as laid
// out for the PDF), so a changed message or a mistyped quotation shows here.
#include "link/StatusTexts.h"
#include "log/Reccord.h"
#include "unit/RecordText.h"

#include <QFile>
#include <QTest>
#include <QTextDocument>

class tst_Manual : public QObject
{
    Q_OBJECT

private:
    QString m_text; // the manual as the reader sees it

private Q_SLOTS:
    void initTestCase()
    {
        QFile f(QStringLiteral(LVU_SOURCE_DIR "/docs/manual.md"));
        QVERIFY2(f.open(QIODevice::ReadOnly), qPrintable(f.fileName()));
        QTextDocument doc;
        doc.setMarkdown(QString::fromUtf8(f.readAll()), QTextDocument::MarkdownDialectGitHub);
        m_text = doc.toPlainText();
        QVERIFY(!m_text.isEmpty());
    }

    void quotesProgramText_data()
    {
        QTest::addColumn<QString>("text");

        for (int k = 0; k < int(FailureTexts.size()); ++k)
            QTest::addRow("failure %d", k) << FailureTexts[k];

        // Status and progress texts the manual explains (19 "Ошибка"/"Error" is only a
        // caption; 23 and 24 are never shown; 0 is shown by the download in Russian only).
        for (int k : {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12,
                      13, 14, 15, 16, 17, 18, 20, 21, 22, 25, 26, 27, int(LogChangedText)})
            QTest::addRow("status ru %d", k) << StatusTextsRu[size_t(k)];
        for (int k : {7, 8, 12, 13, 14, 15, 16, 17, 18, 20, 21, 25, 26, int(LogChangedText)})
            QTest::addRow("status en %d", k) << StatusTextsEn[size_t(k)];

        // Fault texts the unit's codes select (rows 0, 4 and 12 are selected by no code).
        for (int lang : {0, 1}) {
            for (int row = 1; row <= 11; ++row) {
                if (row == 4)
                    continue;
                QTest::addRow("fault %s %d", lang ? "en" : "ru", row)
                    << RecordText::faultTexts(lang)[size_t(row)];
            }
        }
    }

    void quotesProgramText()
    {
        QFETCH(QString, text);
        QVERIFY2(!text.trimmed().isEmpty(), "the program's text table is empty");
        QVERIFY2(m_text.contains(text),
                 qPrintable(QStringLiteral("not in the manual: \"%1\"").arg(text)));
    }

    // The rendered document the program opens: a PDF beside the programs of the build.
    void pdfIsBuilt()
    {
        QFile f(QStringLiteral(LVU_BINARY_DIR "/help_lvu.pdf"));
        QVERIFY2(f.open(QIODevice::ReadOnly), qPrintable(f.fileName()));
        const QByteArray pdf = f.readAll();
        QVERIFY(pdf.startsWith("%PDF-"));
        // Text set in a font that carries Cyrillic, embedded in the document.
        QVERIFY(pdf.contains("DejaVuSans"));
    }
};

QTEST_MAIN(tst_Manual)
#include "tst_manual.moc"

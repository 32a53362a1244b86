// Renders the user manual (Markdown) into the PDF document the program opens as its help:
//   render-manual MANUAL.md OUTPUT.pdf
// A4, 2 cm margins, page numbers at the foot of every page, a font that carries Cyrillic.
// Run it with QT_QPA_PLATFORM=offscreen where there is no display (the build does).
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <QSaveFile>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextTable>
#include <QTextTableFormat>

#include <cstdio>
#include <utility>

namespace
{

void fail(const QString& message)
{
    std::fprintf(stderr, "render-manual: %s\n", qPrintable(message));
}

// The first installed family of the list that has Cyrillic letters; empty when none has.
QString cyrillicFamily(const QStringList& wanted)
{
    const QStringList installed = QFontDatabase::families(QFontDatabase::Cyrillic);
    for (const QString& w : wanted) {
        for (const QString& f : installed) {
            if (f.compare(w, Qt::CaseInsensitive) == 0)
                return f;
        }
    }
    return installed.isEmpty() ? QString() : installed.first();
}

// Headings get a colour and space above them; every top-level heading but the first (the
// English part) starts a new page. Code blocks get a shaded background and may wrap, so that
// nothing is cut at the right margin; monospaced text gets a family that carries Cyrillic.
void styleDocument(QTextDocument& doc, const QString& mono)
{
    bool firstTitle = true;
    QList<std::pair<int, int>> fixedRanges;
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next()) {
        QTextCursor c(b);
        QTextBlockFormat bf = b.blockFormat();
        const int level = bf.headingLevel();
        if (level > 0) {
            bf.setTopMargin(level == 1 ? 0 : (level == 2 ? 18 : 10));
            bf.setBottomMargin(6);
            if (level == 1) {
                if (!firstTitle)
                    bf.setPageBreakPolicy(QTextFormat::PageBreak_AlwaysBefore);
                firstTitle = false;
            }
            c.setBlockFormat(bf);
            QTextCharFormat cf;
            cf.setForeground(QColor(0x1f, 0x3f, 0x6f));
            c.select(QTextCursor::BlockUnderCursor);
            c.mergeCharFormat(cf);
        } else if (bf.nonBreakableLines()) {
            // a code block
            bf.setNonBreakableLines(false);
            bf.setBackground(QColor(0xf2, 0xf2, 0xf2));
            bf.setLeftMargin(8);
            bf.setBottomMargin(4);
            c.setBlockFormat(bf);
        } else {
            bf.setBottomMargin(qMax(bf.bottomMargin(), 4.0));
            c.setBlockFormat(bf);
        }
        // Monospaced fragments: the markdown importer marks them fixed-pitch (applied after
        // the walk, since changing formats splits and merges fragments).
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QTextFragment frag = it.fragment();
            if (frag.isValid() && frag.charFormat().fontFixedPitch())
                fixedRanges.append({frag.position(), frag.length()});
        }
    }
    for (const auto& [pos, len] : std::as_const(fixedRanges)) {
        QTextCursor fc(&doc);
        fc.setPosition(pos);
        fc.setPosition(pos + len, QTextCursor::KeepAnchor);
        QTextCharFormat cf;
        cf.setFontFamilies({mono});
        cf.setFontPointSize(9.5);
        fc.mergeCharFormat(cf);
    }

    const QList<QTextFrame*> frames = doc.rootFrame()->childFrames();
    for (QTextFrame* f : frames) {
        if (auto* t = qobject_cast<QTextTable*>(f)) {
            QTextTableFormat tf = t->format();
            tf.setBorder(1);
            tf.setBorderStyle(QTextFrameFormat::BorderStyle_Solid);
            tf.setBorderBrush(QColor(0x90, 0x90, 0x90));
            tf.setBorderCollapse(true);
            tf.setCellPadding(3);
            tf.setCellSpacing(0);
            tf.setWidth(QTextLength(QTextLength::PercentageLength, 100));
            tf.setHeaderRowCount(1);
            t->setFormat(tf);
            // every cell's text at its top; the header row shaded
            for (int row = 0; row < t->rows(); ++row) {
                for (int col = 0; col < t->columns(); ++col) {
                    QTextTableCell cell = t->cellAt(row, col);
                    QTextCharFormat cf = cell.format();
                    cf.setVerticalAlignment(QTextCharFormat::AlignTop);
                    if (row == 0)
                        cf.setBackground(QColor(0xe4, 0xea, 0xf2));
                    cell.setFormat(cf);
                }
            }
        }
    }
}

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 3) {
        fail(QStringLiteral("usage: render-manual MANUAL.md OUTPUT.pdf"));
        return 2;
    }
    const QString inPath = args.at(1);
    const QString outPath = args.at(2);

    QFile in(inPath);
    if (!in.open(QIODevice::ReadOnly)) {
        fail(QStringLiteral("%1: %2").arg(inPath, in.errorString()));
        return 1;
    }
    const QString markdown = QString::fromUtf8(in.readAll());

    const QString body =
        cyrillicFamily({QStringLiteral("DejaVu Sans"), QStringLiteral("Liberation Sans"),
                        QStringLiteral("Noto Sans")});
    const QString mono =
        cyrillicFamily({QStringLiteral("DejaVu Sans Mono"), QStringLiteral("Liberation Mono"),
                        QStringLiteral("Noto Sans Mono")});
    if (body.isEmpty()) {
        fail(QStringLiteral(
            "no installed font carries Cyrillic letters (install fonts-dejavu-core)"));
        return 1;
    }

    QTextDocument doc;
    QFont font(body);
    font.setPointSizeF(10.5);
    doc.setDefaultFont(font);
    doc.setMarkdown(markdown, QTextDocument::MarkdownDialectGitHub);
    styleDocument(doc, mono.isEmpty() ? body : mono);

    // Write next to the target and replace it only when complete, so a failed run never
    // leaves a truncated manual behind.
    QSaveFile out(outPath);
    if (!out.open(QIODevice::WriteOnly)) {
        fail(QStringLiteral("%1: %2").arg(outPath, out.errorString()));
        return 1;
    }
    {
        QPdfWriter pdf(&out);
        pdf.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait,
                                      QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter));
        pdf.setResolution(300);
        pdf.setTitle(QStringLiteral("ЛВУ — руководство пользователя"));
        pdf.setCreator(QStringLiteral("render-manual"));
        doc.print(&pdf); // paginates with 2 cm margins and numbers the pages
    }
    if (!out.commit()) {
        fail(QStringLiteral("%1: %2").arg(outPath, out.errorString()));
        return 1;
    }
    return 0;
}

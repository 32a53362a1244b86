// The manual: the stored viewer, the association (xdg-open here), the viewer choice, and the
// two error messages. A stand-in viewer records the arguments it was started with.
#include "common/AppFixture.h"

#include "link/StatusTexts.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace
{
struct Shown {
    QString caption, text;
};

class HelpFixture : public AppFixture
{
public:
    HelpFixture() : m_oldPath(qgetenv("PATH"))
    {
        QDir(m_files.path()).mkpath(QStringLiteral("bin"));
        QDir(m_files.path()).mkpath(QStringLiteral("program folder"));
        // No association unless a test puts xdg-open into this folder.
        qputenv("PATH", bin().toLocal8Bit());
        Prompts::error = [this](QWidget*, const QString& caption, const QString& text) {
            errors.push_back({caption, text});
        };
        Prompts::openFile = [this](QWidget*, const QString& title, const QString&,
                                   const QString& filter, int index) {
            asked << title + '|' + filter + '|' + QString::number(index);
            return chosen;
        };
    }
    ~HelpFixture() { qputenv("PATH", m_oldPath); }

    QString bin() const { return m_files.filePath(QStringLiteral("bin")); }
    QString programFolder() const { return m_files.filePath(QStringLiteral("program folder")); }
    QString document() const { return QDir(programFolder()).filePath("help_lvu.pdf"); }
    QString argsFile() const { return m_files.filePath(QStringLiteral("args.txt")); }

    TMainForm* startWithDocument(bool document = true)
    {
        TMainForm* w = start();
        w->ProgramFolder = programFolder();
        if (document) {
            QFile pdf(this->document());
            pdf.open(QIODevice::WriteOnly);
            pdf.write("%PDF-1.4\n");
        }
        return w;
    }
    // A viewer that writes its arguments, one per line.
    QString viewer(const QString& path)
    {
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" +
                argsFile().toLocal8Bit() + "'\n");
        f.close();
        f.setPermissions(f.permissions() | QFile::ExeOwner | QFile::ExeUser);
        return path;
    }
    QStringList viewerArguments() const
    {
        QFile f(argsFile());
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return QString::fromLocal8Bit(f.readAll()).split('\n', Qt::SkipEmptyParts);
    }
    bool viewerRan() const { return QFile::exists(argsFile()); }

    std::vector<Shown> errors;
    QStringList asked;
    QString chosen;

private:
    QByteArray m_oldPath;
    QTemporaryDir m_files;
};
} // namespace

class TestHelp : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // The stored viewer starts with the document as its one argument: a path with blanks
    // stays one argument and the trailing blank of the stored path is not part of it.
    void storedViewerGetsTheDocument()
    {
        HelpFixture f;
        const QString viewer = f.viewer(QDir(f.programFolder()).filePath("pdf viewer"));
        f.viewer(f.bin() + "/xdg-open"); // present, but not consulted
        f.store({{"PATH_HELP", viewer + ' '}});
        TMainForm* w = f.startWithDocument();
        f.journal.clear();
        w->item("N8")->trigger();
        // The stand-in writes its arguments in steps: wait for the whole list.
        QTRY_COMPARE(f.viewerArguments(), QStringList{f.document()});
        QVERIFY(f.errors.empty());
        QVERIFY(f.asked.isEmpty());
        QVERIFY(f.journal.isEmpty());
    }

    // No stored viewer: the association is used as it is and nothing is stored.
    void associationWhenNoStoredViewer()
    {
        HelpFixture f;
        f.viewer(f.bin() + "/xdg-open");
        f.store({{"PATH_HELP", "/nowhere/viewer"}});
        TMainForm* w = f.startWithDocument();
        f.journal.clear();
        w->N8Click();
        // The stand-in writes its arguments in steps: wait for the whole list.
        QTRY_COMPARE(f.viewerArguments(), QStringList{f.document()});
        QVERIFY(f.asked.isEmpty());
        QVERIFY(f.journal.isEmpty());
        QCOMPARE(AppFixture::stored("PATH_HELP"), QStringLiteral("/nowhere/viewer"));
    }

    // Neither stored nor associated: the user is asked; a choice is stored and used, a
    // cancel leaves the stored value, which is then used (and fails to start).
    void userChoosesTheViewer_data()
    {
        QTest::addColumn<bool>("choose");
        QTest::addColumn<bool>("english");
        QTest::newRow("chosen") << true << false;
        QTest::newRow("cancelled") << false << false;
        QTest::newRow("cancelled, English") << false << true;
    }
    void userChoosesTheViewer()
    {
        QFETCH(bool, choose);
        QFETCH(bool, english);
        HelpFixture f;
        f.store({{"PATH_HELP", "/nowhere/viewer"}});
        TMainForm* w = f.startWithDocument();
        if (english)
            w->LangButtonClick();
        const StatusTextTable& st = english ? StatusTextsEn : StatusTextsRu;
        if (choose)
            f.chosen = f.viewer(f.bin() + "/chosen viewer");
        w->N8Click();
        QCOMPARE(f.asked, QStringList{st[HelpViewerPathText] +
                                      "|Event Files (*.csv);;Fault Files (*.csv);;App Files "
                                      "(*);;All Files (*)|3"});
        if (choose) {
            QCOMPARE(AppFixture::stored("PATH_HELP"), f.chosen);
            // The stand-in writes its arguments in steps: wait for the whole list.
            QTRY_COMPARE(f.viewerArguments(), QStringList{f.document()});
            QVERIFY(f.errors.empty());
        } else {
            QCOMPARE(AppFixture::stored("PATH_HELP"), QStringLiteral("/nowhere/viewer"));
            QCOMPARE(int(f.errors.size()), 1);
            QCOMPARE(f.errors[0].caption, st[ErrorText]);
            QCOMPARE(f.errors[0].text, st[HelpViewerPathText]);
        }
    }

    void missingDocument_data()
    {
        QTest::addColumn<bool>("english");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("message");
        QTest::newRow("Russian") << false << "Ошибка"
                                 << "Отсутсвует файл справки  ";
        QTest::newRow("English") << true << "Error"
                                 << "No felp file  ";
    }
    void missingDocument()
    {
        QFETCH(bool, english);
        QFETCH(QString, caption);
        QFETCH(QString, message);
        HelpFixture f;
        const QString viewer = f.viewer(f.bin() + "/viewer");
        TMainForm* w = f.startWithDocument(false);
        if (english)
            w->LangButtonClick();
        w->ShowHelpDocument(viewer);
        QCOMPARE(int(f.errors.size()), 1);
        QCOMPARE(f.errors[0].caption, caption);
        QCOMPARE(f.errors[0].text, message + f.document());
        QVERIFY(!f.viewerRan());
    }

    // A viewer that cannot start: missing, not a program, a folder.
    void viewerCannotStart_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("missing") << "missing";
        QTest::newRow("not a program") << "text";
        QTest::newRow("empty path") << "empty";
    }
    void viewerCannotStart()
    {
        QFETCH(QString, kind);
        HelpFixture f;
        QString viewer = f.bin() + "/missing";
        if (kind == "text") {
            viewer = f.bin() + "/notes.txt";
            QFile t(viewer);
            t.open(QIODevice::WriteOnly);
            t.write("not a program\n");
        } else if (kind == "empty") {
            viewer.clear();
        }
        TMainForm* w = f.startWithDocument();
        w->ShowHelpDocument(viewer);
        QCOMPARE(int(f.errors.size()), 1);
        QCOMPARE(f.errors[0].caption, QStringLiteral("Ошибка"));
        QCOMPARE(f.errors[0].text, QStringLiteral("Укажите путь к файлу просмотра справки"));
    }

    // The viewer choice from the menus stores the full name of the chosen file.
    void fileReaderStoresTheChoice()
    {
        HelpFixture f;
        TMainForm* w = f.startWithDocument();
        f.chosen = f.bin() + "/okular";
        f.journal.clear();
        w->item("N9")->trigger(); // trip pop-up "Файл справки"
        QCOMPARE(f.journal, QStringList{"PATH_HELP=" + f.chosen});
        f.chosen.clear();
        f.journal.clear();
        w->item("FileReader")->trigger();
        QVERIFY(f.journal.isEmpty());
        QCOMPARE(f.asked.size(), 2);
    }
};

QTEST_MAIN(TestHelp)
#include "tst_help.moc"

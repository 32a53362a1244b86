// Takes the pictures of docs/screenshots/ from the program's own windows: the eight windows
// are created as the program creates them, a download runs from the built-in demo unit, and
// the commands of the menus open the dialogs as a user would; each window is saved as a PNG
// while it is open. scripts/make-screenshots.sh runs it under a virtual X server.
//
//   lvu-screenshots TAVIN.XML OUTPUT-FOLDER
#include "app/TMainForm.h"
#include "app/Windows.h"
#include "files/TDiaolgStingConnection.h"
#include "files/TSaveDlg.h"
#include "history/EventViews.h"
#include "history/HistoryModel.h"
#include "history/THistoryForm.h"
#include "link/TMonitorDlg.h"
#include "link/TReadLvuBottom.h"
#include "log/TColorGridDlg.h"
#include "log/TSetTimeFilter.h"
#include "taghub/TagHub.h"

#include <QApplication>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QMovie>
#include <QPageSize>
#include <QProcess>
#include <QPushButton>
#include <QTableView>
#include <QTimer>
#include <QToolButton>
#include <cstdio>
#include <deque>
#include <functional>

namespace
{

QString outputFolder;
int failures = 0;

void save(QWidget* w, const QString& name)
{
    const QString file = QDir(outputFolder).filePath(name + QStringLiteral(".png"));
    if (!w || !w->grab().save(file)) {
        std::fprintf(stderr, "lvu-screenshots: cannot save %s\n", qPrintable(file));
        ++failures;
        return;
    }
    std::printf("%s\n", qPrintable(file));
}

// The steps run one after another; a step that waits for something polls for it and gives up
// after a minute.
struct Steps {
    struct Step {
        std::function<bool()> ready;
        std::function<void()> run;
    };
    std::deque<Step> queue;
    QTimer poll;
    QElapsedTimer waiting;
    bool busy = false; // a step is running (a dialog it opened is up)

    Steps()
    {
        poll.setInterval(50);
        QObject::connect(&poll, &QTimer::timeout, [this] { next(); });
    }
    void then(
        std::function<void()> run, std::function<bool()> ready = [] { return true; })
    {
        queue.push_back({std::move(ready), std::move(run)});
    }
    void start()
    {
        waiting.start();
        poll.start();
    }
    void next()
    {
        if (busy)
            return;
        if (queue.empty()) {
            poll.stop();
            QApplication::exit(failures == 0 ? 0 : 1);
            return;
        }
        if (!queue.front().ready()) {
            if (waiting.elapsed() > 60000) {
                std::fprintf(stderr, "lvu-screenshots: a step waited in vain\n");
                QApplication::exit(1);
            }
            return;
        }
        Step step = std::move(queue.front());
        queue.pop_front();
        busy = true;
        step.run();
        busy = false;
        waiting.start();
    }
};

// Opens a dialog through its command (which returns when the dialog closes): the picture is
// taken once the dialog is up, then the dialog is closed.
void shootDialog(const QString& name, const std::function<void()>& command)
{
    QTimer::singleShot(400, [name] {
        QWidget* dialog = QApplication::activeModalWidget();
        save(dialog, name);
        if (auto* d = qobject_cast<QDialog*>(dialog))
            d->reject();
    });
    command();
}

// The table dialog's OK asks for a file in the toolkit's file dialog (in the interface
// language): its picture is taken, then both dialogs are cancelled.
void shootFileDialog(const QString& name, const std::function<void()>& command)
{
    QTimer::singleShot(400, [name] {
        auto* table = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!table) {
            ++failures;
            return;
        }
        QTimer::singleShot(600, [name] {
            QWidget* files = QApplication::activeModalWidget();
            save(files, name);
            if (auto* d = qobject_cast<QDialog*>(files))
                d->reject();
        });
        SaveDlg->OKButton->click(); // returns when the file dialog closes
        table->reject();
    });
    command();
}

THistoryForm* history()
{
    return MainForm->findChild<THistoryForm*>();
}

// The event history window of the download just archived: the records of 2014 with a search,
// a trip chosen for the sequence of events; the window, its chart, its picture of events and
// the first page of its report (pdftoppm).
void shootHistory(Steps& steps, const QString& l)
{
    steps.then([] { MainForm->ArchiveClick(); });
    steps.then(
        [l] {
            THistoryForm* h = history();
            h->FromEdit->setDateTime(QDateTime(QDate(2014, 1, 1), QTime(0, 0)));
            h->ToEdit->setDateTime(QDateTime(QDate(2014, 12, 31), QTime(23, 59, 59)));
            h->SearchEdit->setText(l == QStringLiteral("ru") ? QStringLiteral("пуск")
                                                             : QStringLiteral("run"));
            h->showRecords();
        },
        [] { return history() && history()->Model->isCounted() && !history()->loading(); });
    steps.then([] {},
               [] {
                   THistoryForm* h = history();
                   return h->Model->isCounted() &&
                          h->Model->filter().text == h->SearchEdit->text() &&
                          h->Model->total() > 3 && h->Model->rowAt(int(h->Model->total() - 3));
               });
    steps.then([] {
        THistoryForm* h = history();
        h->Grid->selectRow(int(h->Model->total() - 3));
    });
    steps.then(
        [l] {
            THistoryForm* h = history();
            save(h, QStringLiteral("history-") + l);
            save(h->Chart, QStringLiteral("history-chart-") + l);
            save(h->Soe, QStringLiteral("history-events-") + l);
            h->writeReport(QDir(outputFolder).filePath(QStringLiteral("report.pdf")),
                           QPageSize(QPageSize::A4));
        },
        [] { return !history()->Soe->data().events.empty(); });
    steps.then(
        [l] {
            const QString pdf = QDir(outputFolder).filePath(QStringLiteral("report.pdf"));
            QProcess::execute(QStringLiteral("pdftoppm"),
                              {QStringLiteral("-png"), QStringLiteral("-r"), QStringLiteral("60"),
                               QStringLiteral("-f"), QStringLiteral("1"), QStringLiteral("-l"),
                               QStringLiteral("1"), QStringLiteral("-singlefile"), pdf,
                               QDir(outputFolder).filePath(QStringLiteral("history-report-") + l)});
            QFile::remove(pdf);
            history()->close();
        },
        [] { return history()->InfoLabel->text().contains(QStringLiteral(".pdf")); });
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: lvu-screenshots TAVIN.XML OUTPUT-FOLDER\n");
        return 2;
    }
    TagHub::instance().setConfigPath(QString::fromLocal8Bit(argv[1]));
    outputFolder = QString::fromLocal8Bit(argv[2]);
    QDir().mkpath(outputFolder);

    createWindows();
    TMainForm* w = MainForm;
    w->show();

    Steps steps;
    const QString connected = w->Core.StatusTexts()[SerialConnectedText];
    steps.then([] {}, [w, connected] { return w->statusPanel(1) == connected; });
    // The download: the progress window while the records are read, then its end.
    steps.then([w] {
        QTimer::singleShot(0, [w] { w->ToolButton9->click(); }); // returns when closed
    });
    steps.then([] { save(ReadLvuBottom, QStringLiteral("progress-ru")); },
               [] {
                   return ReadLvuBottom->isVisible() &&
                          ReadLvuBottom->animation()->state() == QMovie::Running &&
                          MainForm->Core.Store.TripCount > 0;
               });
    steps.then([] { save(ReadLvuBottom, QStringLiteral("progress-finished-ru")); },
               [] { return !ReadLvuBottom->OKBtn->isHidden(); });
    steps.then([] { ReadLvuBottom->OKBtn->click(); });
    steps.then([] {},
               [w] {
                   const LogStore& s = w->Core.Store;
                   return !ReadLvuBottom->isVisible() && s.TripFillPos == s.TripCount;
               });

    // The main window in both languages and both views, and the dialogs in both languages.
    for (const char* lang : {"ru", "en"}) {
        const QString l = QString::fromLatin1(lang);
        steps.then([w, l] {
            if ((l == QStringLiteral("en")) != (w->Core.LanguageFlag == 1))
                w->LangButtonClick();
            w->N18Click();
        });
        steps.then([w, l] { save(w, QStringLiteral("main-two-tables-") + l); });
        steps.then([w] { w->N17Click(); });
        steps.then([w, l] { save(w, QStringLiteral("main-one-table-") + l); });
        steps.then([w] { w->N18Click(); });
        steps.then([w, l] {
            shootDialog(QStringLiteral("connection-") + l, [w] { w->SatingErrClick(); });
        });
        steps.then([w, l] { shootDialog(QStringLiteral("colour-") + l, [w] { w->N3Click(); }); });
        steps.then(
            [w, l] { shootDialog(QStringLiteral("time-filter-") + l, [w] { w->N5Click(); }); });
        steps.then(
            [w, l] { shootDialog(QStringLiteral("monitoring-") + l, [w] { w->N4Click(); }); });
        steps.then(
            [w, l] { shootDialog(QStringLiteral("save-") + l, [w] { w->FileSave1Execute(); }); });
        steps.then([w, l] {
            shootFileDialog(QStringLiteral("file-dialog-") + l, [w] { w->MenuItem5Click(); });
        });
        shootHistory(steps, l);
    }
    // The progress window in English (the language in force now), running and finished.
    steps.then([w] {
        QTimer::singleShot(0, [w] { w->ToolButton9->click(); }); // returns when closed
    });
    steps.then([] { save(ReadLvuBottom, QStringLiteral("progress-en")); },
               [] {
                   return ReadLvuBottom->isVisible() &&
                          ReadLvuBottom->animation()->state() == QMovie::Running &&
                          MainForm->Core.Store.TripCount > 0;
               });
    steps.then([] { save(ReadLvuBottom, QStringLiteral("progress-finished-en")); },
               [] { return !ReadLvuBottom->OKBtn->isHidden(); });
    steps.then([] { ReadLvuBottom->OKBtn->click(); });
    steps.then([] {}, [] { return !ReadLvuBottom->isVisible(); });
    steps.then([w] { w->close(); });
    steps.start();
    const int result = app.exec();
    destroyWindows();
    return result == 0 && failures == 0 ? 0 : 1;
}

// A table file with one very long line (1, 10 and 100 MB) loaded through the table dialog
// of the window set: how long the load takes, the longest time the event loop stood still
// meanwhile (the window does not answer for that long), and how long a repaint of a grid
// showing the long cell takes.
//   bench_bigcell [MB...]        (default 1 10 100)
#include "app/TMainForm.h"
#include "app/Windows.h"
#include "files/TDiaolgStingConnection.h"
#include "files/TSaveDlg.h"
#include "formkit/Prompts.h"
#include "taghub/TagHub.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QSettings>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir dir;
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, dir.path());
    TagHub::instance().setConfigPath(dir.filePath(QStringLiteral("absent.xml")));
    QList<int> sizes;
    for (int i = 1; i < argc; ++i)
        sizes << QByteArray(argv[i]).toInt();
    if (sizes.isEmpty())
        sizes = {1, 10, 100};

    std::printf("%8s %10s %14s %12s\n", "line MB", "load ms", "longest stall", "repaint ms");
    for (int mb : sizes) {
        const QString file = dir.filePath(QStringLiteral("long.csv"));
        {
            QFile f(file);
            if (!f.open(QIODevice::WriteOnly))
                return 1;
            f.write("01.05.2014;12:14:15;");
            f.write(QByteArray(qsizetype(mb) * 1000 * 1000, '\xFB'));
            f.write("\r\n");
        }
        createWindows();
        DiaolgStingConnection->SettingsKnown = 1; // no question at the first show
        MainForm->resize(1110, 700);
        MainForm->show();
        Prompts::openFile = [&](QWidget*, const QString&, const QString&, const QString&, int) {
            return file;
        };

        QElapsedTimer clock, sinceTick;
        qint64 longest = 0;
        QTimer tick;
        tick.setInterval(0);
        QObject::connect(&tick, &QTimer::timeout,
                         [&] { longest = std::max(longest, sinceTick.restart()); });
        bool accepted = false;
        QEventLoop loop;
        QObject::connect(SaveDlg, &QDialog::accepted, &loop, [&] {
            accepted = true;
            loop.quit();
        });
        SaveDlg->DialogMode = 0;
        SaveDlg->FormShow();
        SaveDlg->setItemIndex(0);
        tick.start();
        clock.start();
        sinceTick.start();
        SaveDlg->OKButtonClick();
        longest = std::max(longest, sinceTick.elapsed());
        if (!accepted)
            loop.exec();
        const qint64 load = clock.elapsed();
        tick.stop();

        clock.restart();
        MainForm->EventPanelGrid->grab();
        const qint64 paint = clock.elapsed();
        std::printf("%8d %10lld %11lld ms %12lld\n", mb, static_cast<long long>(load),
                    static_cast<long long>(longest), static_cast<long long>(paint));
        std::fflush(stdout);
        destroyWindows();
    }
    return 0;
}

// The program entry: creates the eight windows, runs the message loop, and tears them down.
#include "app/TMainForm.h"
#include "app/Windows.h"
#include "taghub/TagHub.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    // The built-in demo unit behaves like a unit in service: new records arrive over time.
    TagHub::instance().setDemoLive(true);
    createWindows();
    MainForm->show(); // FormShow runs once the loop is going
    app.exec();
    destroyWindows();
    return 0;
}

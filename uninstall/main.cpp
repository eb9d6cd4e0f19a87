// SkwUnins: removes the installation of the folder it lies in, then hands over to
// the clean-up program, which waits for it to end.
#include "platform/testseam.h"
#include "uninstall/uninstall.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    app.setApplicationName(QStringLiteral("SkwUnins"));
    TestSeam::install();
    Uninstall window;
    window.show();
    const int result = app.exec();
    // The window's hand-over closes with it: the clean-up program goes on now.
    return result;
}

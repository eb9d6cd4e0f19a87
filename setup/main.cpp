// SkwSetup: completes an installation in the folder it lies in (the unpacked
// distribution): checks the libraries the client needs, puts the program on the
// applications menu, offers a desktop shortcut and says how it went.
#include "platform/testseam.h"
#include "setup/setup.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    app.setApplicationName(QStringLiteral("SkwSetup"));
    TestSeam::install();
    Setup window;
    window.Run();
    return 0;
}

// main() of the Qt test programs: an offscreen platform unless one is chosen, and
// the user's runtime, configuration and data folders in a temporary folder, so a
// test never touches the real ones (the password key lives in the configuration).
#include "tests/support/qt/qttestmain.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <sys/stat.h>

namespace {
QString g_runFolder;
}

QString TestRunFolder() { return g_runFolder; }

int main(int argc, char** argv)
{
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QTemporaryDir run(QDir::tempPath() + QStringLiteral("/skwqt-XXXXXX"));
    if (!run.isValid())
        return 2;
    g_runFolder = run.path();
    for (const char* name : {"runtime", "config", "data"})
        QDir(run.path()).mkdir(QLatin1String(name));
    const QByteArray runtime = (run.path() + QStringLiteral("/runtime")).toUtf8();
    chmod(runtime.constData(), 0700);
    setenv("XDG_RUNTIME_DIR", runtime.constData(), 1);
    setenv("XDG_CONFIG_HOME", (run.path() + QStringLiteral("/config")).toUtf8().constData(), 1);
    setenv("XDG_DATA_HOME", (run.path() + QStringLiteral("/data")).toUtf8().constData(), 1);

    int result = 0;
    {
        QApplication app(argc, argv);
        ::testing::InitGoogleTest(&argc, argv);
        result = RUN_ALL_TESTS();
    }
    // Removed by its bytes: the tests put names in it that are not UTF-8 (a Latin-1 name in
    // the trash), which a removal through QString names cannot reach.
    run.setAutoRemove(false);
    std::error_code ignored;
    std::filesystem::remove_all(std::filesystem::path(run.path().toStdString()), ignored);
    return result;
}

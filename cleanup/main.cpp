// Cleanup: what the uninstaller cannot remove while it runs (see cleanup.h).
#include "cleanup/cleanup.h"
#include "platform/msgbox.h"
#include "platform/testseam.h"

#include <QApplication>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace {

// The running program's file, to compare with the path it was started by.
std::string runningProgram()
{
    char path[PATH_MAX];
    // readlink adds no terminating NUL, so the string is built from the returned length. A failure
    // gives an empty string, which matches no resolved path.
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    return n > 0 ? std::string(path, static_cast<size_t>(n)) : std::string();
}

bool hasDisplay()
{
    // One variable that is set and not empty is enough; nothing is connected to here.
    for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
        if (const char* value = std::getenv(name); value && *value)
            return true;
    return false;
}

// Says msg on standard error and, with a display, in a message box.
void tell(int argc, char** argv, const std::string& message)
{
    // A copy is changed for the terminal, since the message box below gets the message with its CR
    // separators.
    std::string lines = message;
    for (char& c : lines)
        if (c == '\r')
            c = '\n';
    std::fprintf(stderr, "%s\n", lines.c_str());
    if (hasDisplay()) {
        // QApplication is created only here, since without a display its construction would end
        // the program. It keeps a reference to argc, which as a parameter outlives it.
        QApplication app(argc, argv);
        app.setApplicationName(QStringLiteral("Cleanup"));
        TestSeam::install();
        MsgBox::exclaim(QString::fromLocal8Bit(message.c_str()), QStringLiteral("Skerrow FTP"));
    }
}

} // namespace

int main(int argc, char** argv)
{
    std::string folder;
    char resolved[PATH_MAX];
    // RunCleanup later deletes argv[0], so that path must lead to the running program's own file.
    // The order of the tests matters: resolved is read only after realpath has filled it.
    const bool ownPath = argc == 2 && ::realpath(argv[0], resolved) && runningProgram() == resolved;
    if (!ownPath || !ParseCleanupCommandLine(argv[1], argv[0], folder)) {
        tell(argc, argv,
             RefusalMessage("it was started as \"" + std::string(argc > 0 ? argv[0] : "Cleanup") +
                            (argc == 2 ? " " + std::string(argv[1]) : std::string()) +
                            "\", not by the uninstaller as <its own path> "
                            "\"<install folder>,<its own path>\""));
        return 2;
    }
    const int fd = HandOverDescriptor();
    std::vector<std::string> notes;
    std::string why;
    if (!AcceptHandOver(fd, folder, notes, why)) {
        tell(argc, argv, RefusalMessage(why));
        return 2;
    }

    // From here on files are deleted. The exit status stays 0 even if the folder remains; only the
    // message tells of it.
    const CleanupOutcome outcome = RunCleanup(folder, argv[0], fd);
    const std::string message = CleanupMessage(folder, outcome, notes);
    if (!message.empty())
        tell(argc, argv, message);
    return 0;
}

#include "platform/desktop.h"

#include "platform/nametext.h"

#include <QDesktopServices>
#include <QFile>
#include <QGuiApplication>
#include <QUrl>

#include <cerrno>
#include <sys/stat.h>

namespace Desktop {
namespace {

OpenHook& openHook()
{
    static OpenHook h;
    return h;
}

std::function<bool()>& shiftHook()
{
    static std::function<bool()> h;
    return h;
}

} // namespace

void setOpenHook(OpenHook hook)
{
    openHook() = std::move(hook);
}
void setShiftHook(std::function<bool()> hook)
{
    shiftHook() = std::move(hook);
}

bool OpenDocument(const QString& path)
{
    if (openHook())
        return openHook()(path);
    // A local file URL: the path is never parsed as a URL or a command line, so no
    // name can turn into an option or another program.
    // Built from the path's bytes, percent-encoded: a name that is not UTF-8 keeps them.
    const QByteArray bytes = QByteArray::fromStdString(NameBytes(path));
    return QDesktopServices::openUrl(
        QUrl::fromEncoded("file://" + bytes.toPercentEncoding("/"), QUrl::StrictMode));
}

bool ShiftHeld()
{
    if (shiftHook())
        return shiftHook()();
    return QGuiApplication::queryKeyboardModifiers().testFlag(Qt::ShiftModifier);
}

bool CreateFolder(const QString& path, int& error)
{
    error = 0;
    const QByteArray native = QByteArray::fromStdString(NameBytes(path));
    if (path.isEmpty() || native.contains('\0')) {
        error = EINVAL;
        return false;
    }
    if (::mkdir(native.constData(), 0777) != 0) {
        error = errno;
        return false;
    }
    return true;
}

} // namespace Desktop

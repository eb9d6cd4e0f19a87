/*
 * Puts the replace question to the user, or to a hook in the user's place, and runs a cancellable
 * progress window on the calling thread. The hook and the delay sit in function-local statics that
 * the whole process shares. A caller sets a total, then reports items through step and finished
 * work through advance; both end in poll, which creates the window once the delay has passed,
 * moves the bar and lets Qt handle clicks. A cancel shows only as a false result, so the caller
 * has to check it and stop.
 */
#include "platform/shelldialogs.h"

#include "platform/msgbox.h"

#include <QApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QLocale>
#include <QMessageBox>
#include <QProgressDialog>

namespace Shell {
namespace {

ReplaceHook& replaceHook()
{
    static ReplaceHook h;
    return h;
}

int& delay()
{
    static int ms = 500;
    return ms;
}

// "12.5 KB, modified 3/4/24 10:00 AM" of a file, for the replace question.
QString describe(const QString& path)
{
    const QFileInfo info(path);
    const QLocale locale;
    return QStringLiteral("%1, modified %2")
        .arg(locale.formattedDataSize(info.size()),
             locale.toString(info.lastModified(), QLocale::ShortFormat));
}

} // namespace

void setReplaceHook(ReplaceHook hook)
{
    replaceHook() = std::move(hook);
}
void setProgressDelay(int milliseconds)
{
    delay() = milliseconds;
}
int progressDelay()
{
    return delay();
}

ReplaceAnswer askReplace(const QString& existing, const QString& incoming, bool folders)
{
    // The hook receives just the two paths; it is not told whether they are folders.
    if (replaceHook())
        return replaceHook()(existing, incoming);

    const QString name = QFileInfo(existing).fileName();
    QString title;
    QString text;
    if (folders) {
        title = QStringLiteral("Confirm Folder Replace");
        text = QStringLiteral("This folder already contains a folder named '%1'.\n\n"
                              "If the existing folder holds items with the same names as "
                              "items of the incoming folder, you will be asked before each "
                              "one is replaced.\n\nDo you want to merge the folders?")
                   .arg(name);
    } else {
        title = QStringLiteral("Confirm File Replace");
        text = QStringLiteral("This folder already contains a file named '%1'.\n\n"
                              "Would you like to replace the existing file\n    %2\n\n"
                              "with this one?\n    %3")
                   .arg(name, describe(existing), describe(incoming));
    }
    QMessageBox box(QMessageBox::Question, title, text,
                    QMessageBox::Yes | QMessageBox::YesToAll | QMessageBox::No |
                        QMessageBox::Cancel);
    box.setDefaultButton(QMessageBox::Yes);
    // Escape or closing the window counts as Cancel, never as a silent No.
    box.setEscapeButton(QMessageBox::Cancel);
    switch (box.exec()) {
    case QMessageBox::Yes:
        return ReplaceAnswer::Yes;
    case QMessageBox::YesToAll:
        return ReplaceAnswer::YesToAll;
    case QMessageBox::No:
        return ReplaceAnswer::No;
    default:
        return ReplaceAnswer::Cancel;
    }
}

// Widgets need a QApplication: with only a QCoreApplication, or no instance, the cast gives null
// and progress stays disabled. The clock starts here, so time spent before the first step counts
// towards the delay.
Progress::Progress(bool enabled, bool simple, const QString& title, const QString& simpleLabel)
    : m_enabled(enabled && qobject_cast<QApplication*>(QCoreApplication::instance())),
      m_simple(simple), m_title(title), m_simpleLabel(simpleLabel)
{
    m_clock.start();
}

// Defined here because unique_ptr needs the complete QProgressDialog to delete it, and the header
// only declares that class.
Progress::~Progress() = default;

void Progress::setTotal(qint64 units)
{
    m_total = units;
}

bool Progress::step(const QString& label)
{
    m_label = label;
    if (m_dialog && !m_simple)
        m_dialog->setLabelText(m_label);
    return poll();
}

bool Progress::advance(qint64 units)
{
    m_done += units;
    return poll();
}

bool Progress::poll()
{
    if (!m_enabled)
        return true;
    if (!m_dialog) {
        if (m_clock.elapsed() < delay())
            return true;
        m_dialog = std::make_unique<QProgressDialog>(m_simple ? m_simpleLabel : m_label,
                                                     QStringLiteral("Cancel"), 0, 1000);
        m_dialog->setObjectName(QStringLiteral("shellProgress"));
        m_dialog->setWindowTitle(m_title);
        m_dialog->setWindowModality(Qt::ApplicationModal);
        // With auto close or auto reset on, a bar reaching 1000 would hide or reset the window
        // while work may remain.
        m_dialog->setAutoClose(false);
        m_dialog->setAutoReset(false);
        m_dialog->setMinimumDuration(0);
        m_dialog->show();
    }
    // Without a total the bar is left alone, which also avoids a division by zero. Otherwise
    // progress is scaled to thousandths: 3 of 4 units gives 750. The clamp holds it at 1000 when
    // more is done than was announced.
    if (m_total > 0) {
        const qint64 done = std::min(m_done, m_total);
        m_dialog->setValue(static_cast<int>(done * 1000 / m_total));
    }
    // The work occupies this thread, so a click on Cancel is delivered only when events are
    // processed here.
    QCoreApplication::processEvents();
    return !m_dialog->wasCanceled();
}

} // namespace Shell

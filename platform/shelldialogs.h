#pragma once
// The windows of the file operation: the replace question and the progress dialog.
#include "platform/shell.h"

#include <QElapsedTimer>
#include <QString>
#include <memory>

class QProgressDialog;

namespace Shell {

// Asks whether the incoming item replaces the existing one (the replace hook answers
// instead when set). Both are folders or both are not.
ReplaceAnswer askReplace(const QString& existing, const QString& incoming, bool folders);

// The progress of one operation. The dialog appears only once the operation has run
// longer than the progress delay, so that quick operations flash no window; its Cancel
// button is read between files and between blocks of a file.
class Progress
{
public:
    // enabled false: never a dialog. simple: the label shows no file names.
    Progress(bool enabled, bool simple, const QString& title, const QString& simpleLabel);
    ~Progress();
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    void setTotal(qint64 units);
    // A new item begins; label names it. Returns false when the user cancelled.
    bool step(const QString& label);
    // units of work were done. Returns false when the user cancelled.
    bool advance(qint64 units);

private:
    bool poll();

    bool m_enabled;
    bool m_simple;
    QString m_title;
    QString m_simpleLabel;
    QString m_label;
    qint64 m_total = 0;
    qint64 m_done = 0;
    QElapsedTimer m_clock;
    std::unique_ptr<QProgressDialog> m_dialog;
};

int progressDelay();

} // namespace Shell

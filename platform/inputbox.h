#pragma once
// The input box: a prompt, a title and a line to type in. Tests install a hook that
// answers instead of showing a window.
#include <QString>
#include <functional>

class QWidget;

namespace InputBox {

struct Call
{
    QString prompt;
    QString title;
    QString defaultText;
};

// The text typed, or an empty text for Cancel (as the classic input box gives).
using Hook = std::function<QString(const Call&)>;
void setHook(Hook hook);

QString ask(const QString& prompt, const QString& title, const QString& defaultText = QString(),
            QWidget* parent = nullptr);

} // namespace InputBox

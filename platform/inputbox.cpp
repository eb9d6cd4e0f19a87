/*
 * Asks for one line of text in a modal dialog, or hands the question to the hook.
 */
#include "platform/inputbox.h"

#include "platform/msgbox.h"

#include <QInputDialog>

namespace InputBox {
namespace {

Hook& hook()
{
    static Hook h;
    return h;
}

} // namespace

void setHook(Hook h)
{
    hook() = std::move(h);
}

QString ask(const QString& prompt, const QString& title, const QString& defaultText,
            QWidget* parent)
{
    if (hook())
        return hook()(Call{prompt, title, defaultText});
    bool ok = false;
    const QString text = QInputDialog::getText(parent, title, MsgBox::displayText(prompt),
                                               QLineEdit::Normal, defaultText, &ok);
    // Cancel and an accepted empty line both give an empty text, so callers cannot tell them
    // apart.
    return ok ? text : QString();
}

} // namespace InputBox

/*
 * Shows a modal Qt message box and translates the pressed button into an Answer. Each button set
 * is a list of button and answer pairs, which serves to build the box, choose its default button
 * and map the result back. An installed hook answers first and gets the text before its line
 * breaks are converted.
 */
#include "platform/msgbox.h"

#include <QApplication>
#include <QMessageBox>

namespace MsgBox {
namespace {

Hook& hook()
{
    static Hook h;
    return h;
}

QMessageBox::Icon qtIcon(Icon icon)
{
    switch (icon) {
    case Information: return QMessageBox::Information;
    case Exclamation: return QMessageBox::Warning;
    case Question: return QMessageBox::Question;
    case Critical: return QMessageBox::Critical;
    case NoIcon: break;
    }
    return QMessageBox::NoIcon;
}

} // namespace

void setHook(Hook h) { hook() = std::move(h); }

QString displayText(const QString& text)
{
    QString out = text;
    out.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    // Must come after the CR LF replacement: done first, it would turn "a\r\nb" into two line
    // breaks instead of one.
    out.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return out;
}

Answer show(const QString& text, Buttons buttons, Icon icon, const QString& title,
            QWidget* parent)
{
    if (hook())
        return hook()(Call{text, buttons, icon, title});

    QMessageBox box(qtIcon(icon), title, displayText(text), QMessageBox::NoButton, parent);
    struct Pair { QMessageBox::StandardButton button; Answer answer; };
    // Order matters: the first pair is the default button and also the last-resort answer at the
    // end.
    std::vector<Pair> pairs;
    switch (buttons) {
    case OK: pairs = {{QMessageBox::Ok, AnsOK}}; break;
    case OKCancel: pairs = {{QMessageBox::Ok, AnsOK}, {QMessageBox::Cancel, AnsCancel}}; break;
    case AbortRetryIgnore:
        pairs = {{QMessageBox::Abort, AnsAbort}, {QMessageBox::Retry, AnsRetry},
                 {QMessageBox::Ignore, AnsIgnore}};
        break;
    case YesNoCancel:
        pairs = {{QMessageBox::Yes, AnsYes}, {QMessageBox::No, AnsNo},
                 {QMessageBox::Cancel, AnsCancel}};
        break;
    case YesNo: pairs = {{QMessageBox::Yes, AnsYes}, {QMessageBox::No, AnsNo}}; break;
    case RetryCancel:
        pairs = {{QMessageBox::Retry, AnsRetry}, {QMessageBox::Cancel, AnsCancel}};
        break;
    }
    QMessageBox::StandardButtons set;
    for (const auto& p : pairs)
        set |= p.button;
    box.setStandardButtons(set);
    box.setDefaultButton(pairs.front().button);
    const auto pressed = static_cast<QMessageBox::StandardButton>(box.exec());
    for (const auto& p : pairs)
        if (p.button == pressed)
            return p.answer;
    // Closed by Esc or the close box.
    if (set & QMessageBox::Cancel)
        return AnsCancel;
    // Without Cancel, closing a YesNo box means No. With neither, the first pair answers: OK for a
    // lone OK, Abort for AbortRetryIgnore.
    if (set & QMessageBox::No)
        return AnsNo;
    return pairs.front().answer;
}

} // namespace MsgBox

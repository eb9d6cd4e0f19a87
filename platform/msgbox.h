#pragma once
// Message boxes with the system's icon, buttons and title. A CR inside a text is a
// line break. Tests install a hook that answers instead of showing a window.
#include <QString>
#include <functional>

class QWidget;

namespace MsgBox {

enum Icon { NoIcon, Information, Exclamation, Question, Critical };
enum Buttons { OK, OKCancel, AbortRetryIgnore, YesNoCancel, YesNo, RetryCancel };
// The answers, numbered as the classic message box numbers them.
enum Answer { AnsOK = 1, AnsCancel = 2, AnsAbort = 3, AnsRetry = 4, AnsIgnore = 5, AnsYes = 6,
              AnsNo = 7 };

struct Call {
    QString text;
    Buttons buttons;
    Icon icon;
    QString title;
};

using Hook = std::function<Answer(const Call&)>;
// Replaces the window by hook (empty: show real windows again).
void setHook(Hook hook);

// Shows the message modally and returns the button pressed (Esc gives Cancel, or No
// where there is no Cancel, or OK for a lone OK).
Answer show(const QString& text, Buttons buttons, Icon icon, const QString& title,
            QWidget* parent = nullptr);

inline void info(const QString& text, const QString& title, QWidget* parent = nullptr)
{
    show(text, OK, Information, title, parent);
}
inline void exclaim(const QString& text, const QString& title, QWidget* parent = nullptr)
{
    show(text, OK, Exclamation, title, parent);
}

// CR and CR LF become line breaks for display.
QString displayText(const QString& text);

} // namespace MsgBox

/*
 * Asks whether to go on in clear text, and returns the choice as an Answer. AskAboutClearText runs
 * the modal dialog; its buttons record the choice in m_answer, which is read after exec() returns.
 */
#include "client/shell/cleartext.h"

#include "client/shell/layout.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

ClearTextQuestion::ClearTextQuestion(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("ClearTextQuestion"));
    UseProgramFont(this);
    setWindowTitle(ClearTextTexts::Caption);
    setModal(true);
    auto* icon = new QLabel(this);
    const int side = style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, this);
    icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning, nullptr, this)
                        .pixmap(side, side));
    lblQuestion = new QLabel(ClearTextTexts::Question, this);
    lblQuestion->setObjectName(QStringLiteral("lblQuestion"));
    lblQuestion->setWordWrap(true);
    // A word-wrapped label has no natural width of its own, so this keeps the text from being laid
    // out in a narrow column.
    lblQuestion->setMinimumWidth(fontMetrics().averageCharWidth() * 48);

    auto* buttons = new QDialogButtonBox(this);
    cmdClearOnce = buttons->addButton(ClearTextTexts::Once, QDialogButtonBox::AcceptRole);
    cmdClearOnce->setObjectName(QStringLiteral("cmdClearOnce"));
    cmdClearAlways = buttons->addButton(ClearTextTexts::Always, QDialogButtonBox::AcceptRole);
    cmdClearAlways->setObjectName(QStringLiteral("cmdClearAlways"));
    cmdCancel = buttons->addButton(ClearTextTexts::Cancel, QDialogButtonBox::RejectRole);
    cmdCancel->setObjectName(QStringLiteral("cmdCancel"));
    // Nothing goes out in clear text on a stray Enter: Cancel is the default.
    for (QPushButton* b : {cmdClearOnce, cmdClearAlways})
        b->setAutoDefault(false);
    // With autoDefault off, the two consenting buttons do not become the default when they get the
    // focus, so Enter still means Cancel.
    cmdCancel->setDefault(true);
    cmdCancel->setFocus();
    // Both consenting buttons share AcceptRole, so the box's accepted() signal could not tell them
    // apart; each button is connected by itself. The answer is set before accept() ends the
    // dialog.
    connect(cmdClearOnce, &QPushButton::clicked, this, [this] {
        m_answer = Once;
        accept();
    });
    connect(cmdClearAlways, &QPushButton::clicked, this, [this] {
        m_answer = Always;
        accept();
    });
    // Rejecting leaves m_answer at its initial value, and so do Escape and the title bar's close
    // button.
    connect(cmdCancel, &QPushButton::clicked, this, &QDialog::reject);

    auto* row = new QHBoxLayout;
    row->addWidget(icon, 0, Qt::AlignTop);
    row->addWidget(lblQuestion, 1);
    auto* top = new QVBoxLayout(this);
    top->addLayout(row);
    top->addWidget(buttons);
    top->setSizeConstraint(QLayout::SetFixedSize);
}

ClearTextQuestion::Answer AskAboutClearText(QWidget* parent)
{
    // Lays an arrow over any busy cursor the caller has set. Override cursors form a stack, so the
    // restore after exec() must match this call to bring the caller's cursor back.
    QGuiApplication::setOverrideCursor(Qt::ArrowCursor);
    ClearTextQuestion dialog(parent);
    dialog.exec();
    QGuiApplication::restoreOverrideCursor();
    return dialog.answer();
}

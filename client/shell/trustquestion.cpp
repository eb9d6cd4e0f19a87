/*
 * Builds and runs a modal question in stages: the constructor makes the heading and an empty form,
 * addRow fills the form, and finish adds the buttons and puts everything into the dialog's layout,
 * so it has to come after the rows and before ask. The answer starts as Cancel and only the two
 * trust buttons change it; pressing Esc or closing the window therefore counts as a refusal.
 */
#include "client/shell/trustquestion.h"

#include "client/shell/layout.h"

#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QFormLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

TrustQuestion::TrustQuestion(QWidget* parent, const char* objectName, const QString& caption,
                             QString heading)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
{
    setObjectName(QLatin1String(objectName));
    UseProgramFont(this);
    setWindowTitle(caption);
    setModal(true);
    heading.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    lblHeading = new QLabel(heading, this);
    lblHeading->setObjectName(QStringLiteral("lblHeading"));
    lblHeading->setWordWrap(true);
    // Has no parent yet: the dialog takes it over when finish adds it to the top layout.
    m_form = new QFormLayout;
}

QLabel* TrustQuestion::addRow(const QString& caption, const QString& text, const char* name,
                              bool fixedFont)
{
    auto* l = new QLabel(text, this);
    l->setObjectName(QLatin1String(name));
    l->setTextInteractionFlags(Qt::TextSelectableByMouse);
    if (fixedFont)
        l->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    m_form->addRow(caption, l);
    return l;
}

void TrustQuestion::finish(QWidget* widest)
{
    auto* buttons = new QDialogButtonBox(this);
    cmdTrustAlways = buttons->addButton(TrustTexts::TrustAlways, QDialogButtonBox::AcceptRole);
    cmdTrustAlways->setObjectName(QStringLiteral("cmdTrustAlways"));
    cmdTrustThisTime = buttons->addButton(TrustTexts::TrustThisTime, QDialogButtonBox::AcceptRole);
    cmdTrustThisTime->setObjectName(QStringLiteral("cmdTrustThisTime"));
    cmdCancel = buttons->addButton(TrustTexts::Cancel, QDialogButtonBox::RejectRole);
    cmdCancel->setObjectName(QStringLiteral("cmdCancel"));
    // Push buttons in a dialog are auto-default, so a focused one would take over Enter; with that
    // off, Enter stays with Cancel unless another button is made default.
    for (QPushButton* b : {cmdTrustAlways, cmdTrustThisTime})
        b->setAutoDefault(false);
    cmdCancel->setDefault(true);
    cmdCancel->setFocus();
    connect(cmdTrustAlways, &QPushButton::clicked, this, [this] {
        m_answer = TrustAlways;
        accept();
    });
    connect(cmdTrustThisTime, &QPushButton::clicked, this, [this] {
        m_answer = TrustThisTime;
        accept();
    });
    connect(cmdCancel, &QPushButton::clicked, this, &QDialog::reject);

    auto* top = new QVBoxLayout(this);
    top->addWidget(lblHeading);
    top->addLayout(m_form);
    top->addWidget(buttons);
    top->setSizeConstraint(QLayout::SetFixedSize);
    // The dialog is fixed to its layout's size hint, so this minimum decides where the heading
    // wraps: a widest row of 300 pixels gives 450.
    lblHeading->setMinimumWidth(widest->sizeHint().width() * 3 / 2);
}

TrustQuestion::Answer TrustQuestion::ask()
{
    // Override cursors form a stack: the arrow covers a busy pointer set earlier, and the restore
    // after exec() brings that one back. The two calls must stay paired.
    QGuiApplication::setOverrideCursor(Qt::ArrowCursor);
    exec();
    QGuiApplication::restoreOverrideCursor();
    return m_answer;
}

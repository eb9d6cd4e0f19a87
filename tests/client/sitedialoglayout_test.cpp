// The site dialogs' texts never run into each other: each caption ends before what
// follows it on its row and above what stands below it, in the program's font.
#include "client/shell/sitedialog.h"
#include "tests/client/clientfixture.h"
#include "tests/support/qt/qttestmain.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyleOptionComboBox>
#include <QTest>

#include <memory>

namespace {

// Where a control's text or box really is, in the dialog's coordinates.
QRect Drawn(const QWidget* w, const QWidget* dialog)
{
    QRect r(QPoint(0, 0), w->size());
    if (const auto* l = qobject_cast<const QLabel*>(w)) {
        const QFontMetrics fm(l->font());
        r = QRect(QPoint(0, 0), QSize(fm.horizontalAdvance(l->text()), fm.height()));
    } else if (const auto* b = qobject_cast<const QAbstractButton*>(w)) {
        if (!qobject_cast<const QPushButton*>(w))
            r = QRect(QPoint(0, 0), QSize(b->sizeHint().width(), b->height()));
    }
    return QRect(w->mapTo(dialog, r.topLeft()), r.size());
}

} // namespace

using SiteDialogLayout = ClientTest;

TEST_F(SiteDialogLayout, NoTextRunsIntoAnother)
{
    Main& m = start();
    for (const char* family : {"", "DejaVu Sans", "Liberation Serif"}) {
        SCOPED_TRACE(family);
        QFont font = QApplication::font();
        if (*family)
            font.setFamily(QString::fromLatin1(family));
        const QFont before = QApplication::font();
        QApplication::setFont(font);
        std::unique_ptr<SiteDialog> dialogs[] = {std::make_unique<Add>(m),
                                                 std::make_unique<Edit>(m)};
        for (const auto& d : dialogs) {
            d->show();
            std::vector<QWidget*> parts;
            for (QWidget* w : d->findChildren<QWidget*>()) {
                if (!w->isVisibleTo(d.get()) || w->parentWidget() == nullptr)
                    continue;
                if (qobject_cast<QLabel*>(w) || qobject_cast<QAbstractButton*>(w) ||
                    qobject_cast<QLineEdit*>(w) || qobject_cast<QComboBox*>(w))
                    if (w->parentWidget() == d.get() || w->parentWidget() == d->fraLogIn)
                        parts.push_back(w);
            }
            for (size_t i = 0; i < parts.size(); ++i)
                for (size_t j = i + 1; j < parts.size(); ++j) {
                    const QRect a = Drawn(parts[i], d.get()), b = Drawn(parts[j], d.get());
                    EXPECT_FALSE(a.intersects(b))
                        << d->objectName().toStdString() << ": "
                        << parts[i]->objectName().toStdString() << " '"
                        << parts[i]->property("text").toString().toStdString() << "' and "
                        << parts[j]->objectName().toStdString() << " '"
                        << parts[j]->property("text").toString().toStdString() << "'";
                }
            d->close();
        }
        QApplication::setFont(before);
    }
}

// A first start shows "Empty - Click here to add" whole in the site list, in any of the
// desktop's fonts, and the site's labels stay clear of the list.
TEST_F(SiteDialogLayout, TheSiteListShowsItsPlaceholderWhole)
{
    for (const char* family : {"", "DejaVu Sans", "Liberation Serif"}) {
        SCOPED_TRACE(family);
        QFont font = QApplication::font();
        if (*family)
            font.setFamily(QString::fromLatin1(family));
        const QFont before = QApplication::font();
        QApplication::setFont(font);
        {
            Main& m = start();
            m.show();
            ASSERT_TRUE(m.placeholderShown());
            QStyleOptionComboBox option;
            option.initFrom(m.cmb);
            const QRect field = m.cmb->style()->subControlRect(QStyle::CC_ComboBox, &option,
                                                               QStyle::SC_ComboBoxEditField, m.cmb);
            EXPECT_GE(field.width(), m.cmb->fontMetrics().horizontalAdvance(m.cmb->currentText()))
                << m.cmb->currentText().toStdString();
            for (QLabel* l : {m.lblURLPrompt, m.lblUserIDPrompt, m.lblPasswordPrompt})
                EXPECT_GT(l->x(), m.cmb->geometry().right()) << l->objectName().toStdString();
            m.close();
        }
        main.reset();
        QApplication::setFont(before);
    }
}

// Tab goes through the form in the order a user fills it: the rows below the buttons come
// before the buttons.
TEST_F(SiteDialogLayout, TabFillsTheRowsBelowTheButtonsBeforeTheButtons)
{
    Main& m = start();
    std::unique_ptr<SiteDialog> dialogs[] = {std::make_unique<Add>(m), std::make_unique<Edit>(m)};
    for (const auto& d : dialogs) {
        d->show();
        d->txtPassword->setEnabled(true);
        // The widgets Tab stops at, in the order of the focus chain after the password.
        std::vector<QWidget*> seen;
        for (QWidget* w = d->txtPassword->nextInFocusChain();
             seen.size() < 4 && w != d->txtPassword; w = w->nextInFocusChain())
            if ((w->focusPolicy() & Qt::TabFocus) && w->isEnabled() && w->isVisibleTo(d.get()))
                seen.push_back(w);
        EXPECT_EQ(seen, (std::vector<QWidget*>{d->cmbSecurity, d->cmbProtocol, d->cmdCancel,
                                               d->cmdDefault}))
            << d->objectName().toStdString();
    }
}

// The site list box, its three labels and the Site List menu.
#include "client/shell/aol.h"
#include "client/shell/mainwindow.h"
#include "client/shell/sitedialog.h"
#include "client/shell/texts.h"
#include "platform/msgbox.h"

#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>

// The placeholder is a list box entry with no site behind it, recognised by its text at index 0.
// Callers ask here before they count entries or read a row.
bool Main::placeholderShown() const
{
    return cmb->count() > 0 && cmb->itemText(0) == SiteListTexts::Placeholder;
}

void Main::refreshSiteLabels()
{
    refreshSiteLabels(cmb->currentIndex());
}

// A negative row leaves the labels as they are, so code that drops the selection has to clear them
// itself.
void Main::refreshSiteLabels(int row)
{
    if (row < 0)
        return;
    if (placeholderShown() || !sites.validRow(row)) {
        lblURL->clear();
        lblUserID->clear();
        lblPassword->clear();
    } else {
        lblURL->setText(sites.at(URL, row));
        lblUserID->setText(sites.at(UserID, row));
        lblPassword->setText(sites.at(Password, row).isEmpty() ? QString()
                                                               : SiteListTexts::PasswordMask);
    }
    for (QLabel* l : {lblURL, lblUserID, lblPassword})
        l->adjustSize();
}

// With no sites yet, opening the list starts the Add dialog instead, and the list is then kept
// closed.
void Main::cmbDropDown()
{
    if (placeholderShown()) {
        AddNewItem();
        TView1->setFocus();
        cmb->keepClosed();
    }
    tmrCombo->start();
}

// With only the placeholder shown, neither branch runs and both items keep their state;
// EditSelectedItem and RemoveSelectedItem test for it themselves.
void Main::enableSiteListItems()
{
    if (cmb->count() == 0) {
        zEditSelectedItem->setEnabled(false);
        zRemoveSelectedItem->setEnabled(false);
    } else if (!placeholderShown()) {
        zEditSelectedItem->setEnabled(true);
        zRemoveSelectedItem->setEnabled(true);
    }
    zAddNewItem->setEnabled(true);
}

void Main::lblEditListPressed(const QPoint& globalPos)
{
    enableSiteListItems();
    zEditList->popup(globalPos);
}

// Add writes to the row numbered by the entry count: with 49 sites the new one takes row 49, the
// last, and with 50 it is refused. The placeholder counts as an entry but uses no row.
void Main::AddNewItem()
{
    // The table has no row past the 50th.
    if (!placeholderShown() && cmb->count() >= SiteTable::Sites) {
        MsgBox::exclaim(SiteListTexts::ListFull, SiteListTexts::ErrorTitle);
        return;
    }
    {
        Add dialog(*this);
        dialog.exec();
    }
    // This runs after a cancel too, so the button always follows what the list now holds.
    cmdConnect->setEnabled(!placeholderShown() && cmb->count() > 0);
}

void Main::EditSelectedItem()
{
    // Without a selection there is no row to store into.
    if (cmb->currentIndex() < 0 || placeholderShown()) {
        MsgBox::exclaim(SiteListTexts::SelectToEdit, SiteListTexts::ErrorTitle);
        return;
    }
    Edit dialog(*this);
    dialog.exec();
}

void Main::RemoveSelectedItem()
{
    if (cmb->count() == 0) {
        MsgBox::exclaim(SiteListTexts::NothingToRemove, SiteListTexts::ErrorTitle);
        return;
    }
    if (cmb->count() == 1 && placeholderShown()) {
        cmdConnect->setEnabled(false);
        MsgBox::exclaim(SiteListTexts::NothingToRemove, SiteListTexts::ErrorTitle);
        return;
    }
    const int k = cmb->currentIndex();
    if (k < 0) {
        MsgBox::exclaim(SiteListTexts::SelectToRemove, SiteListTexts::ErrorTitle);
        return;
    }
    if (MsgBox::show(SiteListTexts::RemoveQuestion(cmb->itemText(k)), MsgBox::OKCancel,
                     MsgBox::Exclamation, SiteListTexts::RemoveTitle) != MsgBox::AnsOK)
        return;

    // Rows and entries after k move up by one, then the surplus last entry goes. Removing k = 1 of
    // three copies entry 2 into entry 1 and removes entry 2, while the table moves row 2 to row 1.
    const int last = cmb->count() - 1;
    for (int i = k; i < SiteTable::Sites; ++i) {
        if (i + 1 < SiteTable::Sites) {
            sites.moveRow(i + 1, i);
        } else {
            // moveRow clears its source, so this matters when k is 49 and no move has taken place.
            sites.clearRow(i);
        }
        if (i < last)
            cmb->setItemText(i, cmb->itemText(i + 1));
    }
    {
        // Handlers must not see the half-changed list. Index -1 also makes the next
        // setCurrentIndex a real change: Qt emits nothing when the index stays the same.
        const QSignalBlocker block(cmb);
        cmb->removeItem(last);
        lblURL->clear();
        lblUserID->clear();
        lblPassword->clear();
        cmb->setCurrentIndex(-1);
    }
    // The entry that moved into the gap is selected, or the new last one: removing k = 2 of three
    // selects min(2, 1) = 1.
    if (cmb->count() > 0)
        cmb->setCurrentIndex(std::min(k, cmb->count() - 1));
    if (cmb->count() == 0) {
        cmdConnect->setEnabled(false);
        cmb->addItem(SiteListTexts::Placeholder);
        cmb->setCurrentIndex(0);
    }
}

#pragma once
// The dialog `ConfirmReplaceFTP`: before a server file is copied or moved onto an
// existing one, it names the file and shows both sizes and dates; its four buttons
// write the answer "Yes", "Yes To All", "No" or "Cancel".
#include <QDialog>
#include <QString>

#include <functional>

class Main;
class QLabel;
class QPushButton;

class ConfirmReplaceFTP : public QDialog
{
public:
    explicit ConfirmReplaceFTP(Main& main);

    QLabel* lblFName = nullptr;
    QLabel* lblSizeDest = nullptr;
    QLabel* lblDateDest = nullptr;
    QLabel* lblSizeSrc = nullptr;
    QLabel* lblDateSrc = nullptr;
    // cmd(0) "Yes", cmd(1) "Yes to &All", cmd(2) "No", cmd(3) "Cancel".
    QPushButton* cmd[4] = {nullptr, nullptr, nullptr, nullptr};

    // With one item on the clipboard only "Yes" and "No" are offered, in the two
    // right-hand places.
    void oneItem();
    // Shows the dialog modally; the answer of the button pressed, empty when the
    // dialog was closed by its frame.
    QString ask();

    // Tests answer instead of the user: the hook gets the filled dialog and presses
    // a button (or none). Empty: the dialog shows.
    using Hook = std::function<void(ConfirmReplaceFTP& dialog)>;
    static void setHook(Hook hook);

private:
    QString m_answer;
};

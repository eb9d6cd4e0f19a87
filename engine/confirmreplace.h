#pragma once
// "Confirm File Replace": the engine's question before an existing destination file
// is replaced, with both files' size, date and icon and which one is local.
#include "engine/designscale.h"
#include "common/jobstring.h"
#include "inet/wininet.h"

#include <QDialog>
#include <QString>
#include <cstdint>
#include <string>

class QLabel;
class QPushButton;

class ConfirmReplaceUpDn : public QDialog
{
    Q_OBJECT
public:
    // answer receives "Yes", "Yes To All", "No" or "Cancel"; it stays as it is when
    // the dialog is closed in another way.
    ConfirmReplaceUpDn(QWidget* engineWindow, QString& answer);

    // upperIsLocal: a download's existing file is the local one (upper row).
    void fill(const QString& FName, const std::string& sizeDest, const std::string& dateDest,
              const std::string& sizeSrc, const std::string& dateSrc, bool upperIsLocal,
              const QString& localPath, bool singleFile);
    // A line above the buttons: what Yes does besides replacing (an upload that was cut
    // off is resumed).
    void noteResume(const QString& text);
    // Shows the dialog modally, centred on the engine window and above all windows.
    void ask();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void answerWith(int index);
    void recordForSeam() const;

    QWidget* m_engine;
    DesignScale m_scale;
    QString& m_answer;
    QLabel* lblFName;
    QLabel* lblSizeDest;
    QLabel* lblDateDest;
    QLabel* lblSizeSrc;
    QLabel* lblDateSrc;
    QLabel* lblLocal;
    QLabel* lblRemote;
    QLabel* imgLocalFile;
    QLabel* picServerFile;
    QLabel* picIcon;
    QLabel* lblResume = nullptr;
    QPushButton* cmd[4];
};

// "Sept 5, 1999  5:07 pm" of a file time taken as the listing gives it.
// The job's question offers "Yes" and "No" alone: a job of one file that is not one
// folder's of a folder transfer (JobFolderTransferVariable).
bool OneFileJob(const TransferJob& job);
std::string ServerDateText(uint64_t fileTime);

// Looks up path on the server with a fresh listing of its folder; when found fills
// the size text and the server date text. A non-zero lowerCase looks for the name
// in lower case.
bool ServerFileLookup(HINTERNET connection, const std::string& path, int lowerCase,
                      std::string& sizeText, std::string& dateText);
// The same lookup with the raw figures: the size and the file time (100-ns units since
// 1601) as the listing gives them.
bool ServerFileFind(HINTERNET connection, const std::string& path, int lowerCase, uint64_t& size,
                    uint64_t& fileTime);

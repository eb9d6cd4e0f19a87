#pragma once
// The window `FTPCopy` ("Copying Server Files"): which server file is being copied,
// from where to where, its size, and a progress bar that rises by one for each half
// of a copy. It has no Cancel button.
#include <QWidget>

class Main;
class QLabel;
class QProgressBar;

class FTPCopy : public QWidget
{
public:
    explicit FTPCopy(Main& main);

    QLabel* lblSrcPath = nullptr;
    QLabel* lblDestPath = nullptr;
    QLabel* lblFName = nullptr;
    QLabel* lblTaggedBytes = nullptr;
    QProgressBar* progress = nullptr;
};

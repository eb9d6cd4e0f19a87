#pragma once
// The small red window `CancelTransfer` with its one button `cmdCancel`, shown over
// the main window's Disconnect button while the engine runs: the only live window of
// the client during a transfer.
#include <QWidget>

#include <functional>

class Main;
class QPushButton;

class CancelTransfer : public QWidget
{
public:
    // onCancel runs when cmdCancel is clicked.
    CancelTransfer(Main& main, std::function<void()> onCancel);

    QPushButton* cmdCancel = nullptr;

    // The place over the Disconnect button, in twips: left, top, width (the height is
    // the window's design height).
    struct Place
    {
        float left = 0;
        float top = 0;
        float width = 0;
    };
    static Place PlaceOver(Main& main);

private:
    Main& m_main;
};

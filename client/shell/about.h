#pragma once
// The About window: a borderless splash at start (closes itself after 3000 ms or on
// a click) and, from Help > About, a modal window that closes on a click only.
#include <QDialog>

class Main;
class QLabel;
class QTimer;

class About : public QDialog {
    Q_OBJECT
public:
    explicit About(Main& main);

    QLabel* lblVersion = nullptr;
    QLabel* lblClick = nullptr;
    QLabel* picAbout = nullptr;
    QTimer* tmrClose = nullptr;
    bool splash() const { return m_splash; }

protected:
    void mousePressEvent(QMouseEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void reject() override;

private:
    Main& m_main;
    bool m_splash = true;
};

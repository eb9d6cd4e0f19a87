/*
 * Plays the program's sound file through one reused effect, or beeps, and remembers which of the
 * two happened last.
 */
#include "platform/sound.h"

#include "common/settings.h"

#include <QApplication>
#include <QAudioDevice>
#include <QFileInfo>
#include <QMediaDevices>
#include <QSoundEffect>
#include <QUrl>

namespace {
bool g_playedFile = false;
}

void PlayProgramSound()
{
    g_playedFile = false;
    const QString wav = QString::fromStdString(ProgramFile("SkerrowFTP.Wav"));
    // Without an output device the effect "plays" in silence: beep instead.
    if (!QFileInfo(wav).isFile() || QMediaDevices::audioOutputs().isEmpty()) {
        QApplication::beep();
        return;
    }
    // Playback continues after the return, so the effect must outlive this call; the application
    // object owns it.
    static QSoundEffect* effect = nullptr;
    if (!effect) {
        effect = new QSoundEffect(qApp);
    }
    // An unchanged source is not set again.
    if (effect->source() != QUrl::fromLocalFile(wav))
        effect->setSource(QUrl::fromLocalFile(wav));
    effect->play();
    g_playedFile = true;
}

bool LastSoundPlayedFile() { return g_playedFile; }

#include "client/shell/startup.h"

#include "client/shell/mainwindow.h"
#include "client/shell/texts.h"
#include "common/fileinfo.h"
#include "common/paths.h"
#include "common/settings.h"
#include "common/truststore.h"
#include "inet/loader.h"
#include "platform/msgbox.h"
#include "platform/singleinstance.h"
#include "platform/sound.h"
#include "platform/system.h"

#include <QPushButton>


#include <cstdio>

Started StartClient()
{
    Started s;
    // 1. One client per program folder.
    s.instance = std::make_unique<SingleInstance>(QString::fromStdString(ProgramFolder()));
    if (!s.instance->acquire()) {
        PlayProgramSound();
        MsgBox::exclaim(MainTexts::AlreadyRunning, MainTexts::Title);
        s.instance.reset();
        return s;
    }
    // Certificates trusted "this time" by a run that ended without clearing them.
    ForgetSessionTrust();

    // 2. The caption with the version (set as the window is made).
    auto main = std::make_unique<Main>();

    // 3. A setup program left over from an old installation. Only the old file name:
    // the setup program of this installation is part of it and stays.
    std::remove(JoinPath_Local(ProgramFolder(), "SkwSetup.Exe").c_str());

    // 4. The Internet library.
    const std::string folder = platform::systemFolder();
    const std::string library = JoinPath_Local(folder, InternetLibraryName);
    std::string sizeText, dateText, why;
    if (!GetFileInfo(library, sizeText, dateText) || !LoadInternetLibrary(library, why)) {
        MsgBox::exclaim(MainTexts::NoLibraryBefore + QString::fromStdString(folder) +
                            MainTexts::NoLibraryAfter,
                        MainTexts::NoLibraryTitle);
        return s;
    }

    // 5-8. The site table (made with the window), the settings file, then the
    // connection buttons follow what LoadSettings finds.
    RecoverSettingsFile();
    main->cmdConnect->setEnabled(false);
    main->cmdDisconnect->setEnabled(false);
    main->LoadSettings();

    // 9-14.
    main->startUp();
    s.main = std::move(main);
    return s;
}

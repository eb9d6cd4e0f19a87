#pragma once
// The Qt test main (qttestmain.cpp) runs every test offscreen in temporary user
// folders. Tests that show message boxes answer them through MsgBox::setHook.
#include <QString>

// The temporary folder the test main made for this run.
QString TestRunFolder();

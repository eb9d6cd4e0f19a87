#pragma once
// The client's start: single instance, the Internet library, the settings file, the
// About splash and the main window. Null when the program must end at once.
#include <memory>

class Main;
class SingleInstance;

struct Started {
    std::unique_ptr<SingleInstance> instance;
    std::unique_ptr<Main> main;
};

Started StartClient();

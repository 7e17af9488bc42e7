#pragma once
// Opens every dialog of the site editor, the settings, the import wizard and the small windows,
// each as the program opens it (modal dialogs through their own entry points, with the pictures
// taken while the dialog runs and the dialog cancelled afterwards), and hands each page to the
// shooter. Nothing the dialogs would store is kept: every run ends by Cancel or Close.

class Configuration;
class MainWindowLocks;
class Shooter;
class ShotFixture;

struct ShotContext {
    Configuration& config;
    MainWindowLocks& locks;
    const ShotFixture& fixture;
    Shooter& shooter;
};

// Runs every window of the picture list once, in list order.
void shootEveryForm(ShotContext& context);

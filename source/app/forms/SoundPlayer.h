#pragma once
// Plays one sound file for the Setup dialog's Test button, behind an interface: QSoundEffect in
// the program, a fake in tests. User-interface thread.

#include <QString>

class SoundPlayer {
public:
    virtual ~SoundPlayer() = default;
    // Starts playing `file` once; false when it cannot be loaded or played. Returns within a
    // bounded time (it never waits for the sound to end).
    virtual bool play(const QString& file) = 0;
};

// The program's player (QSoundEffect; waits at most two seconds for the file to load or fail).
// Lives for the whole process.
SoundPlayer& qtSoundPlayer();

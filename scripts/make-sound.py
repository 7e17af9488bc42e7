#!/usr/bin/python3
"""Writes the sound played when a check round found changes: resources/sounds/changes.wav
(standard library only). Two short soft tones, 16-bit mono at 22,050 Hz. Run again after a
change; the WAV file is committed.
"""
import math
import os
import struct
import wave

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "resources", "sounds", "changes.wav")
RATE = 22050


def tone(freq, seconds, volume=0.35):
    n = int(RATE * seconds)
    out = []
    for i in range(n):
        # Smooth start and a falling end, so the tone does not click.
        attack = min(1.0, i / (RATE * 0.01))
        decay = math.exp(-4.0 * i / n)
        out.append(volume * attack * decay * math.sin(2 * math.pi * freq * i / RATE))
    return out


def main():
    samples = tone(880.0, 0.16) + [0.0] * int(RATE * 0.03) + tone(1318.5, 0.26)
    os.makedirs(os.path.dirname(OUT), exist_ok=True)
    with wave.open(OUT, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(b"".join(struct.pack("<h", int(s * 32767)) for s in samples))


if __name__ == "__main__":
    main()

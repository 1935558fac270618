#!/usr/bin/env python3
"""Writes the interface sounds: short synthesised tones, 16-bit mono PCM WAV at 44.1 kHz.

The files keep the names the program knows the sounds by (".aifc"); their content is plain WAV,
which is what Qt Multimedia's sound effects play. Run from this folder to write them again.
"""
import math
import struct
import wave

RATE = 44100


def tone(parts, volume=0.5):
    """parts: (start Hz, end Hz, seconds, attack s, decay shape) glides, played one after another."""
    samples = []
    for start, end, seconds, attack, decay in parts:
        count = int(RATE * seconds)
        phase = 0.0
        for i in range(count):
            t = i / RATE
            frequency = start + (end - start) * (i / max(1, count - 1))
            phase += 2 * math.pi * frequency / RATE
            envelope = min(1.0, t / attack) if attack > 0 else 1.0
            envelope *= math.exp(-decay * t)
            value = math.sin(phase) + 0.25 * math.sin(2 * phase)
            samples.append(volume * envelope * value / 1.25)
    return samples


def noise_burst(seconds, decay, volume=0.35, seed=7):
    state = seed
    samples = []
    previous = 0.0
    for i in range(int(RATE * seconds)):
        state = (1103515245 * state + 12345) & 0x7FFFFFFF
        white = state / 0x3FFFFFFF - 1.0
        previous = 0.7 * previous + 0.3 * white  # a little darker than white noise
        samples.append(volume * math.exp(-decay * i / RATE) * previous)
    return samples


def write(name, samples):
    with wave.open(name, "wb") as out:
        out.setnchannels(1)
        out.setsampwidth(2)
        out.setframerate(RATE)
        out.writeframes(b"".join(struct.pack("<h", int(max(-1, min(1, s)) * 32767)) for s in samples))


write("export-button-press.aifc", tone([(660, 880, 0.09, 0.004, 30)]))
write("filter-select.aifc", tone([(1200, 1200, 0.06, 0.002, 60)], volume=0.35))
write("setting-close.aifc", tone([(720, 480, 0.11, 0.004, 25)], volume=0.4))
write("settings-open.aifc", tone([(480, 720, 0.11, 0.004, 25)], volume=0.4))
write("trash-AAC.aifc", noise_burst(0.35, 9))
write("export-completed.aifc", tone([(784, 784, 0.12, 0.005, 12), (1047, 1047, 0.3, 0.005, 8)], volume=0.45))
write("retract.aifc", tone([(900, 600, 0.07, 0.003, 40)], volume=0.3))

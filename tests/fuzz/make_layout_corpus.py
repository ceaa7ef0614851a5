#!/usr/bin/env python3
"""Writes the seed inputs of the sweep-layout fuzzer into tests/fuzz/layout-corpus/:
short sweeps and their inverses as 16-bit files hold them (see SweepLayoutFuzzer.cpp
for the byte layout). Needs numpy."""
import os
import struct

import numpy as np

RATES = [8000.0, 44100.0, 48000.0, 96000.0]


def seed(law, rate_index, f1, f2, seconds, pre, post, envelope=True):
    rate = RATES[rate_index]
    n = int(seconds * rate)
    t = np.arange(n) / rate
    if law == "exp":
        L = seconds / np.log(f2 / f1)
        active = np.sin(2 * np.pi * f1 * L * (np.exp(t / L) - 1.0))
    else:
        active = np.sin(2 * np.pi * (f1 * t + (f2 - f1) / (2 * seconds) * t * t))
    active *= 0.5
    inverse = active[::-1].copy()
    if law == "exp" and envelope:
        inverse *= np.exp(-np.arange(n) / (n / np.log(f2 / f1)))
    sweep = np.concatenate([np.zeros(int(pre * rate)), active, np.zeros(int(post * rate))])
    q = lambda x: np.clip(np.round(x * 32768), -32768, 32767).astype("<i2").tobytes()
    return bytes([rate_index]) + struct.pack("<I", len(sweep)) + q(sweep) + q(inverse)


SEEDS = {
    "exp-8k": seed("exp", 0, 50.0, 3000.0, 0.25, 0.02, 0.05),
    "exp-no-silence": seed("exp", 0, 100.0, 3500.0, 0.3, 0.0, 0.0),
    "lin-8k": seed("lin", 0, 50.0, 3900.0, 0.25, 0.01, 0.02),
    "lin-plain-inverse": seed("lin", 0, 20.0, 3000.0, 0.2, 0.0, 0.05, envelope=False),
    "exp-48k-short": seed("exp", 2, 200.0, 20000.0, 0.05, 0.005, 0.01),
    "exp-96k-short": seed("exp", 3, 1000.0, 40000.0, 0.03, 0.0, 0.005),
}

if __name__ == "__main__":
    folder = os.path.join(os.path.dirname(os.path.abspath(__file__)), "layout-corpus")
    os.makedirs(folder, exist_ok=True)
    for name, data in SEEDS.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)
    print(f"{len(SEEDS)} seeds in {folder}")

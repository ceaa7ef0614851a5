#!/usr/bin/env python3
"""Reads and measures what the audio rig recorded.

The rig's default ALSA output writes raw interleaved float32 little-endian
frames, 2 channels at the JACK server's rate (scripts/rig/audio.sh). Plain
python3 only: array and struct, no numpy.

As a command: analyse_recording.py FILE [--rate HZ] [--channels N]
prints a JSON summary of the recording.
"""

import argparse
import array
import json
import math
import os
import sys

RIG_RATE = 48000
RIG_CHANNELS = 2


def read_raw_float32(path, channels=RIG_CHANNELS):
    """Returns one array('f') per channel. A partial trailing frame is dropped."""
    with open(path, "rb") as f:
        data = f.read()
    frame_bytes = 4 * channels
    data = data[: len(data) - len(data) % frame_bytes]
    samples = array.array("f")
    samples.frombytes(data)
    if sys.byteorder != "little":
        samples.byteswap()
    return [samples[c::channels] for c in range(channels)]


def non_zero_span(samples):
    """(first, last) index of the samples that are not exactly 0, or None."""
    first = next((i for i, x in enumerate(samples) if x != 0.0), None)
    if first is None:
        return None
    last = next(i for i in range(len(samples) - 1, -1, -1) if samples[i] != 0.0)
    return first, last


def peak(samples, start=0, end=None):
    end = len(samples) if end is None else end
    return max((abs(x) for x in samples[start:end]), default=0.0)


def rms(samples, start=0, end=None):
    end = len(samples) if end is None else end
    n = end - start
    if n <= 0:
        return 0.0
    return math.sqrt(math.fsum(x * x for x in samples[start:end]) / n)


def crossing_times(samples, start, end, threshold=0.0):
    """Times (in samples, linearly interpolated) at which the signal changes
    sign between start and end. Samples no larger than threshold are stepped
    over, so that low-level ringing does not count as cycles."""
    times = []
    prev_i = None
    for i in range(start, end):
        x = samples[i]
        if abs(x) <= threshold:
            continue
        if prev_i is not None and (samples[prev_i] < 0.0) != (x < 0.0):
            a, b = samples[prev_i], x
            times.append(prev_i + (i - prev_i) * (a / (a - b)))
        prev_i = i
    return times


def zero_crossing_frequency(samples, start, end, rate, threshold=0.0):
    """Mean frequency in Hz over [start, end) from the first to the last sign
    change: half a cycle per crossing. None when there are fewer than 3."""
    times = crossing_times(samples, start, end, threshold)
    if len(times) < 3:
        return None
    return (len(times) - 1) / 2.0 / ((times[-1] - times[0]) / rate)


def best_lag(reference, recorded, max_lag, step=1):
    """The lag (recorded index of reference[0]) in [0, max_lag] that maximises
    the correlation of the two signals over the reference's length."""
    best, best_value = 0, -math.inf
    n = len(reference)
    for lag in range(0, max_lag + 1, step):
        m = min(n, len(recorded) - lag)
        if m <= 0:
            break
        value = math.fsum(reference[i] * recorded[lag + i] for i in range(0, m, 7))
        if value > best_value:
            best, best_value = lag, value
    return best


def summary(path, rate=RIG_RATE, channels=RIG_CHANNELS):
    chans = read_raw_float32(path, channels)
    frames = len(chans[0]) if chans else 0
    result = {"frames": frames, "rate": rate, "seconds": frames / rate, "channels": []}
    for c in chans:
        span = non_zero_span(c)
        entry = {"non_zero": sum(1 for x in c if x != 0.0), "peak": peak(c)}
        if span:
            first, last = span
            entry.update(
                first_non_zero=first,
                last_non_zero=last,
                active_seconds=(last - first + 1) / rate,
                rms=rms(c, first, last + 1),
                frequency=zero_crossing_frequency(c, first, last + 1, rate, 1e-3 * peak(c)),
            )
        result["channels"].append(entry)
    return result


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("file")
    parser.add_argument("--rate", type=int, default=RIG_RATE)
    parser.add_argument("--channels", type=int, default=RIG_CHANNELS)
    args = parser.parse_args(argv)
    json.dump(summary(args.file, args.rate, args.channels), sys.stdout, indent=2)
    print()
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))


def rig_xruns():
    """How many times the rig's JACK server has reported a late graph: its
    log names every client that missed a cycle, and the driver's error ends
    each such cycle."""
    log = os.path.join(os.environ.get("TARNWELL_AUDIO_RIG", ""), "audio-jackd.log")
    if not os.path.exists(log):
        return 0
    with open(log, errors="replace") as f:
        return sum(1 for line in f if "Process error" in line or "XRun" in line)

"""Audio compared sample for sample: what a host rendered against what
`knar render` (or another host) made of the same signal."""

import struct
from pathlib import Path

import numpy as np
import soundfile


def read(path):
    """(samples as frames x channels of float32, rate): float files as stored."""
    data, rate = soundfile.read(str(path), dtype="float32", always_2d=True)
    return data, rate


def write_float_wav(path, samples, rate):
    """A plain 32-bit float WAV (format 3, no extensible header, no other
    chunk), which every host reads (ecasound reads no WAVE_FORMAT_EXTENSIBLE)."""
    samples = np.asarray(samples, dtype="<f4")
    channels = samples.shape[1]
    data = samples.tobytes()
    header = struct.pack("<4sI4s4sIHHIIHH4sI", b"RIFF", 36 + len(data), b"WAVE", b"fmt ", 16, 3, channels, rate,
                         rate * 4 * channels, 4 * channels, 32, b"data", len(data))
    Path(path).write_bytes(header + data)
    return Path(path)


class Difference:
    """How two renders differ: the largest difference, where it is, and how
    many samples differ by more than the tolerance."""

    def __init__(self, actual, expected, rate, tolerance, offset=0):
        difference = np.abs(actual.astype(np.float64) - expected.astype(np.float64))
        self.rate = rate
        self.tolerance = tolerance
        self.total = difference.size
        self.over = int(np.count_nonzero(difference > tolerance))
        frame, channel = np.unravel_index(int(np.argmax(difference)), difference.shape)
        self.largest = float(difference[frame, channel])
        self.frame = int(frame) + offset
        self.channel = int(channel) + 1

    def __bool__(self):
        return self.over > 0

    def __str__(self):
        return (f"largest difference {self.largest:.3g} at {self.frame / self.rate:.4f} s (frame {self.frame}, "
                f"channel {self.channel}); {self.over} of {self.total} samples differ by more than {self.tolerance:g}")


def assert_same(actual_path, expected_path, what, tolerance=0.0, seconds=None):
    """ACTUAL holds the samples of EXPECTED (`what` names it in the message),
    within `tolerance` (0: bit for bit), and is not silent; with `seconds`
    (from, to), over that stretch only."""
    actual_path, expected_path = Path(actual_path), Path(expected_path)
    assert actual_path.is_file() and actual_path.stat().st_size > 0, f"no audio written: {actual_path}"
    actual, rate = read(actual_path)
    expected, expected_rate = read(expected_path)
    assert rate == expected_rate, f"{actual_path.name} is at {rate} Hz, {what} at {expected_rate} Hz"
    assert actual.shape[1] == expected.shape[1], \
        f"{actual_path.name} has {actual.shape[1]} channels, {what} {expected.shape[1]}"

    offset = 0
    if seconds:
        offset, end = (round(s * rate) for s in seconds)
        assert len(actual) >= end and len(expected) >= end, \
            f"{actual_path.name} ({len(actual) / rate:.2f} s) or {what} ({len(expected) / rate:.2f} s) " \
            f"ends before {seconds[1]} s"
        actual, expected = actual[offset:end], expected[offset:end]
    else:
        assert len(actual) == len(expected), \
            f"{actual_path.name} is {len(actual)} frames long, {what} {len(expected)}"

    assert np.any(actual != 0), f"{actual_path} is silent"
    difference = Difference(actual, expected, rate, tolerance, offset)
    assert not difference, f"{actual_path} is not {what} ({expected_path}): {difference}"


def differ(a_path, b_path):
    """The two files' samples are not the same (or their lengths differ)."""
    a, _ = read(a_path)
    b, _ = read(b_path)
    return a.shape != b.shape or bool(np.any(a != b))


def peak(path):
    return float(np.max(np.abs(read(path)[0])))


def padded(source, output, seconds):
    """SOURCE with `seconds` of silence before and after it, as a 32-bit
    float WAV: for a host that ramps the ends of what it plays in and out
    against clicks, so that its ramps meet silence."""
    samples, rate = read(source)
    silence = np.zeros((round(seconds * rate), samples.shape[1]), dtype=np.float32)
    return write_float_wav(output, np.concatenate([silence, samples, silence]), rate)


def offset_in(recorded, expected):
    """Where EXPECTED starts in RECORDED, in frames: the lag, among those
    that leave EXPECTED wholly inside RECORDED, at which the two (their
    channels summed) correlate most (cross-correlation through FFTs)."""
    a = recorded.astype(np.float64).sum(axis=1)
    b = expected.astype(np.float64).sum(axis=1)
    size = 1 << int(len(a) + len(b)).bit_length()
    correlation = np.fft.irfft(np.fft.rfft(a, size) * np.conj(np.fft.rfft(b, size)), size)
    return int(np.argmax(correlation[:len(a) - len(b) + 1]))


def aligned(recorded_path, expected_path, output_path):
    """The stretch of a recording that started at an unknown moment before
    the host played (RECORDED) that lines up with EXPECTED, written to OUTPUT
    for assert_same; returns its offset in RECORDED, in frames."""
    recorded, rate = read(recorded_path)
    expected, _ = read(expected_path)
    assert len(recorded) > len(expected), \
        f"{recorded_path} ({len(recorded)} frames) is not longer than {expected_path} ({len(expected)} frames)"
    assert np.any(recorded != 0), f"{recorded_path} is silent"
    offset = offset_in(recorded, expected)
    write_float_wav(output_path, recorded[offset:offset + len(expected)], rate)
    return offset

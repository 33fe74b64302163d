#!/usr/bin/env python3
"""Prints the byte frequency table of src/content/byte_search.cpp: how often each byte value occurs, in parts per
million, over about 300 MB of the files of an installed system taken at random (at most 4 MB of each)."""
import collections
import os
import random

random.seed(7)
paths = []
for top in ['/usr/lib', '/usr/share', '/usr/bin', '/usr/include']:
    for root, _, files in os.walk(top):
        for name in files:
            path = os.path.join(root, name)
            if not os.path.islink(path) and os.path.isfile(path):
                paths.append(path)
random.shuffle(paths)
counts = [0] * 256
total = 0
for path in paths:
    if total > 300e6:
        break
    try:
        with open(path, 'rb') as f:
            data = f.read(4 << 20)
    except OSError:
        continue
    for byte, count in collections.Counter(data).items():
        counts[byte] += count
    total += len(data)
ppm = [max(1, round(c * 1e6 / total)) for c in counts]
for i in range(0, 256, 16):
    print('    ' + ', '.join(str(v) for v in ppm[i:i + 16]) + ',')

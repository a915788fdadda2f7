#!/usr/bin/python3
"""The PNG reading's time against libdeflate-gunzip of the same deflate data,
pinned to the same cores and alternating round by round.

For each PNG, the image data's zlib stream is taken out of its IDAT chunks
and its deflate data, unchanged, framed as a gzip file (with the CRC-32 and
length of the filtered rows it inflates to): libdeflate-gunzip then inflates
exactly the bits the PNG reading inflates, and checks a CRC-32 of the same
36 MB where the reading checks the Adler-32. Our side is the decode time
that `nubrel apply -v` prints (from the command's start to the decoded
picture: the file read, every chunk's CRC, the inflate, the stream's end,
the unfiltering); gunzip's is its whole run timed from outside, process
start included, its output going to /dev/null. The order of the two sides
alternates round by round; min/median/max of each and the ratio of the
medians, with the load average before and after.

    python3 bench/png_decode_compare.py [--build build] [--cores 2]
        [--threads 1] [--rounds 15] [PNG ...]

Without PNG files it makes the 4000 x 3000 photo-like picture of
bench/host_compare.sh with ImageMagick (written by zlib) and the same
picture written by nubrel (our encoder: bands of rows, one IDAT each).
"""

import argparse
import os
import re
import statistics
import struct
import subprocess
import sys
import tempfile
import time
import zlib


def image_stream(path):
    """The zlib stream of the PNG's IDAT chunks, joined."""
    data = open(path, 'rb').read()
    at, stream = 8, bytearray()
    while at + 8 <= len(data):
        length, kind = struct.unpack('>I4s', data[at:at + 8])
        if kind == b'IDAT':
            stream += data[at + 8:at + 8 + length]
        at += 12 + length
        if kind == b'IEND':
            break
    return bytes(stream)


def gzip_of_same_deflate(png, out):
    stream = image_stream(png)
    rows = zlib.decompress(stream)
    if stream[1] & 0x20:
        sys.exit(f'{png}: a preset dictionary')
    header = b'\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03'
    trailer = struct.pack('<II', zlib.crc32(rows), len(rows) & 0xFFFFFFFF)
    with open(out, 'wb') as f:
        f.write(header + stream[2:-4] + trailer)
    return len(stream), len(rows)


def load():
    return ' '.join(open('/proc/loadavg').read().split()[:3])


def nubrel_decode(pin, nubrel, png, threads, out):
    run = subprocess.run(pin + [nubrel, 'apply', '-v', '--threads', str(threads), png, out],
                         capture_output=True, text=True, check=True)
    seconds = re.search(r'decode ([0-9.]+) s', run.stderr)
    if not seconds:
        sys.exit('no decode time in: ' + run.stderr)
    return float(seconds.group(1))


def gunzip(pin, gz):
    with open(os.devnull, 'wb') as null:
        start = time.perf_counter()
        subprocess.run(pin + ['libdeflate-gunzip', '-c', gz], stdout=null, check=True)
        return time.perf_counter() - start


def summary(times):
    return f'min {min(times):.3f} median {statistics.median(times):.3f} max {max(times):.3f} s'


def compare(args, pin, nubrel, png, work):
    gz = os.path.join(work, os.path.basename(png) + '.gz')
    compressed, rows = gzip_of_same_deflate(png, gz)
    print(f'== {png}: image data {compressed} bytes of zlib stream, {rows} bytes of filtered rows; '
          f'cores {args.cores}, --threads {args.threads}')
    out = os.path.join(work, 'out.png')
    nubrel_decode(pin, nubrel, png, args.threads, out)  # warm the page cache
    gunzip(pin, gz)
    ours, theirs = [], []
    before = load()
    for round_ in range(args.rounds):
        if round_ % 2 == 0:
            ours.append(nubrel_decode(pin, nubrel, png, args.threads, out))
            theirs.append(gunzip(pin, gz))
        else:
            theirs.append(gunzip(pin, gz))
            ours.append(nubrel_decode(pin, nubrel, png, args.threads, out))
    after = load()
    print(f'  nubrel decode      {summary(ours)}')
    print(f'  libdeflate-gunzip  {summary(theirs)}')
    print(f'  ratio of medians {statistics.median(ours) / statistics.median(theirs):.2f}, '
          f'of minima {min(ours) / min(theirs):.2f}; load average {before} before, {after} after')


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument('--build', default='build')
    parser.add_argument('--cores', default='2')
    parser.add_argument('--threads', type=int, default=1)
    parser.add_argument('--rounds', type=int, default=15)
    parser.add_argument('png', nargs='*')
    args = parser.parse_args()
    nubrel = os.path.abspath(os.path.join(args.build, 'bin', 'nubrel'))
    pin = ['taskset', '-c', args.cores]
    with tempfile.TemporaryDirectory() as work:
        os.environ['LIBPREFS_DB'] = os.path.join(work, 'prefs.sqlite')
        pngs = [os.path.abspath(p) for p in args.png]
        if not pngs:
            photo, ours = os.path.join(work, 'photo.png'), os.path.join(work, 'nubrel.png')
            subprocess.run(['convert', '-size', '4000x3000', '-seed', '11', 'plasma:fractal', '-blur', '0x1',
                            '-attenuate', '0.3', '+noise', 'Gaussian', '-depth', '8', photo], check=True)
            subprocess.run([nubrel, 'apply', '-q', '--seed', '1', photo, ours], check=True)
            pngs = [photo, ours]
        for png in pngs:
            compare(args, pin, nubrel, png, work)


if __name__ == '__main__':
    main()

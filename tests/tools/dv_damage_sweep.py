#!/usr/bin/env python3
"""Damage sweep of the DV analysis: many damaged copies of many tapes, raw and wrapped.

    tests/tools/dv_damage_sweep.py [--build DIR] [--work DIR] [--jobs N] [--seeds N]
                                   [--families random,idflip,drop,truncate,packets,dropout,ff,zero,lose,repeat,slip]
                                   [--sources ...]
                                   [--frames N] [--idflip-every N] [--failures FILE] [--quillon PROGRAM]

Tapes: our DIF writer's PAL and NTSC DV25, DV50 and DVCPRO HD (build/tests/write_dv_tape) and
the real captures of tests/data/captures, each repeated to about 120 frames. Families:
  random    ../shared/tools/dvdamage.py IN OUT MODE PCT SEED for MODE onebyte and payload,
            PCT 10, 1 and 0.05 and the seeds, then the damaged raw stream wrapped in MOV, AVI,
            Matroska and MXF by ffmpeg -c copy (a muxer that refuses is skipped);
  idflip    one ID byte (XOR 0xFF) of every block of the first, a middle and the last frame of
            a short tape, raw, and every --idflip-every th of them wrapped too;
  drop      a 480-byte packet (6 blocks) lost at several places, raw;
  truncate  the last frame cut at several lengths, raw and wrapped;
  packets   ../shared/tools/dvdamage.py IN OUT packets PCT SEED (an 8-byte bus packet header
            before every 480 bytes of PCT % of the frames, as a capture that kept them writes),
            PCT 100, 10 and 1 and the seeds, raw and wrapped: the headers are passed over, so
            every frame must give the clean tape's row.
  dropout, ff, zero, lose, repeat, slip
            stretches of ../shared/tools/dvdamage.py (random bytes, 0xFF, zeros over N blocks; N
            blocks lost or written twice; N bytes slipped in or out) of several lengths: in 20 % of
            the frames anywhere, for each seed, and at the first, the second and a middle block of
            every frame of a short tape; raw and wrapped. Every frame dvdamage lists must be in
            error (column 4), and a frame it does not list must keep the clean tape's row.
Each run of build/quillon (text, every frame listed) is checked against the clean tape's run:
  count     as many frames as the clean tape (a last frame cut inside its first block aside);
  number    every frame keeps its number and absolute time;
  timecode  every frame keeps its time code, except a frame whose subcode payload was hit;
  untouched a frame with no damaged byte gives the clean tape's row (its continuity marks aside:
            the frame before it may have been damaged), so it is in error only if it was clean;
  container the wrapped file gives the raw damaged stream's rows (compared only when ffmpeg
            wrote as many packets as there are frames: ffmpeg drops frames it cannot read).
Also counted, not failures: damaged frames not reported in error, and damaged raw streams of
which ffprobe reads another number of frames than of the clean one.
Prints the totals per family, system and form (cases run / failing); failing cases go to
--failures (default: WORK/failures.txt), one line each with the first differences.
"""
import argparse
import bisect
import collections
import concurrent.futures
import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
# (../shared of the repository, or of the folder that holds it when it is a worktree of one)
DVDAMAGE = next((p for p in (os.path.normpath(os.path.join(ROOT, *up, 'shared', 'tools', 'dvdamage.py'))
                             for up in (('..',), ('..', '..'))) if os.path.exists(p)),
                os.path.normpath(os.path.join(ROOT, '..', 'shared', 'tools', 'dvdamage.py')))
CAPTURES = os.path.join(ROOT, 'tests', 'data', 'captures')
FORMS = [('mov', 'mov'), ('avi', 'avi'), ('mkv', 'matroska'), ('mxf', 'mxf')]
BLOCK = 80

# Row fields: frame, absolute time, time code, N, date/time, N, arbitrary bits, N, S, E, the
# ten error flags and the ten error texts. The three N (continuity) marks depend on the frame
# before.
CONTINUITY = (3, 5, 7)


def run(cmd, **kw):
    return subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, **kw)


def rows_of(quillon, path):
    out = run([quillon, '--Verbosity=10', path]).stdout.decode('utf-8', 'replace')
    rows = []
    for line in out.split('\n'):
        f = line.split('\t')
        if len(f) >= 3 and f[0].strip().isdigit():
            # (a row without marks or errors ends early)
            rows.append(f + [''] * (30 - len(f)))
    return rows


def in_error(row):
    return any(x.strip() for x in row[10:20])


def ffprobe_sizes(path):
    """The sizes of the video packets of a container, or None without ffprobe."""
    if not shutil.which('ffprobe'):
        return None
    out = run(['ffprobe', '-v', 'quiet', '-select_streams', 'v:0', '-show_entries', 'packet=size', '-of',
               'csv=p=0', path]).stdout.decode().split()
    return [int(x) for x in out if x.isdigit()]


def ffprobe_packets(path, fmt=None):
    if not shutil.which('ffprobe'):
        return None
    cmd = ['ffprobe', '-v', 'quiet']
    if fmt:
        cmd += ['-f', fmt]
    cmd += ['-select_streams', 'v:0', '-count_packets', '-show_entries', 'stream=nb_read_packets',
            '-of', 'csv=p=0', path]
    out = run(cmd).stdout.decode().strip().split('\n')[0]
    return int(out) if out.isdigit() else None


def wrap(raw, out, form):
    r = subprocess.run(['ffmpeg', '-nostdin', '-v', 'quiet', '-y', '-f', 'dv', '-i', raw, '-c', 'copy', '-an',
                        '-f', form, out], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return r.returncode == 0 and os.path.exists(out) and os.path.getsize(out) > 0


class Source:
    """A clean tape: its bytes' frame starts and the clean run's rows."""

    def __init__(self, name, system, path, quillon):
        self.name, self.system, self.path = name, system, path
        data = open(path, 'rb').read()
        self.size = len(data)
        # Frame starts: the header block of Dseq 0, FSC clear, FSP set.
        self.starts = [o for o in range(0, len(data) - BLOCK + 1, BLOCK)
                       if data[o] & 0xE0 == 0 and data[o + 1] & 0xFC == 0x04 and data[o + 2] == 0]
        # Subcode blocks, by offset (their payload holds the time code packs).
        self.subcode = bytearray(len(data) // BLOCK)
        for o in range(0, len(data) - BLOCK + 1, BLOCK):
            if data[o] >> 5 == 1:
                self.subcode[o // BLOCK] = 1
        self.rows = rows_of(quillon, path)
        self.packets = ffprobe_packets(path, 'dv')

    def sizes(self):
        return [b - a for a, b in zip(self.starts, self.starts[1:] + [self.size])]

    def frame_of(self, offset):
        return max(0, bisect.bisect_right(self.starts, offset) - 1)


def touched(src, clean, damaged):
    """Frames holding a damaged byte, and those whose subcode payload was hit."""
    hit, tc_hit = set(), set()
    n = min(len(clean), len(damaged))
    bounds = src.starts + [n]
    for f in range(len(src.starts)):
        a, b = bounds[f], min(bounds[f + 1], n)
        if clean[a:b] == damaged[a:b]:
            continue
        for o in range(a, b, BLOCK):
            if clean[o:o + BLOCK] != damaged[o:o + BLOCK]:
                hit.add(f)
                if src.subcode[o // BLOCK]:
                    if clean[o + 3:o + BLOCK] != damaged[o + 3:o + BLOCK]:
                        tc_hit.add(f)
    return hit, tc_hit


def check_raw(src, rows, hit, tc_hit, expect_count):
    """Failures of one raw run (list of texts) and the damaged frames not reported in error."""
    fails = []
    clean = src.rows
    if len(rows) != expect_count:
        fails.append(f'count {len(rows)} != {expect_count}')
    for i, r in enumerate(rows[:min(len(rows), len(clean))]):
        c = clean[i]
        if r[0].strip() != c[0].strip() or r[1] != c[1]:
            fails.append(f'frame {i}: number/time {r[0].strip()} {r[1]} != {c[0].strip()} {c[1]}')
        elif r[2] != c[2] and i not in tc_hit:
            fails.append(f'frame {i}: time code {r[2]} != {c[2]}')
        elif i not in hit:
            diff = [k for k in range(max(len(r), len(c))) if k not in CONTINUITY and
                    (r[k] if k < len(r) else '') != (c[k] if k < len(c) else '')]
            if diff:
                fails.append(f'frame {i} untouched: fields {diff}: ' +
                             ' | '.join(f'{(r[k] if k < len(r) else "").strip()!r}<-{(c[k] if k < len(c) else "").strip()!r}'
                                        for k in diff[:3]))
        if len(fails) >= 4:
            break
    silent = sum(1 for f in hit if f < len(rows) and not in_error(rows[f]) and not in_error(clean[f]))
    return fails, silent


def check_forms(raw_path, raw_rows, quillon, workdir, forms, sizes, last_differs=False):
    """Per form: None (skipped), or a list of failure texts. sizes: the raw stream's frame sizes."""
    result = {}
    for ext, form in forms:
        out = os.path.join(workdir, 'tape.' + ext)
        if not wrap(raw_path, out, form):
            result[ext] = None
            continue
        packets = ffprobe_sizes(out)
        rows = rows_of(quillon, out)
        os.remove(out)
        # ffmpeg cuts the stream into packets by what it reads in the frames' headers: a damaged
        # one may give another size, and then the packets are not the stream's frames.
        cut = len(sizes) - (1 if last_differs else 0)
        if packets is not None and (len(packets) != len(raw_rows) or packets[:cut] != sizes[:cut]):
            result[ext] = None
            continue
        fails = []
        if len(rows) != len(raw_rows):
            fails.append(f'{ext}: count {len(rows)} != raw {len(raw_rows)}')
        for i in range(min(len(rows), len(raw_rows)) - (1 if last_differs else 0)):
            if rows[i] != raw_rows[i]:
                k = next(k for k in range(max(len(rows[i]), len(raw_rows[i])))
                         if (rows[i][k:k + 1] or [''])[0] != (raw_rows[i][k:k + 1] or [''])[0])
                fails.append(f'{ext}: frame {i} field {k}: {(rows[i][k:k+1] or [""])[0].strip()!r} != raw '
                             f'{(raw_rows[i][k:k+1] or [""])[0].strip()!r}')
                break
        result[ext] = fails
    return result


# ---- cases --------------------------------------------------------------------------------
# Each case returns a list of (family, source, form, fails or None, silent, ffprobe_differs, label).

def case_random(args, src, mode, pct, seed):
    wd = tempfile.mkdtemp(dir=args.work)
    try:
        out = os.path.join(wd, 'tape.dv')
        subprocess.run([sys.executable, DVDAMAGE, src.path, out, mode, str(pct), str(seed)], check=True,
                       stdout=subprocess.DEVNULL)
        clean = open(src.path, 'rb').read()
        damaged = open(out, 'rb').read()
        hit, tc_hit = touched(src, clean, damaged)
        rows = rows_of(args.quillon, out)
        fails, silent = check_raw(src, rows, hit, tc_hit, len(src.rows))
        probe = ffprobe_packets(out, 'dv')
        probe_differs = probe is not None and src.packets is not None and probe != src.packets
        label = f'{mode} {pct}% seed {seed}'
        res = [('random', src.name, 'raw', fails, silent, probe_differs, label)]
        if not args.no_containers:
            for ext, f in check_forms(out, rows, args.quillon, wd, FORMS, src.sizes()).items():
                res.append(('random', src.name, ext, f, 0, False, label))
        return res
    finally:
        shutil.rmtree(wd, ignore_errors=True)


def case_packets(args, src, pct, seed):
    """Bus packet headers kept before every 480 bytes of some frames: each frame is the blocks it
    holds, so every row is the clean tape's (its continuity marks aside)."""
    wd = tempfile.mkdtemp(dir=args.work)
    try:
        out = os.path.join(wd, 'tape.dv')
        subprocess.run([sys.executable, DVDAMAGE, src.path, out, 'packets', str(pct), str(seed)], check=True,
                       stdout=subprocess.DEVNULL)
        rows = rows_of(args.quillon, out)
        fails, _ = check_raw(src, rows, set(), set(), len(src.rows))
        label = f'packets {pct}% seed {seed}'
        res = [('packets', src.name, 'raw', fails, 0, False, label)]
        if not args.no_containers:
            # (ffmpeg cuts the stream at the clean frame size: the packets it writes hold the
            # frames only when it reads them as such, else the form is skipped)
            hits = hit_frames(out)
            sizes = [s + (s // 480 * 8 if i in hits else 0) for i, s in enumerate(src.sizes())]
            for ext, f in check_forms(out, rows, args.quillon, wd, FORMS, sizes).items():
                res.append(('packets', src.name, ext, f, 0, False, label))
        return res
    finally:
        shutil.rmtree(wd, ignore_errors=True)


def hit_frames(damaged_path):
    with open(damaged_path + '.frames') as fh:
        return {int(x) for x in fh.read().split()}


def case_idflip(args, src, frame, blocks, wrap_every):
    """One worker's share: ID byte flips of the given blocks of one frame, in place in a copy."""
    wd = tempfile.mkdtemp(dir=args.work)
    res = []
    try:
        out = os.path.join(wd, 'tape.dv')
        shutil.copyfile(src.path, out)
        start = src.starts[frame]
        with open(out, 'r+b') as fh:
            for block in blocks:
                for byte in range(3):
                    at = start + block * BLOCK + byte
                    fh.seek(at)
                    old = fh.read(1)[0]
                    fh.seek(at)
                    fh.write(bytes([old ^ 0xFF]))
                    fh.flush()
                    rows = rows_of(args.quillon, out)
                    fails, silent = check_raw(src, rows, {frame}, set(), len(src.rows))
                    label = f'frame {frame} block {block} byte {byte}'
                    res.append(('idflip', src.name, 'raw', fails, silent, False, label))
                    if not args.no_containers and block % wrap_every == 0 and byte == 1:
                        for ext, f in check_forms(out, rows, args.quillon, wd, FORMS, src.sizes()).items():
                            res.append(('idflip', src.name, ext, f, 0, False, label))
                    fh.seek(at)
                    fh.write(old.to_bytes(1, 'little'))
                    fh.flush()
        return res
    finally:
        shutil.rmtree(wd, ignore_errors=True)


# Stretch lengths of each kind: blocks (bytes for slip), short and long, up to a sequence and more.
STRETCHES = {
    'dropout': (3, 9, 30, 150, 400),
    'ff': (9, 30, 150, 400),
    'zero': (9, 30, 150),
    'lose': (1, 6, 30, 150, 400),
    'repeat': (1, 6, 30, 150),
    'slip': (17, -17, 79, -79),
}


def case_stretch(args, src, mode, n, pct, seed, at):
    """A stretch of dvdamage (mode, n) in pct % of the frames (at: at that block of each frame)."""
    wd = tempfile.mkdtemp(dir=args.work)
    try:
        out = os.path.join(wd, 'tape.dv')
        cmd = [sys.executable, DVDAMAGE, src.path, out, mode, str(pct), str(seed), str(n)]
        if at is not None:
            cmd.append(str(at))
        subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL)
        hit = {int(x) for x in open(out + '.frames').read().split()}
        rows = rows_of(args.quillon, out)
        # (a frame hit may lose the time code its damaged subcode blocks carried)
        fails, silent = check_raw(src, rows, hit, hit, len(src.rows))
        # Every frame the tape's damage touched is reported.
        unflagged = sorted(f for f in hit if f < len(rows) and not in_error(rows[f]))
        if unflagged:
            fails.append(f'frames {unflagged[:5]} damaged but not in error')
        where = 'anywhere' if at is None else f'at block {at}'
        label = f'{mode} {n} {where} {pct}% seed {seed}'
        res = [(mode, src.name, 'raw', fails, silent, False, label)]
        if not args.no_containers:
            # The damaged stream's frame sizes: a stretch that loses, repeats or slips bytes
            # changes its frame's (ffmpeg then cuts other packets, and the form is skipped).
            delta = {'lose': -80 * n, 'repeat': 80 * n, 'slip': n}.get(mode, 0)
            sizes = [size + (delta if f in hit else 0) for f, size in enumerate(src.sizes())]
            for ext, f in check_forms(out, rows, args.quillon, wd, FORMS, sizes).items():
                res.append((mode, src.name, ext, f, 0, False, label))
        return res
    finally:
        shutil.rmtree(wd, ignore_errors=True)


def case_edit(args, src, family, label, cuts, forms):
    """A tape with byte ranges removed (cuts: list of (offset, length) in the clean tape)."""
    wd = tempfile.mkdtemp(dir=args.work)
    try:
        data = open(src.path, 'rb').read()
        parts, at, hit, tc_hit = [], 0, set(), set()
        for off, length in sorted(cuts):
            parts.append(data[at:off])
            at = off + length
            for o in range(off // BLOCK * BLOCK, off + length, BLOCK):
                hit.add(src.frame_of(o))
                # (a frame that lost a subcode block may take its time code from another one)
                if src.subcode[o // BLOCK]:
                    tc_hit.add(src.frame_of(o))
        parts.append(data[at:])
        out = os.path.join(wd, 'tape.dv')
        with open(out, 'wb') as fh:
            fh.write(b''.join(parts))
        rows = rows_of(args.quillon, out)
        expect = len(src.rows)
        if family == 'truncate':
            # Cut inside the last frame's first block: that frame is gone.
            if cuts[0][0] - src.starts[-1] < BLOCK:
                expect -= 1
        fails, silent = check_raw(src, rows, hit, tc_hit, expect)
        res = [(family, src.name, 'raw', fails, silent, False, label)]
        if forms and not args.no_containers:
            # ffmpeg completes a cut last frame with the bytes of the frame before it: that frame
            # is another one in the container, the others must be the raw stream's.
            for ext, f in check_forms(out, rows, args.quillon, wd, forms, src.sizes(), last_differs=True).items():
                res.append((family, src.name, ext, f, 0, False, label))
        return res
    finally:
        shutil.rmtree(wd, ignore_errors=True)


def make_sources(args):
    sources = []
    tape = os.path.join(args.build, 'tests', 'write_dv_tape')
    for system in args.sources:
        if system.startswith('capture:'):
            name = system.split(':', 1)[1]
            data = open(os.path.join(CAPTURES, name), 'rb').read()
            frames = max(1, sum(1 for o in range(0, len(data) - BLOCK + 1, BLOCK)
                                if data[o] & 0xE0 == 0 and data[o + 1] & 0xFC == 0x04 and data[o + 2] == 0))
            path = os.path.join(args.work, name)
            with open(path, 'wb') as fh:
                fh.write(data * max(1, round(args.frames / frames)))
            label = name.replace('.dv', '')
        else:
            path = os.path.join(args.work, system + '.dv')
            subprocess.run([tape, system, str(args.frames), path], check=True)
            label = system
        sources.append(Source(label, system, path, args.quillon))
        short = os.path.join(args.work, label + '.short.dv')
        if not system.startswith('capture:'):
            subprocess.run([tape, system, '6', short], check=True)
        else:
            data = open(path, 'rb').read()
            s = sources[-1].starts
            end = s[6] if len(s) > 6 else len(data)
            with open(short, 'wb') as fh:
                fh.write(data[:end])
        sources[-1].short = Source(label, system, short, args.quillon)
    return sources


def main():
    p = argparse.ArgumentParser(description=__doc__.split('\n')[0])
    p.add_argument('--build', default=os.path.join(ROOT, 'build'))
    p.add_argument('--work', default=None)
    p.add_argument('--jobs', type=int, default=4)
    p.add_argument('--seeds', type=int, default=20)
    p.add_argument('--frames', type=int, default=100)
    p.add_argument('--families', default='random,idflip,drop,truncate,packets,dropout,ff,zero,lose,repeat,slip')
    p.add_argument('--sources', default='PAL,NTSC,DV50,DVCPROHD,capture:sony_good_quality.dv,'
                                        'capture:sony_head_clog.dv,capture:joined_pal_ntsc.dv')
    p.add_argument('--idflip-every', type=int, default=25, help='wrap every Nth block of the ID flips')
    p.add_argument('--no-containers', action='store_true')
    p.add_argument('--failures', default=None)
    p.add_argument('--quillon', default=None, help='the program to check (default: BUILD/quillon)')
    args = p.parse_args()
    args.sources = args.sources.split(',')
    args.quillon = args.quillon or os.path.join(args.build, 'quillon')
    if not os.path.exists(args.quillon):
        sys.exit(f'no {args.quillon}: build first')
    if not shutil.which('ffmpeg'):
        args.no_containers = True
        print('ffmpeg not found: raw streams only')
    own_work = args.work is None
    args.work = args.work or tempfile.mkdtemp(prefix='dv_damage_sweep.')
    os.makedirs(args.work, exist_ok=True)
    families = args.families.split(',')
    try:
        sources = make_sources(args)
        jobs = []
        with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
            for src in sources:
                if 'random' in families:
                    for mode in ('onebyte', 'payload'):
                        for pct in (10, 1, 0.05):
                            for seed in range(1, args.seeds + 1):
                                jobs.append(pool.submit(case_random, args, src, mode, pct, seed))
                short = src.short
                nframes = len(short.starts)
                if 'packets' in families:
                    for pct in (100, 10, 1):
                        for seed in range(1, args.seeds + 1):
                            jobs.append(pool.submit(case_packets, args, src, pct, seed))
                if 'idflip' in families and nframes:
                    per_frame = (short.starts[1] - short.starts[0]) // BLOCK if nframes > 1 else short.size // BLOCK
                    for frame in sorted({0, nframes // 2, nframes - 1}):
                        blocks = list(range(per_frame))
                        for k in range(args.jobs * 2):
                            jobs.append(pool.submit(case_idflip, args, short, frame, blocks[k::args.jobs * 2],
                                                    args.idflip_every))
                fsize = (short.starts[1] - short.starts[0]) if nframes > 1 else short.size
                if 'drop' in families and nframes > 2:
                    mid = short.starts[nframes // 2]
                    last = short.starts[-1]
                    places = []
                    for base, name in ((0, 'first'), (mid, 'middle'), (last, 'last')):
                        for off in (0, 80, 480, 12000 - 240, 12000, 2 * 12000 + 4800, fsize // 2 // 80 * 80,
                                    fsize - 480, fsize - 240):
                            if base + off + 480 <= short.size:
                                places.append((f'{name} frame +{off}', [(base + off, 480)]))
                    places.append(('two in one frame', [(mid + 4800, 480), (mid + 3 * 12000, 480)]))
                    places.append(('consecutive frames', [(mid + 960, 480), (mid + fsize + 960, 480)]))
                    places.append(('header and subcode of a middle frame', [(mid, 480)]))
                    for label, cuts in places:
                        jobs.append(pool.submit(case_edit, args, short, 'drop', label, cuts, []))
                if 'truncate' in families and nframes:
                    last = short.starts[-1]
                    for keep in (40, 80, 400, 480, 12000, 12000 + 37, fsize // 2, fsize - 80, fsize - 1):
                        if last + keep < short.size:
                            jobs.append(pool.submit(case_edit, args, short, 'truncate', f'last frame kept {keep}',
                                                    [(last + keep, short.size - last - keep)], FORMS))
                for mode, lengths in STRETCHES.items():
                    if mode not in families:
                        continue
                    for n in lengths:
                        for seed in range(1, args.seeds + 1):
                            jobs.append(pool.submit(case_stretch, args, src, mode, n, 20, seed, None))
                        # Each frame of the short tape hit at its first, second and a middle block.
                        middle = fsize // BLOCK // 2
                        for at in (0, 1, middle):
                            jobs.append(pool.submit(case_stretch, args, short, mode, n, 100, 1, at))
            results = []
            for j in concurrent.futures.as_completed(jobs):
                results.extend(j.result())
    finally:
        pass

    totals = collections.OrderedDict()
    silent = collections.Counter()
    probe = collections.Counter()
    skipped = collections.Counter()
    failures = []
    order = {s.name: i for i, s in enumerate(sources)}
    forms = ['raw'] + [e for e, _ in FORMS]
    for fam, src, form, fails, sil, pd, label in sorted(results, key=lambda r: (r[0], order[r[1]], forms.index(r[2]), r[6])):
        key = (fam, src, form)
        t = totals.setdefault(key, [0, 0])
        if fails is None:
            skipped[key] += 1
            continue
        t[0] += 1
        if fails:
            t[1] += 1
            failures.append(f'{fam} {src} {form} {label}: ' + '; '.join(fails))
        silent[key] += sil
        probe[key] += pd
    fpath = args.failures or os.path.join(args.work, 'failures.txt')
    with open(fpath, 'w') as fh:
        fh.write(''.join(f + '\n' for f in failures))
    print(f'{"family":9} {"tape":18} {"form":4} {"run":>6} {"fail":>6} {"skipped":>8} {"silent":>7} {"ffprobe":>8}')
    for (fam, src, form), (n, bad) in totals.items():
        k = (fam, src, form)
        print(f'{fam:9} {src:18} {form:4} {n:6} {bad:6} {skipped[k]:8} {silent[k]:7} {probe[k]:8}')
    run_all = sum(t[0] for t in totals.values())
    bad_all = sum(t[1] for t in totals.values())
    print(f'total: {run_all} cases run, {bad_all} failing; failures in {fpath}')
    print('(silent: damaged frames not reported in error; ffprobe: damaged raw streams ffprobe counts '
          'differently; skipped: ffmpeg refused or wrote other packets)')
    if own_work:
        for name in os.listdir(args.work):
            if name != 'failures.txt':
                path = os.path.join(args.work, name)
                shutil.rmtree(path) if os.path.isdir(path) else os.remove(path)
    return 1 if bad_all else 0


if __name__ == '__main__':
    sys.exit(main())

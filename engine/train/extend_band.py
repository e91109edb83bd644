#!/usr/bin/python3
"""Learns the top of the spectrum from a full-band speaker, for a band-limited one.

    extend_band.py DATA_DIR [--minutes 8] [--out DATA_DIR/band.pt]   # train on the full-band speaker
    extend_band.py DATA_DIR --check [--out DATA_DIR/band.pt]           # held-out error and what it adds
    extend_band.py --measure WAV_DIR [WAV_DIR ...]                     # the top bands of renders

The male teacher is a 16 kHz voice: above about 7.5 kHz his recordings, and so
his mel targets, hold only the noise floor, and a voice trained on them speaks
every "s", "f" and "t" without its top, next to a female voice that has it.
This trains a small network on the female teacher's utterances of
DATA_DIR/feats.pt to predict the mel bands from FIRST up (16 of the 100, about
7.2-12 kHz) from the bands below 5.7 kHz (READ) and the symbol each frame
belongs to, with a few frames of context either side. Every utterance's level
is moved by a random gain while training, so the prediction follows the level
of the bands below rather than the female teacher's. Per-symbol offsets,
computed after training over both speakers (calibrate; --calibrate redoes
them alone), then put the male's predicted bands where hers are on average
against the same middle bands. train_acoustic.py --extend-band (and
score_heldout.py) put the prediction in place of the band-limited speaker's
top bands, so the acoustic model learns to speak them; the vocoder already
makes those bands for the female voice.

--check scores the file on the female held-out utterances (DATA_DIR/feats-e.pt;
L1 of the predicted bands against the recorded ones, next to always predicting
their mean) and prints the mean level of the top bands per speaker before and
after extension, for speech frames and for silence.

--measure reads every .wav (24 kHz) of each directory and prints, over the
frames of speech (within 40 dB of the loudest), the level of the bands above
7.8 kHz relative to the 2.3-4.4 kHz ones: the mean, and the 10th and 90th
percentiles (vowels sit low, "s" and "sh" high).
"""
import argparse
import math
import os
import random
import sys
import time

import torch
import torch.nn as nn
import torch.nn.functional as F

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import tovan_nets as tn  # noqa: E402

FIRST = 84  # the first band the 16 kHz teacher lacks in part (centre 7.3 kHz)
# The bands the prediction reads stop below 5.7 kHz: the male teacher has a
# resonance near 7 kHz in every voiced frame, which the female lacks, and a
# network that read it would carry it into his top bands as hiss.
READ = 76
BAND_LIMITED = (1,)  # the speakers whose recordings stop below FIRST: the male teacher


class Band(nn.Module):
    def __init__(self, dim=256, n_sym=tn.N_SYMBOLS, first=FIRST, read=READ):
        super().__init__()
        self.first, self.read = first, read
        self.sym = nn.Embedding(n_sym, 32)
        self.inp = nn.Conv1d(read + 32, dim, 5, padding=2)
        self.mid = nn.ModuleList([nn.Conv1d(dim, dim, 5, padding=2 * d, dilation=d) for d in (1, 2, 4)])
        self.out = nn.Conv1d(dim, tn.BANDS - first, 1)

    def forward(self, low, sym):  # low B T first, sym B T -> B T (BANDS - first)
        # The bands are predicted relative to the mean of the top eight read,
        # which carries the level.
        low = low[..., :self.read]
        ref = low[..., self.read - 8:].mean(-1, keepdim=True)
        x = torch.cat([low - ref, self.sym(sym)], -1).transpose(1, 2)
        h = F.gelu(self.inp(x))
        for c in self.mid:
            h = h + F.gelu(c(h))
        return self.out(h).transpose(1, 2) + ref


def frame_symbols(it):
    s = torch.repeat_interleave(it["ids"], it["reps"])
    T = it["mel"].shape[0]
    if s.shape[0] < T:
        s = F.pad(s, (0, T - s.shape[0]))
    return s[:T]


def predict(net, it):
    """The network's top bands (T x 16) for one item, from its own lower bands."""
    return net(it["mel"].float()[None, :, :net.first], frame_symbols(it)[None])[0]


def load_band(path):
    ck = torch.load(path)
    net = Band(first=ck["first"], read=ck.get("read", ck["first"]))
    net.load_state_dict(ck["model"])
    return net.eval(), ck.get("offset")


def extend(items, path, speakers=BAND_LIMITED):
    """Replaces the top bands of the named speakers' mels with the network's prediction
    plus the file's per-symbol offsets (in place). -> how many utterances changed."""
    net, offset = load_band(path)
    n = 0
    with torch.no_grad():
        for it in items:
            if int(it.get("spk", 0)) not in speakers:
                continue
            mel = it["mel"].float()
            top = predict(net, it)
            if offset is not None:
                top = top + offset[frame_symbols(it)]
            it["mel"] = torch.cat([mel[:, :net.first], top], 1).to(it["mel"].dtype)
            n += 1
    return n


MID = (50, 70)  # 2.3-4.4 kHz: bands both teachers have, the reference of the offsets


def calibrate(path, items, full=0, limited=1, min_frames=200):
    """Per-symbol offsets (symbols x top bands) that put the band-limited speaker's
    extended top bands, relative to his 2.3-4.4 kHz bands, where the full-band
    speaker's are on average for the same symbol. The network alone, read on a
    voice it never heard, left his fricatives about 8 dB short of hers against
    the same middle bands, and his vowels brighter. Symbols with fewer frames
    get the mean offset. Stored in the band file."""
    net, _ = load_band(path)
    nb = tn.BANDS - net.first
    sums = {k: torch.zeros(tn.N_SYMBOLS, nb, dtype=torch.float64) for k in (full, limited)}
    cnt = {k: torch.zeros(tn.N_SYMBOLS, dtype=torch.float64) for k in (full, limited)}
    with torch.no_grad():
        for it in items:
            spk = int(it["spk"])
            if spk not in sums:
                continue
            mel = it["mel"].float()
            sym = frame_symbols(it)
            top = mel[:, net.first:] if spk == full else predict(net, it)
            rel = (top - mel[:, MID[0]:MID[1]].mean(1, keepdim=True)).double()
            sums[spk].index_add_(0, sym, rel)
            cnt[spk].index_add_(0, sym, torch.ones(sym.shape[0], dtype=torch.float64))
    mean = {k: sums[k] / cnt[k].clamp(min=1)[:, None] for k in sums}
    ok = (cnt[full] >= min_frames) & (cnt[limited] >= min_frames)
    w = cnt[limited] * ok
    overall = ((mean[full] - mean[limited]) * w[:, None]).sum(0) / w.sum()
    offset = torch.where(ok[:, None], mean[full] - mean[limited], overall[None, :]).float()
    ck = torch.load(path)
    ck["offset"] = offset
    torch.save(ck, path + ".tmp")
    os.replace(path + ".tmp", path)
    print("offsets of %d symbols, mean %s" % (int(ok.sum()), " ".join("%.2f" % v for v in overall.tolist())),
          flush=True)


def load(path):
    items = [it for it in torch.load(path)["items"] if it.get("front_ok")]
    for it in items:
        it.pop("audio", None)
        it["sym"] = frame_symbols(it)
    return items


def batch(items, idx, rng, gain, crop=400, pad=0.0):
    """Random crops of at most crop frames of the items, each moved by a random gain
    (with gain): mel, symbols and mask, the mask an item's "fmask" where it has one.
    Mel frames past an utterance's end hold pad."""
    mels, syms, masks = [], [], []
    for i in idx:
        m, s = items[i]["mel"].float(), items[i]["sym"]
        f = items[i].get("fmask", torch.ones(m.shape[0]))
        if m.shape[0] > crop:
            o = rng.randrange(m.shape[0] - crop)
            m, s, f = m[o:o + crop], s[o:o + crop], f[o:o + crop]
        if gain:
            m = torch.clamp(m + rng.uniform(-2.0, 2.0), min=math.log(1e-7))
        mels.append(m)
        syms.append(s)
        masks.append(f)
    T = max(m.shape[0] for m in mels)
    mask = torch.stack([F.pad(f, (0, T - f.shape[0])) for f in masks])
    mel = torch.stack([F.pad(m, (0, 0, 0, T - m.shape[0]), value=pad) for m in mels])
    sym = torch.stack([F.pad(s, (0, T - s.shape[0])) for s in syms])
    return mel, sym, mask


def score(net, items):
    tot, base, n = 0.0, 0.0, 0.0
    mean = torch.cat([it["mel"].float()[:, net.first:] for it in items]).mean(0)
    with torch.no_grad():
        for it in items:
            mel = it["mel"].float()
            top = predict(net, it)
            tot += (top - mel[:, net.first:]).abs().sum().item()
            base += (mean - mel[:, net.first:]).abs().sum().item()
            n += mel[:, net.first:].numel()
    return tot / n, base / n


def levels(items, first):
    """Mean top-band level (natural log) of speech and of silent frames (those whose
    mean level is within 3 of the utterance's quietest frame)."""
    sp, si = [], []
    for it in items:
        mel = it["mel"].float()
        e = mel.mean(1)
        quiet = e < e.min() + 3.0
        sp.append(mel[~quiet, first:].mean().item())
        si.append(mel[quiet, first:].mean().item())
    return sum(sp) / len(sp), sum(si) / len(si)


def measure(dirs, first=FIRST):
    import glob
    import wave

    import numpy as np
    logmel = tn.LogMel()
    for d in dirs:
        rel = []
        for f in sorted(glob.glob(os.path.join(d, "*.wav"))):
            with wave.open(f) as w:
                if w.getframerate() != tn.SR or w.getsampwidth() != 2:
                    sys.exit("extend_band: %s is not 16-bit %d Hz" % (f, tn.SR))
                x = np.frombuffer(w.readframes(w.getnframes()), dtype=np.int16).astype(np.float32) / 32768.0
            with torch.no_grad():
                mel = logmel(torch.tensor(x)[None])[0]
            e = mel.logsumexp(1)
            speech = e > e.max() - 40.0 / 20.0 * math.log(10.0)
            # from 7.8 kHz: the band-limited teacher's own roll-off lies below
            rel.append((mel[speech, first + 2:].mean(1) - mel[speech, MID[0]:MID[1]].mean(1)))
        if not rel:
            print("%s: no wav files" % d)
            continue
        r = torch.cat(rel)
        print("%s: %d files, top bands re 2.3-4.4 kHz: mean %.2f, 10th %.2f, 90th %.2f (natural log)"
              % (d, len(rel), r.mean().item(), r.quantile(0.1).item(), r.quantile(0.9).item()))


def main():
    if len(sys.argv) > 1 and sys.argv[1] == "--measure":
        torch.set_num_threads(4)
        return measure(sys.argv[2:])
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("data")
    ap.add_argument("--out")
    ap.add_argument("--minutes", type=float, default=8)
    ap.add_argument("--threads", type=int, default=8)
    ap.add_argument("--speaker", type=int, default=0, help="the full-band speaker to learn from")
    ap.add_argument("--read", type=int, default=READ, help="the bands the prediction reads (0 to READ - 1)")
    ap.add_argument("--check", action="store_true")
    ap.add_argument("--calibrate", action="store_true",
                    help="only (re)compute the per-symbol offsets of an existing band file")
    a = ap.parse_args()
    torch.set_num_threads(a.threads)
    out = a.out or os.path.join(a.data, "band.pt")
    allh = load(os.path.join(a.data, "feats-e.pt"))
    held = [it for it in allh if int(it["spk"]) == a.speaker]
    if a.check:
        net, _ = load_band(out)
        l1, base = score(net, held)
        print("held-out top bands, speaker %d: L1 %.4f (their mean: %.4f)" % (a.speaker, l1, base))
        for spk in sorted({int(it["spk"]) for it in allh}):
            mine = [it for it in allh if int(it["spk"]) == spk]
            before = levels(mine, net.first)
            extend(mine, out, speakers=(spk,))
            after = levels(mine, net.first)
            print("speaker %d top bands, speech / silence: %.2f / %.2f, extended %.2f / %.2f"
                  % (spk, before[0], before[1], after[0], after[1]))
        return
    both = load(os.path.join(a.data, "feats.pt"))
    if a.calibrate:
        calibrate(out, both, full=a.speaker, limited=1 - a.speaker)
        return
    items = [it for it in both if int(it["spk"]) == a.speaker]
    print("%d utterances of speaker %d, %d held out" % (len(items), a.speaker, len(held)), flush=True)
    torch.manual_seed(1)
    rng = random.Random(1)
    net = Band(read=a.read)
    opt = torch.optim.AdamW(net.parameters(), lr=1e-3, weight_decay=1e-4)
    total = a.minutes * 60
    t0, step, best = time.time(), 0, None
    while time.time() - t0 < total:
        frac = (time.time() - t0) / total
        for g in opt.param_groups:
            g["lr"] = 1e-3 * 0.5 * (1 + math.cos(math.pi * frac))
        mel, sym, mask = batch(items, [rng.randrange(len(items)) for _ in range(16)], rng, True)
        top = net(mel[..., :net.first], sym)
        loss = ((top - mel[..., net.first:]).abs().mean(-1) * mask).sum() / mask.sum()
        opt.zero_grad()
        loss.backward()
        opt.step()
        step += 1
        if step % 500 == 0:
            net.eval()
            l1, base = score(net, held)
            net.train()
            print("step %d loss %.4f held-out %.4f (mean %.4f) %.0f s" % (step, loss.item(), l1, base,
                                                                       time.time() - t0), flush=True)
            if best is None or l1 < best:
                best = l1
                torch.save({"model": net.state_dict(), "first": net.first, "read": net.read, "step": step}, out)
    print("best held-out L1 %.4f, %s" % (best if best is not None else float("nan"), out), flush=True)
    if best is not None:
        calibrate(out, both, full=a.speaker, limited=1 - a.speaker)


if __name__ == "__main__":
    main()

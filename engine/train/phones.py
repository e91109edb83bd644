#!/usr/bin/python3
"""A frame classifier of the symbols, to make the acoustic model say them more distinctly.

    phones.py DATA_DIR [--minutes 10] [--out DATA_DIR/phones.pt] [--narrow]   # train on both teachers
    phones.py DATA_DIR --check [--out ...] [--model MODEL_DIR ...]  # held-out accuracy

The acoustic model learns by an L1 loss on the mel, which settles between
the ways a sound can be said: where a teacher blurs two sounds, the student
blurs them a little more. This network reads the mel bands below 7.3 kHz
(both teachers have them; the male teacher's top bands are a prediction) with
18 frames (0.2 s) of context either side and names the symbol each frame
belongs to. Trained on the two teachers' recordings (DATA_DIR/feats.pt), each
utterance moved by a random gain so it names sounds rather than levels, and
then frozen, it gives train_acoustic.py --phones a second loss: how badly the
symbols can be told apart in the model's own mel. --narrow reads 5 frames
(58 ms) either side instead: a frame is named by its own sound rather than by
the sounds around it.

--check prints the frame accuracy on the held-out utterances
(DATA_DIR/feats-e.pt) per speaker, of the recordings and, with --model, of
each model directory's teacher-forced mel (int8 dequantised), as plain
synthesis reads: no tag and no control set.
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
import extend_band as eb  # noqa: E402
import tovan_nets as tn  # noqa: E402

READ = 84  # the bands both teachers recorded (below about 7.3 kHz)


WIDE = (5, (1, 2, 4, 1))  # kernel and dilations: 18 frames of context either side
NARROW = (3, (1, 1, 1, 1))  # 5 frames (58 ms) either side


class Phones(nn.Module):
    def __init__(self, dim=256, read=READ, n_sym=tn.N_SYMBOLS, shape=WIDE):
        super().__init__()
        self.read, self.shape = read, shape
        k, dil = shape
        self.inp = nn.Conv1d(read, dim, k, padding=k // 2)
        self.mid = nn.ModuleList([nn.Conv1d(dim, dim, k, padding=k // 2 * d, dilation=d) for d in dil])
        self.norm = nn.ModuleList([nn.GroupNorm(1, dim) for _ in self.mid])
        self.out = nn.Conv1d(dim, n_sym, 1)

    def forward(self, mel):  # B T BANDS -> logits B T symbols
        h = F.gelu(self.inp(mel[..., :self.read].transpose(1, 2)))
        for c, n in zip(self.mid, self.norm):
            h = h + F.gelu(c(n(h)))
        return self.out(h).transpose(1, 2)


def load_phones(path):
    ck = torch.load(path)
    net = Phones(dim=ck["dim"], read=ck["read"], shape=ck.get("shape", WIDE))
    net.load_state_dict(ck["model"])
    net.eval()
    for p in net.parameters():
        p.requires_grad_(False)
    return net


def frame_mask(it):
    """Frames whose symbol the front end reproduced (1) or not (0)."""
    ok = it["sym_ok"] if "sym_ok" in it else torch.ones(len(it["ids"]))
    f = torch.repeat_interleave(ok, it["reps"])
    T = it["mel"].shape[0]
    return F.pad(f, (0, max(0, T - f.shape[0])))[:T]


@torch.no_grad()
def accuracy(net, items, mels=None):
    right = n = 0.0
    for k, it in enumerate(items):
        mel = (mels[k] if mels is not None else it["mel"]).float()
        T = min(mel.shape[0], it["sym"].shape[0])
        pred = net(mel[None, :T])[0].argmax(-1)
        m = it["fmask"][:T]
        right += float(((pred == it["sym"][:T]).float() * m).sum())
        n += float(m.sum())
    return right / max(1.0, n)


@torch.no_grad()
def model_mels(model_dir, items):
    """Teacher-forced mels of a model directory, as plain synthesis reads."""
    from train_acoustic import collate
    ac, _ = tn.load_model_dir(model_dir)
    ac.eval()
    out = []
    for it in items:
        b = collate([it], [0])
        g = ac.condition(1, b[8], torch.zeros(1, dtype=torch.long), b[10], torch.zeros(1, 12))
        out.append(ac.forced(*b[:4], g, b[4])[0])
    return out


def load(path):
    items = eb.load(path)
    for it in items:
        it["fmask"] = frame_mask(it)
    return items


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("data")
    ap.add_argument("--out")
    ap.add_argument("--minutes", type=float, default=10)
    ap.add_argument("--threads", type=int, default=8)
    ap.add_argument("--dim", type=int, default=256)
    ap.add_argument("--narrow", action="store_true",
                    help="5 frames of context either side instead of 18: names a frame by its own sound, "
                         "hardly by the sounds around it")
    ap.add_argument("--check", action="store_true")
    ap.add_argument("--model", action="append", default=[], help="with --check: a model directory to score")
    a = ap.parse_args()
    torch.set_num_threads(a.threads)
    out = a.out or os.path.join(a.data, "phones.pt")
    held = load(os.path.join(a.data, "feats-e.pt"))
    speakers = sorted({int(it["spk"]) for it in held})
    if a.check:
        net = load_phones(out)
        for spk in speakers:
            mine = [it for it in held if int(it["spk"]) == spk]
            line = "speaker %d (%d utterances): recordings %.2f %%" % (spk, len(mine), 100 * accuracy(net, mine))
            for m in a.model:
                line += ", %s %.2f %%" % (m, 100 * accuracy(net, mine, model_mels(m, mine)))
            print(line, flush=True)
        return
    items = load(os.path.join(a.data, "feats.pt"))
    print("%d utterances, %d held out" % (len(items), len(held)), flush=True)
    torch.manual_seed(1)
    rng = random.Random(1)
    net = Phones(dim=a.dim, shape=NARROW if a.narrow else WIDE)
    opt = torch.optim.AdamW(net.parameters(), lr=1e-3, weight_decay=1e-4)
    total = a.minutes * 60
    t0, step, best = time.time(), 0, None
    sample = random.Random(2).sample(held, min(300, len(held)))
    while time.time() - t0 < total:
        frac = (time.time() - t0) / total
        for g in opt.param_groups:
            g["lr"] = 1e-3 * min(1.0, (step + 1) / 200) * 0.5 * (1 + math.cos(math.pi * frac))
        mel, sym, fm = eb.batch(items, [rng.randrange(len(items)) for _ in range(16)], rng, True,
                                pad=math.log(1e-7))
        logits = net(mel)
        loss = (F.cross_entropy(logits.transpose(1, 2), sym, reduction="none") * fm).sum() / fm.sum()
        opt.zero_grad()
        loss.backward()
        opt.step()
        step += 1
        done = time.time() - t0 >= total
        if step % 500 == 0 or done:
            net.eval()
            acc = accuracy(net, sample)
            net.train()
            print("step %d loss %.4f held-out frame accuracy %.2f %% %.0f s" % (step, loss.item(), 100 * acc,
                                                                              time.time() - t0), flush=True)
            if best is None or acc > best:
                best = acc
                torch.save({"model": net.state_dict(), "dim": a.dim, "read": net.read, "shape": net.shape,
                            "step": step}, out + ".tmp")
                os.replace(out + ".tmp", out)
    print("best held-out frame accuracy %.2f %%, %s" % (100 * (best or 0.0), out), flush=True)


if __name__ == "__main__":
    main()

#!/usr/bin/python3
"""Writes the model directory from the training checkpoints.

    export.py DATA_DIR OUT_DIR [--quant int8|fp32] [--acoustic CKPT [CKPT ...]] [--vocoder CKPT]
              [--blend FEMALE MALE] [--third FEMALE MALE] [--rest MODEL_DIR] [--interpolate MODEL_DIR SHARE]

Takes DATA_DIR/ckpt/acoustic.pt and DATA_DIR/ckpt/vocoder.pt (or the given
checkpoints, e.g. a snapshot ckpt/acoustic-<step>.pt) and writes
config.json, voices.json and the three weight files in the engine's layout.
It then checks that every symbol of DATA_DIR/feats.pt kept its own
embedding row (within the int8 rounding) and fails when one did not.

A default checkpoint that is missing leaves its network freshly initialised,
which only makes sense for checking the plumbing, unless --rest names a
model directory (e.g. engine/models/dev) to take that network from: a
session that trained only the acoustic model exports it beside the committed
vocoder. A checkpoint named on the command line must exist. Several acoustic
checkpoints are averaged weight by weight: that only makes sense for
snapshots of one run (separate runs' hidden units need not line up), and
whether it helps is for the figures of engine/train/README.md §6 to say.
--interpolate takes the share SHARE of every acoustic weight from a model
directory's (dequantised) acoustic model and the rest from the checkpoint(s):
for a run that warm-started from that directory, a point on the line between
where it began and where it ended, which can be understood better than
either end (see engine/train/README.md, the thirty-second session).
--blend gives each gender's voice rows a share of the other speaker's row
(blend_voices.py explains why).
"""
import argparse
import os
import sys

import torch

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import tovan_nets as tn  # noqa: E402


def check_symbol_rows(ac, out, quant, feats):
    """Every symbol the corpus holds must keep its own embedding row in the export: a row
    taken from another symbol makes the voice say the wrong sound wherever it occurs."""
    if not os.path.exists(feats):
        print("no %s: symbol rows not checked" % feats)
        return
    seen = set()
    for it in torch.load(feats)["items"]:
        seen.update(int(i) for i in it["ids"])
    got = torch.tensor(tn.load_safetensors(os.path.join(out, "acoustic.safetensors"))["emb.weight"])
    want = ac.emb.weight.detach()
    tol = want.abs().max(1).values / 127.0 * 0.51 if quant == "int8" else torch.full((want.shape[0],), 1e-6)
    bad = [i for i in sorted(seen) if (got[i] - want[i]).abs().max() > tol[i]]
    if bad:
        sys.exit("export: the rows of symbols %s are not their own" % bad)
    print("symbol rows: the %d symbols of the corpus keep their own" % len(seen))


def average(cks):
    """One checkpoint whose weights are the mean of the given ones' (same sizes); its step
    names the steps averaged."""
    if len(cks) == 1:
        return cks[0]
    if any(tn.ckpt_cfg(c) != tn.ckpt_cfg(cks[0]) for c in cks):
        sys.exit("export: the acoustic checkpoints to average differ in size")
    model = {k: sum(c["model"][k].float() for c in cks) / len(cks) for k in cks[0]["model"]}
    steps = "+".join(str(c["step"]) for c in cks)
    return {"model": model, "cfg": cks[0]["cfg"], "step": "mean of " + steps}


def interpolate(ck, model_dir, share):
    """The checkpoint ck moved back towards a model directory's acoustic model: every weight
    becomes share x the directory's + (1 - share) x ck's (summed in double precision)."""
    try:
        w = float(share)
    except ValueError:
        w = float("nan")
    if not 0.0 <= w <= 1.0:
        sys.exit("export: --interpolate takes a share from 0 to 1, not %s" % share)
    if ck is None:
        sys.exit("export: --interpolate needs an acoustic checkpoint")
    if not os.path.exists(os.path.join(model_dir, "config.json")):
        sys.exit("export: %s is not a model directory" % model_dir)
    base = tn.load_model_dir(model_dir)[0].state_dict()
    model = {}
    for k, v in ck["model"].items():
        if k not in base or base[k].shape != v.shape:
            sys.exit("export: %s and the checkpoint differ in %s" % (model_dir, k))
        b = base[k]
        model[k] = (w * b.double() + (1 - w) * v.double()).to(b.dtype) if b.is_floating_point() else v
    return dict(ck, model=model, step="%s, %g of %s" % (ck["step"], w, model_dir))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("data")
    ap.add_argument("out")
    ap.add_argument("--quant", default="int8", choices=("int8", "fp32"))
    ap.add_argument("--acoustic", nargs="+")
    ap.add_argument("--vocoder")
    ap.add_argument("--blend", nargs=2, type=float, default=(0.0, 0.0), metavar=("FEMALE", "MALE"),
                    help="share of the other speaker's row in the female and the male voices' rows")
    ap.add_argument("--third", nargs=2, type=float, default=(0.0, 0.0), metavar=("FEMALE", "MALE"),
                    help="share of the third speaker's row in the female and the male voices' rows")
    ap.add_argument("--rest", metavar="MODEL_DIR",
                    help="take a network without a checkpoint from this model directory")
    ap.add_argument("--interpolate", nargs=2, metavar=("MODEL_DIR", "SHARE"),
                    help="take the share SHARE of each acoustic weight from this model directory's")
    a = ap.parse_args()
    if tn.blend_refused(a.blend, a.third):
        sys.exit("export: " + tn.blend_refused(a.blend, a.third))
    ck = os.path.join(a.data, "ckpt")
    ac_paths = a.acoustic or [os.path.join(ck, "acoustic.pt")]
    voc_path = a.vocoder or os.path.join(ck, "vocoder.pt")
    # A mistyped path must not export random weights under a real name.
    for p in (a.acoustic or []) + ([a.vocoder] if a.vocoder else []):
        if not os.path.exists(p):
            sys.exit("export: no checkpoint %s" % p)
    ac_ck = average([torch.load(p) for p in ac_paths]) if all(os.path.exists(p) for p in ac_paths) else None
    voc_ck = torch.load(voc_path) if os.path.exists(voc_path) else None
    ac = tn.Acoustic(**(tn.ckpt_cfg(ac_ck) if ac_ck else {}))
    voc = tn.Vocoder(**(voc_ck["cfg"] if voc_ck else {}))
    if a.interpolate:
        ac_ck = interpolate(ac_ck, a.interpolate[0], a.interpolate[1])
    if ac_ck:
        ac.load_state_dict(ac_ck["model"])
    if voc_ck:
        voc.load_state_dict(voc_ck["model"])
    if a.rest and (not ac_ck or not voc_ck):
        if not os.path.exists(os.path.join(a.rest, "config.json")):
            sys.exit("export: %s is not a model directory" % a.rest)
        rest_ac, rest_voc = tn.load_model_dir(a.rest)
        if not ac_ck:
            ac = rest_ac
        if not voc_ck:
            voc = rest_voc
        print("from %s: the %s" % (a.rest, " and ".join(
            n for n, ck in (("acoustic model", ac_ck), ("vocoder", voc_ck)) if not ck)))
    if any(a.third) and ((not ac_ck and not a.rest) or ac.speakers.shape[0] < 3):
        sys.exit("export: --third needs weights with a third speaker")
    tn.export_model(ac, voc, a.out, a.quant, tuple(a.blend), tuple(a.third))
    if ac_ck:
        check_symbol_rows(ac, a.out, a.quant, os.path.join(a.data, "feats.pt"))
    size = sum(os.path.getsize(os.path.join(a.out, f)) for f in os.listdir(a.out))
    print("%s: acoustic step %s, vocoder step %s, %s, %.1f MB" % (
        a.out, ac_ck["step"] if ac_ck else "-", voc_ck["step"] if voc_ck else "-", a.quant, size / 1e6))


if __name__ == "__main__":
    main()

#!/usr/bin/python3
"""Held-out errors of acoustic models, per speaker, the way train_acoustic.py logs them.

    score_heldout.py FEATS MODEL [MODEL ...] [--threads 2]

FEATS is a held-out feature file of prep_corpus.py (e.g. DATA_DIR/feats-e.pt);
each MODEL is an acoustic checkpoint (.pt) or a model directory (int8
dequantised). Prints the teacher-forced mel L1 and the duration and pitch
errors with no tag or control set, for the female (0) and male (1) speaker,
against targets levelled as training levels them (--level, as in
train_acoustic.py; "none" for a model trained before the voices were
levelled; --extend-band for a model trained with extended top bands;
--split BAND also splits the mel error at that band). Cheap enough to run beside training on two threads.
"""
import argparse
import os
import sys

import torch

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import tovan_nets as tn  # noqa: E402
from train_acoustic import heldout_losses, targets  # noqa: E402


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("feats")
    ap.add_argument("models", nargs="+")
    ap.add_argument("--threads", type=int, default=2)
    ap.add_argument("--level", default="mel", choices=("mel", "all", "none"))
    ap.add_argument("--extend-band", metavar="BAND_PT", help="as train_acoustic.py --extend-band")
    ap.add_argument("--split", type=int, metavar="BAND",
                    help="also the mel L1 of the bands below BAND and of those from it (84: the top bands)")
    a = ap.parse_args()
    torch.set_num_threads(a.threads)
    feats = torch.load(a.feats)
    held = [it for it in feats["items"] if it.get("front_ok")]
    targets(held, feats["stats"], a.extend_band, a.level)
    for m in a.models:
        if m.endswith(".pt"):
            ck = torch.load(m)
            ac = tn.Acoustic(**tn.ckpt_cfg(ck))
            ac.load_state_dict(ck["model"])
        else:
            ac, _ = tn.load_model_dir(m)
        for spk in (0, 1):
            mine = [it for it in held if it["spk"] == spk]
            r = heldout_losses(ac, mine, False, split=a.split)
            line = "%s speaker %d (%d utterances): mel %.4f dur %.4f pitch %.4f" % ((m, spk, len(mine)) + r[:3])
            if a.split is not None:
                line += "  mel below %d %.4f, from it %.4f" % (a.split, r[3], r[4])
            print(line)


if __name__ == "__main__":
    main()

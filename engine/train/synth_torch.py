#!/usr/bin/python3
"""Reads sentences with the networks in torch, for trying a change before it is exported.

    synth_torch.py BUILD TSV OUT_WAV_DIR --gender female|male MEMBER [MEMBER ...]
                   [--shares OTHER THIRD] [--vocoder MODEL_DIR] [--threads 1]

TSV holds "name<TAB>sentence" lines (eval_voice.sh's e.tsv). The symbols are
the engine's own (BUILD/bin/tovan-saylines --phonemes on the default model
directory) with the tapped "t" of render applied, so a model directory read
here is heard as the engine reads it (the committed voices: 199 / 181 words
wrong on the everyday set, the engine 200 / 181). Each MEMBER is a model
directory or an acoustic checkpoint; with more than one, the first one's
durations, pitch and energy time every member's decoder (each with its own
encoder) and the voice reads the mean of their log-mels, an ensemble of
models at the price of one. The voice's row is the speakers' own rows mixed
as the export mixes them: --shares OTHER THIRD of the other gender's and the
third speaker's row (default: the committed 0.3 0.1 female, 0.3 0.15 male).
The vocoder is --vocoder's (default: the committed one). Then
`wer.py DATA/slt NAME OUT_WAV_DIR --prefix e --first 200` scores it.
"""
import argparse
import os
import subprocess
import sys

import torch

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import prep_data  # noqa: E402
import tovan_nets as tn  # noqa: E402

REPO_MODEL = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "models", "dev")
DEFAULT_SHARES = {"female": (0.3, 0.1), "male": (0.3, 0.15)}


def stress(name):
    return int(name[2]) if len(name) == 3 and name[0].isupper() and name[2] in "012" else -1


def tap(ids, names):
    """The render's tapped "t" (the engine's tv_front_tap): a T inside a word after a vowel
    or R and before an unstressed vowel is said as D, unless that vowel is the weak one of a
    syllabic N or L ending the word or standing before a consonant."""
    sym = prep_data.SYM
    word, cur = [], 0
    for i in ids:
        if names[i][0] in "<.,?!;:":
            cur += 1
            word.append(-1)
        else:
            word.append(cur)
    out = list(ids)
    n = len(ids)
    for i in range(1, n - 1):
        w = word[i]
        if ids[i] != sym["T"] or w < 0 or word[i - 1] != w or word[i + 1] != w:
            continue
        if ids[i - 1] != sym["R"] and stress(names[ids[i - 1]]) < 0:
            continue
        if stress(names[ids[i + 1]]) != 0:
            continue
        syllabic = (ids[i + 1] in (sym["AH0"], sym["IH0"]) and i + 2 < n and word[i + 2] == w
                    and ids[i + 2] in (sym["N"], sym["L"])
                    and (i + 3 >= n or word[i + 3] != w or stress(names[ids[i + 3]]) < 0))
        if not syllabic:
            out[i] = sym["D"]
    return out


def load_member(path):
    if path.endswith(".pt"):
        ck = torch.load(path)
        ac = tn.Acoustic(**tn.ckpt_cfg(ck))
        ac.load_state_dict(ck["model"])
        return ac.eval()
    return tn.load_model_dir(path)[0]


def voice_row(ac, gender, shares):
    """The voice's row as the export blends it from the speakers' own rows."""
    try:
        rows = tn.blend(ac.speakers.detach().numpy(), (shares[0], shares[0]), (shares[1], shares[1]))
    except ValueError as e:
        sys.exit("synth_torch.py: %s" % e)
    return torch.from_numpy(rows[0 if gender == "female" else 1])


def plain_condition(ac, row):
    """The conditioning of plain synthesis: the row, tag "none", no control set."""
    inp = torch.cat([row[None], ac.tag(torch.zeros(1, dtype=torch.long)), torch.zeros(1, 12), torch.zeros(1, 12)], 1)
    return ac.cond(inp)


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("build")
    ap.add_argument("tsv")
    ap.add_argument("out")
    ap.add_argument("members", nargs="+", metavar="MEMBER")
    ap.add_argument("--gender", required=True, choices=("female", "male"))
    ap.add_argument("--shares", type=float, nargs=2, metavar=("OTHER", "THIRD"))
    ap.add_argument("--vocoder", default=REPO_MODEL, metavar="MODEL_DIR")
    ap.add_argument("--threads", type=int, default=1)
    a = ap.parse_args()
    torch.set_num_threads(a.threads)
    shares = tuple(a.shares) if a.shares else DEFAULT_SHARES[a.gender]
    for m in a.members:
        if not os.path.exists(m):
            sys.exit("synth_torch.py: no model directory or checkpoint %s" % m)
    with open(a.tsv) as f:
        lines = [l for l in f if l.strip()]
    tool = os.path.join(a.build, "bin", "tovan-saylines")
    res = subprocess.run([tool, "--phonemes", os.path.join(a.build, "engine", "models", "dev")],
                         input="".join(lines), capture_output=True, text=True)
    if res.returncode != 0:
        sys.exit("synth_torch.py: %s --phonemes failed: %s" % (tool, res.stderr.strip()))
    names = {i: n for n, i in prep_data.SYM.items()}
    members = []
    for m in a.members:
        ac = load_member(m)
        members.append((ac, plain_condition(ac, voice_row(ac, a.gender, shares))))
    voc = tn.load_model_dir(a.vocoder)[1]
    os.makedirs(a.out, exist_ok=True)
    with torch.no_grad():
        for line in res.stdout.splitlines():
            key, text = line.split("\t", 1)
            ids = torch.tensor(tap([int(x) for x in text.split()], names))[None]
            ac0, g0 = members[0]
            _, dur, pitch, energy = ac0.encode(ids, g0, None)
            r = tn.frames_of_durations(dur[0])
            mel = sum(ac.decode(ac.encode(ids, g, None)[0], pitch, energy, r[None], g, None)[0][0]
                      for ac, g in members) / len(members)
            prep_data.write_wav(os.path.join(a.out, key + ".wav"), voc(mel[None])[0].numpy())
    print("wrote %d sentences to %s" % (len(res.stdout.splitlines()), a.out))


if __name__ == "__main__":
    main()

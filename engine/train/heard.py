#!/usr/bin/python3
"""Which words of each training render the recogniser hears, and which it loses.

    heard.py DATA SPEAKER... [--prefix u] [--jobs 8] [--chunk 200]

Transcribes every DATA/SPEAKER/wav24/<prefix>*.wav with pocketsphinx, as
wer.py does the held-out sets (en-us, its general language model, 16 kHz),
in --jobs batches side by side, and appends to DATA/SPEAKER/heard.tsv one
line per render: its name, then the words heard. A render already in the
file is skipped, so an interrupted run resumes.

`lost_words(words_of(sentence), heard)` lines the sentence's words up with what was heard
and gives the indices of the words substituted or deleted; training
(`train_acoustic.py --heard`) masks those words of the teacher's render out
of its losses, so the student learns each sound from the renditions a
listener makes out and not from the ones the teacher blurs.
"""
import argparse
import concurrent.futures
import os
import re

import wer
import wer_shared

WORD = re.compile(r"[a-z]+(?:'[a-z]+)*|[0-9]+")


def words_of(text):
    """The sentence's words as the recogniser spells them, or None when the text holds a
    number (its spoken words cannot be told from the text alone)."""
    w = WORD.findall(text.lower())
    if any(x[0].isdigit() for x in w):
        return None
    return [wer.SAME.get(x, x) for x in w]


def lost_words(ref, hyp):
    """Indices of the words of ref that an alignment with hyp (fewest edits) does not keep."""
    return [i for i, ok in enumerate(wer_shared.heard(ref, hyp)) if not ok]


def read_heard(path):
    """heard.tsv -> {name: [words heard]}."""
    out = {}
    if os.path.exists(path):
        for line in open(path):
            f = line.rstrip("\n").split("\t")
            if f and f[0]:
                out[f[0]] = f[1].split() if len(f) > 1 else []
    return out


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("data")
    ap.add_argument("speakers", nargs="+")
    ap.add_argument("--prefix", default="u")
    ap.add_argument("--jobs", type=int, default=8)
    ap.add_argument("--chunk", type=int, default=200, help="renders per recogniser call")
    a = ap.parse_args()
    for spk in a.speakers:
        wavs = os.path.join(a.data, spk, "wav24")
        if not os.path.isdir(wavs):
            raise SystemExit("heard.py: no renders in %s" % wavs)
        out = os.path.join(a.data, spk, "heard.tsv")
        done = read_heard(out)
        names = sorted(f[:-4] for f in os.listdir(wavs)
                       if f.startswith(a.prefix) and f.endswith(".wav") and f[:-4] not in done)
        print("%s: %d renders to transcribe (%d done)" % (spk, len(names), len(done)), flush=True)
        chunks = [names[k:k + a.chunk] for k in range(0, len(names), a.chunk)]
        with open(out, "a") as f, concurrent.futures.ProcessPoolExecutor(a.jobs) as ex:
            for got in ex.map(wer.transcribe, [wavs] * len(chunks), chunks):
                for u in sorted(got):
                    f.write("%s\t%s\n" % (u, " ".join(got[u])))
                f.flush()


if __name__ == "__main__":
    main()

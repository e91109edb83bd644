#!/usr/bin/python3
"""Which words the recogniser loses on several voices at once.

    wer_shared.py OUT_DIR SET [TEXT ...]

Reads the per-utterance files wer.py wrote in OUT_DIR for one held-out set
(SET: "e" everyday, "t" technical), aligns each hypothesis with its
reference, and marks every reference word heard right or wrong. A word
every voice loses (an unusual name, a rare word the language model does not
expect) is the recogniser's loss more than any voice's; a word a student
loses together with its own teacher is one it learned to say as unclearly
as the teacher does. Prints, for the two teachers and the two students:

  - how many reference words are lost by 0, 1, ... 4 of them;
  - for each pair that matters (each student with its teacher, the two
    teachers), the words both lose and the words only one loses.

With TEXT files (the corpus's own text, e.g. train.txt and the held-out
set), it also splits each voice's errors by kind: words inserted, names lost
(a name is a word the texts write with a capital inside a line and never
in lower case), the article "a" lost, and every other word lost. The
first two are mostly the recogniser's language model: it hears a rare word
as two common ones and expects few of the names.

Words the recogniser inserts are not lost words, so a voice's lost share
is a little below its word error rate. The words both teachers lose bound
what a student of either can reach by imitation: it would have to say them
more clearly than both.
"""
import os
import re
import sys

SYSTEMS = ["festival-slt", "flite-rms", "engine-female", "engine-male"]
PAIRS = [("engine-female", "festival-slt"), ("engine-male", "flite-rms"), ("festival-slt", "flite-rms")]


def heard(ref, hyp):
    """For each reference word, whether a minimum-edit alignment matches it."""
    n, m = len(ref), len(hyp)
    d = [[0] * (m + 1) for _ in range(n + 1)]
    for i in range(n + 1):
        d[i][0] = i
    for j in range(m + 1):
        d[0][j] = j
    for i in range(1, n + 1):
        for j in range(1, m + 1):
            d[i][j] = min(d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (ref[i - 1] != hyp[j - 1]))
    ok = [False] * n
    i, j = n, m
    while i > 0 and j > 0:
        if d[i][j] == d[i - 1][j - 1] + (ref[i - 1] != hyp[j - 1]):
            ok[i - 1] = ref[i - 1] == hyp[j - 1]
            i, j = i - 1, j - 1
        elif d[i][j] == d[i - 1][j] + 1:
            i -= 1
        else:
            j -= 1
    return ok


def load(path):
    rows = {}
    for line in open(path):
        f = line.rstrip("\n").split("\t")
        if len(f) >= 4:
            ref = f[3].split()
            if not f[1].isdigit():
                sys.exit("wer_shared.py: %s: the error count of %s is not a number" % (path, f[0]))
            rows[f[0]] = (ref, heard(ref, f[4].split() if len(f) > 4 else []), int(f[1]))
    return rows


def names_of(paths):
    """Words the texts write with a capital inside a line and never in lower case."""
    capital, lower = set(), set()
    for path in paths:
        with open(path, encoding="utf-8", errors="replace") as f:
            for line in f:
                words = re.findall(r"[A-Za-z']+", line)
                for i, w in enumerate(words):
                    if w[0].islower():
                        lower.add(w)
                    elif i > 0 and w != "I" and not w.startswith("I'"):
                        capital.add(w.lower())
    return capital - lower


def kinds(rows, utts, names):
    """Errors, inserted words, and lost names, articles and other words over utts."""
    errors = lost = 0
    got = {"name": [0, 0], "a": [0, 0], "other": [0, 0]}
    for u in utts:
        ref, ok, e = rows[u]
        errors += e
        for w, o in zip(ref, ok):
            k = "name" if w in names else "a" if w == "a" else "other"
            got[k][0] += 1
            got[k][1] += not o
            lost += not o
    return errors, errors - lost, got


def main():
    if len(sys.argv) < 3:
        sys.exit("usage: wer_shared.py OUT_DIR SET [TEXT ...]")
    out, s = sys.argv[1], sys.argv[2]
    try:
        names_in = names_of(sys.argv[3:])
    except OSError as e:
        sys.exit("wer_shared.py: %s" % e)
    got = {}
    for name in SYSTEMS:
        path = os.path.join(out, "wer-%s-%s.txt" % (name, s))
        if os.path.exists(path):
            got[name] = load(path)
    names = [n for n in SYSTEMS if n in got]
    if len(names) < 2:
        sys.exit("wer_shared.py: fewer than two systems scored in %s for set %s" % (out, s))
    utts = sorted(set.intersection(*(set(got[n]) for n in names)))
    words = sum(len(got[names[0]][u][0]) for u in utts)
    if words == 0:
        sys.exit("wer_shared.py: no words to compare")
    lost = [0] * (len(names) + 1)
    for u in utts:
        for k in range(len(got[names[0]][u][0])):
            lost[sum(not got[n][u][1][k] for n in names)] += 1
    print("set %s, %d words of %d utterances, lost by how many of %s:" % (s, words, len(utts), ", ".join(names)))
    print("  " + "   ".join("%d: %.1f %%" % (k, 100.0 * c / words) for k, c in enumerate(lost)))
    for a, b in PAIRS:
        if a not in got or b not in got:
            continue
        both = only_a = only_b = 0
        for u in utts:
            for x, y in zip(got[a][u][1], got[b][u][1]):
                both += not x and not y
                only_a += not x and y
                only_b += x and not y
        print("  %s with %s: both lose %.1f %%, only %s %.1f %%, only %s %.1f %%" %
              (a, b, 100.0 * both / words, a, 100.0 * only_a / words, b, 100.0 * only_b / words))
    if len(sys.argv) > 3:
        print("  errors by kind: inserted, and lost of the names / the article \"a\" / every other word")
        for n in names:
            errors, inserted, k = kinds(got[n], utts, names_in)
            print("  %-14s %4d errors: %3d inserted, names %d of %d, \"a\" %d of %d, other %d of %d (%.1f %%)" %
                  (n, errors, inserted, k["name"][1], k["name"][0], k["a"][1], k["a"][0],
                   k["other"][1], k["other"][0], 100.0 * k["other"][1] / max(1, k["other"][0])))


if __name__ == "__main__":
    main()

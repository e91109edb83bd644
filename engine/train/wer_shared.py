#!/usr/bin/python3
"""Which words the recogniser loses on several voices at once.

    wer_shared.py OUT_DIR SET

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

Words the recogniser inserts are not lost words, so a voice's lost share
is a little below its word error rate. The words both teachers lose bound
what a student of either can reach by imitation: it would have to say them
more clearly than both.
"""
import os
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
            rows[f[0]] = (ref, heard(ref, f[4].split() if len(f) > 4 else []))
    return rows


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: wer_shared.py OUT_DIR SET")
    out, s = sys.argv[1], sys.argv[2]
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


if __name__ == "__main__":
    main()

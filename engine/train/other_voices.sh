#!/bin/sh
# The recogniser round trip on every other English voice the machine has.
#
#   engine/train/other_voices.sh [DATA_DIR] [N] [OUT_DIR]
#
# Reads the first N (default 200) everyday held-out sentences with flite's
# slt, kal16 and awb voices and, when their packages are installed
# (festvox-kallpc16k, festvox-kdlpc16k; scripts/setup-train does not
# install them), Festival's kal and ked diphone voices, each with its own
# default delivery, and scores each with wer.py as eval_voice.sh scores the
# teachers. It places the teachers' figures among what else the recogniser
# could be given: a voice understood better than both teachers would be a
# clearer teacher. Figures go to OUT_DIR/wer-others.txt (default
# DATA_DIR/others). About 3 minutes on eight cores.
set -e
D=${1:-/work/train-data}
N=${2:-200}
O=${3:-$D/others}
T=$(cd "$(dirname "$0")" && pwd)
export OPENBLAS_NUM_THREADS=1
mkdir -p "$O"
head -"$N" "$D/test-everyday.txt" | nl -v0 -nrz -w5 | sed "s/^/e/" > "$O/e.tsv"
systems=""
for v in slt kal16 awb; do
  mkdir -p "$O/flite-$v"
  (while IFS="$(printf '\t')" read -r u t; do flite -voice $v -t "$t" -o "$O/flite-$v/$u.wav"; done < "$O/e.tsv") &
  systems="$systems flite-$v"
done
for v in kal ked; do
  [ -d /usr/share/festival/voices/english/${v}_diphone ] || continue
  mkdir -p "$O/festival-$v"
  # One Festival process per voice; the text is quoted for Scheme.
  { echo "(voice_${v}_diphone)"
    while IFS="$(printf '\t')" read -r u t; do
      q=$(printf '%s' "$t" | sed 's/\\/\\\\/g; s/"/\\"/g')
      echo "(utt.save.wave (SynthText \"$q\") \"$O/festival-$v/$u.wav\" 'riff)"
    done < "$O/e.tsv"; } | festival --pipe > /dev/null 2>&1 &
  systems="$systems festival-$v"
done
wait
for s in $systems; do
  /usr/bin/python3 "$T/wer.py" "$D/slt" "$s-e" "$O/$s" --prefix e --first "$N" --out "$O" > "$O/$s.line" &
done
wait
for s in $systems; do cat "$O/$s.line"; done > "$O/wer-others.txt"
cat "$O/wer-others.txt"

#!/bin/sh
# The recogniser round trip on every other English voice the machine has.
#
#   engine/train/other_voices.sh [DATA_DIR] [N] [OUT_DIR]
#
# Reads the first N (default 200) everyday held-out sentences with flite's
# slt, kal16 and awb voices and, when their packages are installed
# (festvox-kallpc16k, festvox-kdlpc16k; scripts/setup-train does not
# install them), Festival's kal and ked diphone voices, and from Debian's
# non-free and contrib sections, when installed, SVOX Pico's en-US and en-GB
# voices (libttspico-utils) and espeak-ng with the MBROLA voices us1, us2,
# us3 and en1 (mbrola-us1 ... mbrola-en1), each with its own default
# delivery, and scores each with wer.py as eval_voice.sh scores the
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
if command -v pico2wave > /dev/null; then
  for v in en-US en-GB; do
    mkdir -p "$O/pico-$v"
    (while IFS="$(printf '\t')" read -r u t; do
       pico2wave -l $v -w "$O/pico-$v/$u.wav" -- "$t"; done < "$O/e.tsv") &
    systems="$systems pico-$v"
  done
fi
for v in us1 us2 us3 en1; do
  [ -d /usr/share/mbrola/$v ] || continue
  mkdir -p "$O/mbrola-$v"
  (while IFS="$(printf '\t')" read -r u t; do
     espeak-ng -v mb-$v -w "$O/mbrola-$v/$u.wav" -- "$t"; done < "$O/e.tsv") &
  systems="$systems mbrola-$v"
done
wait
for s in $systems; do
  /usr/bin/python3 "$T/wer.py" "$D/slt" "$s-e" "$O/$s" --prefix e --first "$N" --out "$O" > "$O/$s.line" &
done
wait
for s in $systems; do cat "$O/$s.line"; done > "$O/wer-others.txt"
cat "$O/wer-others.txt"

#!/bin/sh
# Intelligibility of a model directory at chosen control settings.
#
#   engine/train/ctrl_wer.sh MODEL_DIR [DATA_DIR] [N] [OUT_DIR] [SETTING ...]
#
# Reads the first N (default 200) everyday held-out sentences with the
# default female and male voices once per SETTING (a controls string such
# as "rate=1" or "tilt=1,cpps=-1"; "none" for no controls) and scores each
# read with wer.py, as eval_voice.sh does at no controls. Without settings
# it tries "none" and every one of the twelve controls at -1 and +1, with
# rate also at +2. Figures go to OUT_DIR/ctrl-wer.txt (default
# DATA_DIR/ctrl-wer), one line per voice and setting. Four reads run at a
# time (two threads each), then eight recogniser runs: about 20 minutes on
# eight cores for the default 26 settings. Run from the repository root
# after `make build`.
set -e
M=$1
D=${2:-/work/train-data}
N=${3:-200}
O=${4:-$D/ctrl-wer}
[ $# -gt 4 ] && shift 4 || set --
[ $# -eq 0 ] && set -- none rate=1 rate=2 rate=-1 \
  $(for c in loud f0_med f0_iqr f0_end pause tilt voiced flat centroid cpps h1h2; do echo $c=-1 $c=1; done)
R=$(pwd)
T=$R/engine/train
export OPENBLAS_NUM_THREADS=1
mkdir -p "$O"
head -"$N" "$D/test-everyday.txt" | nl -v0 -nrz -w5 | sed "s/^/e/" > "$O/e.tsv"
runs=""
for s in "$@"; do
  for g in female male; do runs="$runs $g-$(echo "$s" | tr '=,' '__'):$s"; done
done
read_one() { # run (voice-label:setting)
  label=${1%%:*}
  s=${1#*:}
  case $label in female-*) v=voice_1688 ;; *) v=voice_2500 ;; esac
  rm -rf "$O/$label" && mkdir -p "$O/$label"
  if [ "$s" = none ]; then set -- ; else set -- --ctrl "$s"; fi
  "$R/build/bin/tovan-saylines" --threads 2 --voice $v "$@" "$M" "$O/$label" < "$O/e.tsv" > /dev/null
}
n=0
for r in $runs; do
  read_one "$r" &
  n=$((n + 1))
  [ $((n % 4)) -eq 0 ] && wait
done
wait
n=0
for r in $runs; do
  label=${r%%:*}
  /usr/bin/python3 "$T/wer.py" "$D/slt" "$label" "$O/$label" --prefix e --first "$N" --out "$O" > "$O/$label.line" &
  n=$((n + 1))
  [ $((n % 8)) -eq 0 ] && wait
done
wait
for r in $runs; do cat "$O/${r%%:*}.line"; done > "$O/ctrl-wer.txt"
cat "$O/ctrl-wer.txt"

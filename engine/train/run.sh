#!/bin/sh
# The whole training pipeline, resumable: every step skips what is done.
#
#   engine/train/run.sh [DATA_DIR] [MINUTES] [UTTERANCES]
#
# DATA_DIR (default /work/train-data) holds audio, features and checkpoints;
# MINUTES (default 60) is the training time of this run: four fifths for the
# acoustic model, then the rest for the vocoder, fine-tuned on the acoustic
# model's own mels beside the recorded ones; UTTERANCES (default 14600: all
# of train.txt) is how many training sentences each teacher reads (the
# female teacher the even lines of train.txt, the male the odd ones). Both
# networks start from their checkpoints in DATA_DIR/ckpt, else from the
# committed weights in engine/models/dev. Run from the repository root
# after `make build`, with the machine to itself: torch takes all 8 cores.
# Ends with an int8 export in DATA_DIR/model, the engine check and the
# held-out figures.
set -e
D=${1:-/work/train-data}
MIN=${2:-60}
N=${3:-14600}
R=$(pwd)
B=$R/build
PY=/usr/bin/python3
T=$R/engine/train
# torch's own threads only: OpenBLAS threads on top of them stall each step.
export OPENBLAS_NUM_THREADS=1 OMP_NUM_THREADS=8
mkdir -p "$D"
scripts/setup-train
# The data folder reads the committed lists: a folder made before a list grew
# gets the longer one (its renders keep their numbers, the new lines are read).
# Renders of another list would be paired with the wrong sentences: stop.
if [ -f "$D/train.txt" ] && ! head -n "$(wc -l < "$D/train.txt")" "$T/texts/train.txt" | cmp -s - "$D/train.txt"; then
  echo "run.sh: $D/train.txt is not the start of the committed list; its renders belong to other sentences" >&2
  exit 1
fi
for f in train test test-everyday; do cmp -s "$T/texts/$f.txt" "$D/$f.txt" || cp "$T/texts/$f.txt" "$D/"; done
$PY "$T/synth_festival.py" "$D/train.txt" "$D/slt" --every 2 --offset 0 --first "$N" --jobs 8
$PY "$T/synth_flite.py" "$D/train.txt" "$D/rms" --every 2 --offset 1 --first "$N" --jobs 8
# a third speaker, flite's awb, on every fourth line: the voices take a share of his row
$PY "$T/synth_flite.py" "$D/train.txt" "$D/awb" --voice awb --every 4 --offset 0 --first "$(($N / 2))" --jobs 8
for s in t e; do
  case $s in t) txt=$D/test.txt ;; e) txt=$D/test-everyday.txt ;; esac
  $PY "$T/synth_festival.py" "$txt" "$D/slt" --prefix $s --jobs 8
  $PY "$T/synth_flite.py" "$txt" "$D/rms" --prefix $s --jobs 8
done
# Features made from fewer renders than there are now (train.txt grew) are
# made again, the held-out ones too: they use the corpus's statistics.
if [ -f "$D/feats.pt.manifest.json" ] && [ "$($PY -c 'import json, sys; print(json.load(open(sys.argv[1]))["utterances"])' \
    "$D/feats.pt.manifest.json")" != "$(ls "$D/slt/seg" "$D/rms/seg" | grep -c '^u.*\.seg$')" ]; then
  rm -f "$D/feats.pt" "$D/feats.pt.manifest.json" "$D/feats-e.pt" "$D/feats-e.pt.manifest.json"
fi
[ -f "$D/feats.pt" ] || $PY "$T/prep_corpus.py" "$D" "$B" "$B/engine/models/dev"
# the held-out everyday features the acoustic run scores at every snapshot
[ -f "$D/feats-e.pt" ] || $PY "$T/prep_corpus.py" "$D" "$B" "$B/engine/models/dev" --texts test-everyday.txt \
  --prefix e --out feats-e.pt --stats "$D/feats.pt"
[ -f "$D/feats-awb.pt" ] || $PY "$T/prep_corpus.py" "$D" "$B" "$B/engine/models/dev" --speakers awb \
  --first-speaker 2 --out feats-awb.pt --stats "$D/feats.pt"
# the male teachers' missing top bands, learned from the female teacher's
[ -f "$D/band.pt" ] || $PY "$T/extend_band.py" "$D" --minutes 7
# the frame classifier whose loss keeps the voices' sounds distinct
[ -f "$D/phones.pt" ] || $PY "$T/phones.py" "$D" --minutes 10
(cd "$D" && $PY "$T/train_acoustic.py" . --minutes "$(($MIN * 4 / 5))" --init "$R/engine/models/dev" --phones phones.pt \
  --add-speaker feats-awb.pt --band-limited 1,2)
$PY "$T/predict_mels.py" "$D"
(cd "$D" && $PY "$T/train_vocoder.py" . --minutes "$(($MIN - $MIN * 4 / 5))" --init "$R/engine/models/dev" --pred)
# each voice with three tenths of the other speaker's row and a tenth (female) or
# 0.15 (male) of the third's, as committed
$PY "$T/export.py" "$D" "$D/model" --quant int8 --blend 0.3 0.3 --third 0.1 0.15
rm -rf "$D/model/native" && cp -r "$B/engine/models/dev/native" "$D/model/"
$PY "$T/check_nets.py" "$B" "$D/model"
sh "$T/eval_voice.sh" "$D/model" "$D"
$PY "$T/check_controls.py" "$B" "$D/model" || true

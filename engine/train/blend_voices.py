#!/usr/bin/python3
"""Sets how much of the other speaker's row the voices of a model directory speak with.

    blend_voices.py MODEL_DIR FEMALE MALE [THIRD_FEMALE THIRD_MALE]

The female voices' rows become (1 - FEMALE) times the female speaker's row
plus FEMALE times the male speaker's, and the male voices' rows likewise
with MALE. The speakers' own rows are taken from the directory as it stands
(undoing the blend its config.json records), so running this again with
other shares replaces the blend rather than compounding it; 0 0 restores
the speakers' own rows. The shares go into config.json ("generator" /
"voice_blend"), where warm starts (tovan_nets.load_model_dir) read them to
train the speakers' own rows. A model with a third speaker (its own rows are
recorded in config.json, "generator" / "speaker_rows") takes its share in
each voice as the last two numbers.

Why: the acoustic model shares everything but the speaker row between the
two teachers, and a voice between them keeps its own speaker's pitch and
timbre while it takes some of the other's articulation; the figures are in
engine/train/README.md. A share of 0.5 or more would make the voice the
other speaker's and is refused.
"""
import json
import os
import sys

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import tovan_nets as tn  # noqa: E402


def main():
    if len(sys.argv) not in (4, 6):
        sys.exit(__doc__)
    d = sys.argv[1]
    try:
        fm = (float(sys.argv[2]), float(sys.argv[3]))
        third = (float(sys.argv[4]), float(sys.argv[5])) if len(sys.argv) == 6 else (0.0, 0.0)
    except ValueError:
        sys.exit("blend_voices: the shares must be numbers")
    if tn.blend_refused(fm, third):
        sys.exit("blend_voices: " + tn.blend_refused(fm, third))
    cfg_path = os.path.join(d, "config.json")
    cfg = json.load(open(cfg_path))
    rows = tn.load_safetensors(os.path.join(d, "voices.safetensors"))["s"]
    voices = json.load(open(os.path.join(d, "voices.json")))["voices"]
    names = [v["name"] for v in voices]
    dv = cfg.get("default_voices", {})
    if dv.get("female") not in names or dv.get("male") not in names:
        sys.exit("blend_voices: %s names no default female and male voice" % cfg_path)
    gen = cfg.setdefault("generator", {})
    try:
        own = tn.own_speaker_rows(d, cfg)
    except ValueError as e:
        sys.exit("blend_voices: %s" % e)
    if any(third) and len(own) < 3:
        sys.exit("blend_voices: %s has no third speaker" % d)
    new = tn.blend(own, fm, third).astype(np.float32)
    for i, v in enumerate(voices):
        rows[i] = new[0] if v["gender"] == "female" else new[1]
    if any(fm) or any(third):
        gen["voice_blend"] = {"female": fm[0], "male": fm[1]}
        if any(third):
            gen["voice_blend"]["third"] = {"female": third[0], "male": third[1]}
    else:
        gen.pop("voice_blend", None)
    # Each file is written whole beside its place, then moved over it.
    tn._write(os.path.join(d, "voices.safetensors.tmp"), [("s", rows.astype(np.float32))], None)
    with open(cfg_path + ".tmp", "w") as f:
        f.write(tn.config_text(cfg))
    os.replace(os.path.join(d, "voices.safetensors.tmp"), os.path.join(d, "voices.safetensors"))
    os.replace(cfg_path + ".tmp", cfg_path)
    print("%s: female voices %.2f male, male voices %.2f female; third speaker %.2f / %.2f" % (
        d, fm[0], fm[1], third[0], third[1]))


if __name__ == "__main__":
    main()

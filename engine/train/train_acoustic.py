#!/usr/bin/python3
"""Trains the acoustic model on the teachers' symbols, durations, pitch and energy.

    train_acoustic.py DATA_DIR [--minutes 60] [--init MODEL_DIR] [--d 192 --enc 4 --dec 4 --ffn 384]

Reads DATA_DIR/feats.pt (prep_corpus.py: the engine's own symbols, only the
utterances the front end mostly reproduces; symbols it reads differently,
and their frames, are masked out of the losses). Losses: L1 on the mel, MSE
on the log durations log(1 + frames) (weight 0.5), on the per-symbol pitch
(0.3: at 0.1 the shared layers hardly learned the pitch controls) and on the
energy (0.1); the decoder is fed the true durations, pitch and energy. Each
quieter speaker's mel is raised to the loudest speaker's mean level
(level_speakers; --level all raises its energy feature too, which makes the
decoder speak with more effort rather than just louder; --level none keeps
the teachers' own levels). --extend-band BAND_PT puts extend_band.py's
prediction in place of the male teacher's missing top bands (above about
7.5 kHz; DATA_DIR/band.pt by default when it exists); --mel-from BAND trains only the mel projection's rows from BAND
up, so nothing below them moves. --only PREFIXES trains only the named parameters. --phones PHONES_PT adds a
frozen phones.py classifier's cross-entropy on the predicted mel (weight
--phone-weight), a loss on how well the symbols can be told apart; with
--unclear-floor W the mel L1 gives way to it on the frames the classifier
cannot name in the teacher's own recording (their weight 2p, at least W,
where p under 0.5 is their symbol's probability). Batches
hold about 3000 mel frames of utterances of similar length. --dropout and
--pred-dropout (training only, off by default) drop units on the encoder's
and decoder's residual branches and inside the three predictors; tried on a
warm-started model, they cost more than they gave (engine/train/README.md,
thirteenth session).

Conditioning is the engine's: the utterance's speaker row, its style tag's
row, and its twelve measured controls (z values) with their flags. Flags
are dropped at random (all of them for a third of the utterances, else each
one half the time; a dropped control's value is zeroed as the engine does),
because at synthesis most controls are unset; styled utterances lose their
tag a fifth of the time so "none" also covers varied delivery.

Checkpoints go to DATA_DIR/ckpt/acoustic.pt every 50 steps and at the end;
a rerun resumes (sizes come from the checkpoint). Without a checkpoint,
--init warm-starts from a model directory's weights (int8 dequantised, the
speakers' own rows as its config.json records them, else from its default
female and male voices). Every --snapshot steps a
copy is kept as ckpt/acoustic-<step>.pt for choosing the best export by
held-out WER, and the held-out features (--heldout, DATA_DIR/feats-e.pt by
default) are scored: teacher-forced mel L1, duration and pitch errors with no
tag or control set, the way plain synthesis reads. Progress:
DATA_DIR/ckpt/acoustic.log.
"""
import argparse
import collections
import math
import os
import random
import signal
import sys
import time

import torch
import torch.nn.functional as F

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import delivery  # noqa: E402
import extend_band  # noqa: E402
import heard as heard_mod  # noqa: E402
import tovan_nets as tn  # noqa: E402
from prep_corpus import FIRST_PHONE  # noqa: E402


def batches(items, max_frames, rng):
    order = sorted(range(len(items)), key=lambda i: items[i]["mel"].shape[0])
    groups, cur, cur_max = [], [], 0
    for i in order:
        T = items[i]["mel"].shape[0]
        if cur and max(cur_max, T) * (len(cur) + 1) > max_frames:
            groups.append(cur)
            cur, cur_max = [], 0
        cur.append(i)
        cur_max = max(cur_max, T)
    if cur:
        groups.append(cur)
    rng.shuffle(groups)
    return groups


def collate(items, idx):
    its = [items[i] for i in idx]
    n = max(len(it["ids"]) for it in its)
    T = max(int(it["reps"].sum()) for it in its)
    B = len(its)
    spk = torch.tensor([int(it.get("spk", 0)) for it in its])
    tag = torch.tensor([int(it.get("tag", 0)) for it in its])
    ctrl = torch.stack([it["ctrl"] if "ctrl" in it else torch.zeros(12) for it in its])
    ids = torch.zeros(B, n, dtype=torch.long)
    reps = torch.zeros(B, n, dtype=torch.long)
    pitch, energy, smask = torch.zeros(B, n), torch.zeros(B, n), torch.zeros(B, n)
    lmask, fok = torch.zeros(B, n), torch.zeros(B, T)
    mel = torch.zeros(B, T, 100)
    for b, it in enumerate(its):
        k = len(it["ids"])
        ids[b, :k], reps[b, :k] = it["ids"], it["reps"]
        pitch[b, :k], energy[b, :k], smask[b, :k] = it["pitch"], it["energy"], 1.0
        mel[b, :it["mel"].shape[0]] = it["mel"].float()
        ok = it["sym_ok"] if "sym_ok" in it else torch.ones(k)
        lmask[b, :k] = ok
        f = torch.repeat_interleave(ok, it["reps"])
        fok[b, :f.shape[0]] = f
    return ids, reps, pitch, energy, smask, mel, lmask, fok, spk, tag, ctrl


def word_runs(ids):
    """(start, end) of every run of phones in a symbol sequence: the front end's words."""
    runs, k, n = [], 0, len(ids)
    while k < n:
        if int(ids[k]) < FIRST_PHONE:
            k += 1
            continue
        e = k
        while e < n and int(ids[e]) >= FIRST_PHONE:
            e += 1
        runs.append((k, e))
        k = e
    return runs


def mask_unheard(items, data, dirs, texts, min_count=10):
    """Masks out of the losses every word of a training render that the recogniser lost
    (heard.py's heard.tsv in data/<dir>, dirs[i] the folder of speaker row i; "" for a row
    not masked), with the separators beside it, as prep_corpus.py masks a word the teacher
    read differently. Only words the texts hold at least min_count times: the recogniser
    loses a rare word or a name for want of it in its language model however clearly it
    is said, and masking those would take the rare sounds out of training. A render whose
    sentence holds a number, or whose words do not line up one to one with the front
    end's, is kept as it is. -> (renders masked, words masked, renders not lined up)."""
    lines = [l.strip() for l in open(texts)]
    count = collections.Counter(w for l in lines for w in (heard_mod.words_of(l) or ()))
    heard = {}
    for row, d in enumerate(dirs):
        if d:
            path = os.path.join(data, d, "heard.tsv")
            if not os.path.exists(path):
                sys.exit("train_acoustic: no %s (heard.py makes it)" % path)
            heard[row] = heard_mod.read_heard(path)
    masked = words = skipped = 0
    for it in items:
        got = heard.get(int(it["spk"]), {}).get(it["name"])
        it["heard"] = got is not None or int(it["spk"]) not in heard
        if got is None:
            continue
        ref = heard_mod.words_of(lines[int(it["name"][1:])])
        runs = word_runs(it["ids"])
        if ref is None or len(ref) != len(runs):
            skipped += 1
            continue
        lost = [w for w in heard_mod.lost_words(ref, got) if count[ref[w]] >= min_count]
        if not lost:
            continue
        ok = torch.as_tensor(it["sym_ok"], dtype=torch.float32).clone() if "sym_ok" in it else torch.ones(len(runs))
        for w in lost:
            s, e = runs[w]
            ok[max(0, s - 1):min(len(ok), e + 1)] = 0.0
        it["sym_ok"] = ok
        masked, words = masked + 1, words + len(lost)
    return masked, words, skipped


def level_speakers(items, stats, energy=True, quiet=False, ref=None):
    """Raises every quieter speaker to the loudest one's level: its mel (and with energy,
    its energy feature) goes up by the gap between the speakers' mean loudness measures
    (dB). The teachers speak about 3 dB apart, and a model trained on them as they are
    keeps that in the voices, so switching voices, or a narration alternating them,
    would jump in loudness. Raising the energy feature as well moved the decoder along
    what it learned louder speech sounds like (more vocal effort) and cost words at the
    recogniser; raising the mel alone is a plain gain. The controls keep their meaning:
    their z values are per speaker. With ref (speaker indices), the loudest of those
    sets the level and a louder speaker outside them is lowered to it, so adding a
    speaker leaves the others' targets as they were. -> gains in dB."""
    loud = {int(k): float(v["mean"][1]) for k, v in stats["ctrl"].items()}
    top = max(v for k, v in loud.items() if ref is None or k in ref)
    gains = {k: top - v for k, v in loud.items()}
    for it in items:
        g = gains.get(int(it.get("spk", 0)), 0.0)
        if g != 0:
            dm = g / 20.0 * math.log(10.0)  # the mel is the natural log of magnitude
            it["mel"] = it["mel"] + dm
            if energy:
                it["energy"] = it["energy"] + dm / stats["energy_std"]
    if not quiet:
        print("speaker levels moved by " + ", ".join("%d: %.2f dB" % kv for kv in sorted(gains.items())), flush=True)
    return gains


def targets(items, stats, band=None, level="mel", quiet=False, limited=extend_band.BAND_LIMITED, ref=None):
    """What training and scoring compare against: the band-limited speakers' top bands
    extended (band, an extend_band.py file; limited, their indices), then the speakers
    levelled (level: mel, all or none; ref: see level_speakers)."""
    if band:
        n = extend_band.extend(items, band, speakers=limited)
        if not quiet:
            print("top bands extended in %d utterances" % n, flush=True)
    if level != "none":
        level_speakers(items, stats, energy=level == "all", quiet=quiet, ref=ref)


def control_flags(tag, rng):
    """Random flags (B x 12) and tags: what synthesis leaves unset, training must see unset."""
    B = tag.shape[0]
    mask = (torch.rand(B, 12, generator=rng) < 0.5).float()
    mask[torch.rand(B, generator=rng) < 1 / 3] = 0.0
    tag = torch.where(torch.rand(B, generator=rng) < 0.2, torch.zeros_like(tag), tag)
    return mask, tag


def frame_ids(ids, reps, T):
    """The symbol of every mel frame (B x T; 0 past an utterance's end)."""
    out = torch.zeros(ids.shape[0], T, dtype=torch.long)
    for b in range(ids.shape[0]):
        s = torch.repeat_interleave(ids[b], reps[b])[:T]
        out[b, :s.shape[0]] = s
    return out


def batch_losses(ac, batch, tag, mask, fp32, phones=None, unclear_floor=None):
    """Summed losses of a collated batch under the given tags and control flags, the
    decoder fed the true durations, pitch and energy: ([mel L1 over 100 bins, duration,
    pitch and energy squared errors, the mel L1 summed per band, the phones.py
    classifier's cross-entropy on the predicted mel (0 without phones)], mel frames
    counted, symbols counted). With unclear_floor, a frame whose own symbol the
    classifier gives less than even odds in the teacher's recording counts in the mel
    L1 by twice that probability, at least unclear_floor: where the teacher blurs a
    sound, the classifier's loss rather than the blur decides how it is said."""
    ids, reps, pitch, energy, smask, mel, lmask, fok, spk, _, ctrl = batch
    with torch.autocast("cpu", dtype=torch.bfloat16, enabled=not fp32):
        g = ac.condition(ids.shape[0], spk, tag, ctrl, mask)
        x, dur, pp, ep = ac.encode(ids, g, smask)
        out, fmask = ac.decode(x, pitch, energy, reps, g, smask)
    out, dur, pp, ep = out.float(), dur.float(), pp.float(), ep.float()
    Tm = min(out.shape[1], mel.shape[1])
    fm = (fmask[:, :Tm] * fok[:, :Tm])[..., None]
    fw = fm
    fid = frame_ids(ids, reps, Tm) if phones is not None else None
    if phones is not None and unclear_floor is not None:
        with torch.no_grad():
            lt = phones(torch.where(fm > 0, mel[:, :Tm], math.log(1e-7))).float()
            fw = fm * (2 * lt.softmax(-1).gather(-1, fid[..., None])).clamp(unclear_floor, 1.0)
    err = ((out[:, :Tm] - mel[:, :Tm]).abs() * fw).sum((0, 1))
    sums = [err.sum() / 100,
            (((dur - torch.log1p(reps.float())) ** 2) * lmask).sum(),
            (((pp - pitch) ** 2) * lmask).sum(),
            (((ep - energy) ** 2) * lmask).sum(),
            err.detach(),
            torch.zeros(())]
    if phones is not None:
        sums[5] = phone_ce(phones, out[:, :Tm], fm[..., 0], fid)
    return sums, fm.sum(), lmask.sum()


def phone_ce(phones, out, fm, fid):
    """The classifier's cross-entropy on mel frames out (B T 100), summed over the frames fm
    (B T) counts, each frame's symbol fid (B T)."""
    # Frames past an utterance's end read as the silence the classifier was padded with.
    logits = phones(torch.where(fm[..., None] > 0, out, math.log(1e-7)))
    ce = F.cross_entropy(logits.float().transpose(1, 2), fid, reduction="none")
    return (ce * fm).sum()


def voice_phone_loss(ac, batch, tag, mask, fp32, phones, shares):
    """The classifier's cross-entropy (summed) on what the female and male voices say: the
    decoder fed the teacher's timing, pitch and energy under the voice's own row, the blend
    of the speakers' rows the export gives it (shares: the female voice's share of the male
    row and of the third speaker's, then the male voice's of the female row and the
    third's), which no target ever trains directly. -> (sum, frames counted)."""
    ids, reps, pitch, energy, smask, _, _, fok, spk, _, ctrl = batch
    sel = spk < 2
    if not bool(sel.any()):
        return torch.zeros(()), torch.zeros(())
    fo, ft, mo, mt = shares
    rows = torch.from_numpy(tn.blend(ac.speakers.detach().numpy(), (fo, mo), (ft, mt)))
    ids, reps, pitch, energy, smask, fok = ids[sel], reps[sel], pitch[sel], energy[sel], smask[sel], fok[sel]
    with torch.autocast("cpu", dtype=torch.bfloat16, enabled=not fp32):
        g = ac.cond(torch.cat([rows[spk[sel]], ac.tag(tag[sel]), ctrl[sel] * mask[sel], mask[sel]], dim=1))
        x, _, _, _ = ac.encode(ids, g, smask)
        out, fmask = ac.decode(x, pitch, energy, reps, g, smask)
    Tm = min(out.shape[1], fok.shape[1])
    fm = fmask[:, :Tm] * fok[:, :Tm]
    return phone_ce(phones, out[:, :Tm].float(), fm, frame_ids(ids, reps, Tm)), fm.sum()


@torch.no_grad()
def heldout_losses(ac, items, fp32, batch=16, split=None):
    """Mel L1 (teacher-forced) and duration and pitch errors on held-out utterances,
    read as plain synthesis reads them: no tag, no control flags. With split, also
    the mel L1 of the bands below it and of those from it."""
    ac.eval()
    tot, n_mel, n_sym = [0.0, 0.0, 0.0], 0.0, 0.0
    bands = torch.zeros(tn.BANDS, dtype=torch.float64)
    for k in range(0, len(items), batch):
        b = collate(items, range(k, min(k + batch, len(items))))
        B = b[0].shape[0]
        sums, nm, ns = batch_losses(ac, b, torch.zeros(B, dtype=torch.long), torch.zeros(B, 12), fp32)
        tot = [t + float(x) for t, x in zip(tot, sums[:3])]
        bands += sums[4].double()
        n_mel, n_sym = n_mel + float(nm), n_sym + float(ns)
    ac.train()
    out = (tot[0] / max(1.0, n_mel), tot[1] / max(1.0, n_sym), tot[2] / max(1.0, n_sym))
    if split is not None:
        n = max(1.0, n_mel)
        out += (float(bands[:split].sum()) / n / split, float(bands[split:].sum()) / n / (tn.BANDS - split))
    return out


def rows_list(text):
    """--new-row-from's value: speaker rows, comma-separated, checked before the corpus loads."""
    try:
        rows = [int(x) for x in text.split(",")]
    except ValueError:
        rows = []
    if not rows or min(rows) < 0:
        raise argparse.ArgumentTypeError("not a comma-separated list of speaker rows: %r" % text)
    return rows


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("data")
    ap.add_argument("--minutes", type=float, default=60)
    ap.add_argument("--d", type=int, default=192)
    ap.add_argument("--ffn", type=int, default=384)
    ap.add_argument("--enc", type=int, default=4)
    ap.add_argument("--dec", type=int, default=4)
    ap.add_argument("--lr", type=float, default=1e-3)
    ap.add_argument("--max-frames", type=int, default=3000)
    ap.add_argument("--threads", type=int, default=8)
    ap.add_argument("--init", help="model directory to warm-start from when there is no checkpoint")
    ap.add_argument("--snapshot", type=int, default=1000)
    ap.add_argument("--dropout", type=float, default=0.0,
                    help="dropout on the encoder's and decoder's residual branches (training only)")
    ap.add_argument("--pred-dropout", type=float, default=0.0,
                    help="dropout in the duration, pitch and energy predictors (training only)")
    ap.add_argument("--heldout", default="feats-e.pt",
                    help="held-out features (in DATA_DIR) scored at every snapshot, when the file exists")
    ap.add_argument("--only", help="train only the parameters whose names begin with one of these "
                    "comma-separated prefixes (e.g. energy_pred); the rest stay as loaded")
    ap.add_argument("--level", default="mel", choices=("mel", "all", "none"),
                    help="raise quieter speakers' mel and energy (all), their mel only (mel), or keep "
                    "each teacher's own level (none); see level_speakers")
    ap.add_argument("--mel-from", type=int, metavar="BAND",
                    help="train only the mel projection's rows from BAND up: teaches top bands without "
                    "moving anything the lower bands say")
    ap.add_argument("--extend-band", metavar="BAND_PT", default="band.pt",
                    help="replace the band-limited male teacher's top mel bands with this extend_band.py "
                    "network's prediction (training and held-out targets; default DATA_DIR/band.pt when it "
                    "exists, 'none' to keep his recorded bands)")
    ap.add_argument("--phones", metavar="PHONES_PT",
                    help="add the cross-entropy of this phones.py classifier on the predicted mel to the loss, "
                    "so the symbols come out easier to tell apart")
    ap.add_argument("--phone-weight", type=float, default=3.0, help="the weight of that loss")
    ap.add_argument("--unclear-floor", type=float, metavar="W",
                    help="with --phones: frames the classifier cannot name in the teacher's recording (their "
                         "symbol's probability p under 0.5) count in the mel L1 by 2p, at least W")
    ap.add_argument("--add-speaker", metavar="FEATS_PT", action="append", default=[],
                    help="train on this prep_corpus.py --first-speaker file's speakers beside feats.pt's (in "
                    "DATA_DIR; repeatable); each new speaker's row starts as a copy of speaker --new-row-from's")
    ap.add_argument("--new-row-from", default=[1], type=rows_list,
                    help="the row new speakers start from, or one per new row, comma-separated (e.g. 1,0)")
    ap.add_argument("--keep-rows", help="comma-separated speaker rows that stay as loaded (e.g. 0,1 to teach "
                    "only an added speaker's row)")
    ap.add_argument("--band-limited", default=",".join(map(str, extend_band.BAND_LIMITED)),
                    help="comma-separated indices of the speakers whose top bands --extend-band replaces")
    ap.add_argument("--voice-phones", metavar="FO,FT,MO,MT",
                    help="with --phones: the classifier's loss also on what the two voices say under the "
                    "blended rows the export gives them (these shares; see voice_phone_loss), weight "
                    "--phone-weight")
    ap.add_argument("--deliveries", metavar="KINDS",
                    help="train only on utterances of these comma-separated deliveries (plain, spread, styled; "
                    "see delivery.py), e.g. plain: the teachers' own renders, none of them reshaped")
    ap.add_argument("--heard", metavar="DIRS",
                    help="comma-separated folders of the speaker rows in order (empty for a row left alone) whose "
                         "heard.tsv (heard.py) says which words of each render the recogniser lost: those words "
                         "are masked out of the losses")
    ap.add_argument("--heard-only", action="store_true",
                    help="of the rows --heard names, train only on the renders heard.tsv has")
    ap.add_argument("--heard-min-count", type=int, default=10, metavar="N",
                    help="mask only lost words that train.txt holds at least N times")
    ap.add_argument("--fp32", action="store_true",
                    help="products in float32 (default: bfloat16 autocast, several times faster where the CPU has AMX)")
    a = ap.parse_args()
    kinds = None
    if a.deliveries:
        kinds = set(a.deliveries.split(","))
        if not kinds <= {"plain", "spread", "styled"}:
            ap.error("--deliveries takes plain, spread and styled, not %s" % a.deliveries)
    voice_shares = None
    if a.voice_phones:
        try:
            voice_shares = tuple(float(x) for x in a.voice_phones.split(","))
        except ValueError:
            voice_shares = ()
        if len(voice_shares) != 4:
            ap.error("--voice-phones takes four comma-separated shares, not %s" % a.voice_phones)
        if not a.phones:
            ap.error("--voice-phones needs --phones")
    if a.heard_only and not a.heard:
        ap.error("--heard-only needs --heard")
    if a.unclear_floor is not None and not a.phones:
        ap.error("--unclear-floor needs --phones: the classifier is what tells an unclear frame")
    torch.set_num_threads(a.threads)
    ck_dir = os.path.join(a.data, "ckpt")
    os.makedirs(ck_dir, exist_ok=True)
    ck_path, log_path = os.path.join(ck_dir, "acoustic.pt"), os.path.join(ck_dir, "acoustic.log")
    feats = torch.load(os.path.join(a.data, "feats.pt"))
    items, stats = feats["items"], feats["stats"]
    del feats
    for it in items:
        it.pop("audio", None)
    # An added speaker is levelled to feats.pt's speakers, not they to him.
    ref = sorted({int(it["spk"]) for it in items}) if a.add_speaker else None
    for extra in a.add_speaker:
        more = torch.load(os.path.join(a.data, extra))
        for k, v in more["stats"]["ctrl"].items():
            stats["ctrl"].setdefault(k, v)
        for it in more["items"]:
            it.pop("audio", None)
        items += more["items"]
        del more
    n_speakers = 1 + max(int(it["spk"]) for it in items)
    if any("front_ok" in it for it in items):  # align_front.py has run: only what the front end agrees with
        items = [it for it in items if it.get("front_ok")]
    if kinds:
        items = [it for it in items if delivery.kind(it["name"]) in kinds]
        print("%d utterances of the %s deliveries" % (len(items), ",".join(sorted(kinds))), flush=True)
        if not items:
            sys.exit("train_acoustic: no utterance of the %s deliveries to train on" % ",".join(sorted(kinds)))
    if a.heard:
        m, w, k = mask_unheard(items, a.data, a.heard.split(","), os.path.join(a.data, "train.txt"),
                               a.heard_min_count)
        print("words the recogniser lost masked: %d in %d renders (%d renders not lined up, kept whole)" % (w, m, k),
              flush=True)
        if a.heard_only:
            # The rows left alone keep the share of their renders that the named rows
            # keep, so the speakers stay in the proportions training always had.
            rows = {i for i, d in enumerate(a.heard.split(",")) if d}
            named = [it for it in items if int(it["spk"]) in rows]
            share = sum(it["heard"] for it in named) / max(1, len(named))
            rest = [it for it in items if int(it["spk"]) not in rows]
            items = [it for it in named if it["heard"]] + random.Random(7).sample(rest, round(share * len(rest)))
            print("%d utterances: the transcribed renders (%.0f %%) and as large a share of the other rows'"
                  % (len(items), 100 * share), flush=True)
    limited = tuple(int(x) for x in a.band_limited.split(",") if x)
    if a.extend_band == "none":
        a.extend_band = None
    elif not os.path.exists(os.path.join(a.data, a.extend_band)):
        if a.extend_band != "band.pt":
            sys.exit("train_acoustic: no %s" % a.extend_band)
        print("no band.pt: the male voice's top bands learn his recordings' floor (extend_band.py makes it)",
              flush=True)
        a.extend_band = None
    else:
        a.extend_band = os.path.join(a.data, a.extend_band)
    targets(items, stats, a.extend_band, a.level, limited=limited, ref=ref)
    print("%d utterances" % len(items), flush=True)
    held_path = os.path.join(a.data, a.heldout)
    held = [it for it in torch.load(held_path)["items"] if it.get("front_ok")] if os.path.exists(held_path) else []
    for it in held:
        it.pop("audio", None)
    targets(held, stats, a.extend_band, a.level, quiet=True, limited=limited, ref=ref)
    # A fixed sample of plainly delivered training utterances scored the same
    # way: the gap to the held-out figures shows when the model starts learning
    # the sentences by heart.
    plain = [it for it in items if delivery.choose(it["name"]) == delivery.PLAIN
             and (ref is None or int(it["spk"]) in ref)]  # like the held-out set: the teachers only
    seen = random.Random(5).sample(plain, min(len(plain), len(held)))

    def score(step):
        if not held:
            return
        h, t = heldout_losses(ac, held, a.fp32), heldout_losses(ac, seen, a.fp32)
        line = "held-out step %d  mel %.4f dur %.4f pitch %.4f  (training sample: mel %.4f dur %.4f pitch %.4f)" % (
            (step,) + h + t)
        print(line, flush=True)
        with open(log_path, "a") as f:
            f.write(line + "\n")

    cfg = {"d": a.d, "ffn": a.ffn, "enc_layers": a.enc, "dec_layers": a.dec}
    ck = torch.load(ck_path) if os.path.exists(ck_path) else None
    init = None
    if ck:
        cfg = tn.ckpt_cfg(ck)
    elif a.init:
        init, _ = tn.load_model_dir(a.init)
        cfg["n_speakers"] = int(init.speakers.shape[0])
    ac = tn.Acoustic(**cfg)
    ac.set_dropout(a.dropout, a.pred_dropout)
    if init is not None:
        ac.load_state_dict(init.state_dict())
        print("warm start from %s" % a.init, flush=True)
    if ck:
        ac.load_state_dict(ck["model"])
    grown = n_speakers > ac.speakers.shape[0]
    if grown:
        with torch.no_grad():
            rows = ac.speakers.detach()
            n_new = n_speakers - rows.shape[0]
            src = a.new_row_from * n_new if len(a.new_row_from) == 1 else a.new_row_from
            if len(src) != n_new or not all(r < rows.shape[0] for r in src):
                sys.exit("train_acoustic: --new-row-from %s does not name one of the %d loaded rows for each of "
                         "the %d new ones" % (",".join(map(str, a.new_row_from)), rows.shape[0], n_new))
            ac.speakers = torch.nn.Parameter(torch.cat([rows, rows[src]]).clone())
        cfg["n_speakers"] = n_speakers
        print("%d speaker rows (new ones from rows %s)" % (n_speakers, ",".join(map(str, src))), flush=True)
    if a.mel_from is not None:
        a.only = "to_mel"
    if a.only:
        prefixes = tuple(a.only.split(","))
        for name, p in ac.named_parameters():
            p.requires_grad_(name.startswith(prefixes))
        n = sum(p.numel() for p in ac.parameters() if p.requires_grad)
        if not n:
            sys.exit("train_acoustic: no parameter begins with %s" % a.only)
        print("training %d parameters (%s) only" % (n, a.only), flush=True)
    opt = torch.optim.AdamW([p for p in ac.parameters() if p.requires_grad], lr=a.lr, betas=(0.9, 0.98),
                            weight_decay=0.01)
    step, epoch, pos, pass_len = 0, 0, 0, None
    if ck:
        try:
            if grown:  # the speaker table changed shape: its moments would not fit
                raise ValueError
            opt.load_state_dict(ck["opt"])
        except ValueError:  # saved before a parameter was added or grown: the moments start afresh
            print("optimiser state does not fit the model; starting it afresh", flush=True)
        step, epoch = ck["step"], ck["epoch"]
        # Where the pass stood: a resumed run goes on from there instead of
        # replaying the batches the pass began with. A checkpoint saved
        # before this was kept and still in its first pass stood at its step.
        # Over another corpus (a speaker added, other batch sizes) the
        # batches are not the ones counted, so that pass begins again.
        pos = ck.get("pos", step if epoch == 0 else 0)
        pass_len = ck.get("pass_len")
        if grown:
            pos = 0
    kept_rows = None
    if a.keep_rows:
        kept_rows = [int(x) for x in a.keep_rows.split(",")]
        kept_vals = ac.speakers.detach()[kept_rows].clone()
    keep = None
    if a.mel_from is not None:
        keep = (ac.to_mel.weight[:a.mel_from].detach().clone(), ac.to_mel.bias[:a.mel_from].detach().clone())
    t_start = time.time()
    t_end = t_start + a.minutes * 60
    t0, acc = time.time(), []

    def save():
        torch.save({"model": ac.state_dict(), "opt": opt.state_dict(), "step": step, "epoch": epoch, "pos": pos,
                    "pass_len": pass_len, "cfg": cfg}, ck_path + ".tmp")
        os.replace(ck_path + ".tmp", ck_path)

    phones = None
    if a.phones:
        import phones as ph
        phones = ph.load_phones(a.phones)
        print("phone loss from %s, weight %g" % (a.phones, a.phone_weight), flush=True)
    rng = torch.Generator().manual_seed(11)
    score(step)
    stop = []
    signal.signal(signal.SIGTERM, lambda *_: stop.append(1))

    while time.time() < t_end and not stop:
        order = batches(items, a.max_frames, random.Random(epoch))
        if pos and pass_len is not None and pass_len != len(order):
            print("the corpus is not the checkpoint's: epoch %d begins again" % epoch, flush=True)
            pos = 0
        pass_len = len(order)
        if pos:
            print("epoch %d goes on at batch %d of %d" % (epoch, min(pos, len(order)), len(order)), flush=True)
        for idx in order[pos:]:
            if time.time() >= t_end or stop:
                break
            batch = collate(items, idx)
            tag = batch[9]
            warm = min(1.0, (step + 1) / 300.0)
            # Cosine decay to a tenth over this run's time: each working
            # period ends on settled weights worth exporting.
            frac = min(1.0, (time.time() - t_start) / max(1.0, t_end - t_start))
            for gr in opt.param_groups:
                gr["lr"] = a.lr * warm * (0.1 + 0.9 * 0.5 * (1 + math.cos(math.pi * frac)))
            mask, tag = control_flags(tag, rng)
            sums, n_mel, n_sym = batch_losses(ac, batch, tag, mask, a.fp32, phones, a.unclear_floor)
            l_mel, l_dur, l_p, l_e = sums[0] / n_mel, sums[1] / n_sym, sums[2] / n_sym, sums[3] / n_sym
            l_ph = sums[5] / n_mel
            if voice_shares:
                v_sum, v_n = voice_phone_loss(ac, batch, tag, mask, a.fp32, phones, voice_shares)
                l_ph = l_ph + v_sum / torch.clamp(v_n, min=1.0)
            loss = l_mel + 0.5 * l_dur + 0.3 * l_p + 0.1 * l_e + a.phone_weight * l_ph
            opt.zero_grad()
            loss.backward()
            torch.nn.utils.clip_grad_norm_([p for p in ac.parameters() if p.requires_grad], 1.0)
            opt.step()
            if keep is not None:  # the rows below --mel-from, weight decay included, stay as loaded
                with torch.no_grad():
                    ac.to_mel.weight[:a.mel_from] = keep[0]
                    ac.to_mel.bias[:a.mel_from] = keep[1]
            if kept_rows is not None:
                with torch.no_grad():
                    ac.speakers[kept_rows] = kept_vals
            step += 1
            pos += 1
            acc.append((l_mel.item(), l_dur.item(), l_p.item(), l_e.item(), float(l_ph)))
            if step % 10 == 0:
                m = [sum(v) / len(v) for v in zip(*acc)]
                line = "step %d epoch %d  mel %.4f dur %.4f pitch %.4f energy %.4f%s  %.2f s/step" % (
                    step, epoch, m[0], m[1], m[2], m[3], "  phones %.4f" % m[4] if phones else "",
                    (time.time() - t0) / len(acc))
                print(line, flush=True)
                with open(log_path, "a") as f:
                    f.write(line + "\n")
                acc, t0 = [], time.time()
            if step % 50 == 0:
                save()
            if step % a.snapshot == 0:
                torch.save({"model": ac.state_dict(), "step": step, "cfg": cfg},
                           os.path.join(ck_dir, "acoustic-%d.pt" % step))
                score(step)
        else:
            epoch, pos = epoch + 1, 0
    save()


if __name__ == "__main__":
    main()

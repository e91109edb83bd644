/*
 * Turns text into phoneme symbol ids for the acoustic model. g2p_init loads two sorted lexicons, a
 * heteronym table, a quantized GRU encoder-decoder and two regexes into one tv_g2p record, and
 * g2p_free releases it. g2p_call normalizes numbers, maps each code point to cleaning bytes,
 * rewrites two abbreviations and long punctuation runs, then splits the bytes into tokens. Each
 * token with a lowercase letter goes through word_ids, which tries the heteronyms, lexicon.bin,
 * oov.bin, then clitic and underscore composition, and finally the model through a mutex-guarded
 * hash cache shared by every caller of the record. Lone punctuation maps through punct, and each
 * token's ids end with -1.
 */
#include "front/g2p.h"

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "front/rxsub.h"
#include "front/sb.h"
#include "front/symbols.h"
#include "runtime/error.h"

namespace {

// Reads a little-endian 32-bit value whatever the host's byte order; both asset formats store
// every header field and offset this way.
uint32_t rd32(const uint8_t *p) {
  return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

} // namespace

// Alternatives are tried left to right: a dotted or hyphenated name ending in a dot and 2 to 13
// letters, not touching an @, with an optional trailing slash; a word of letters with inner
// apostrophes, hyphens or underscores; a run of letters, digits and underscores; a run of dots,
// with spaces allowed between them; any other single non-space character.
const char *const kG2pTokenPattern =
    R"((?<!@)[a-z0-9]+(?:[.\-][a-z0-9]+){0,126}[.](?:[a-z]{2,13})\b/?(?!@)|[a-z](?:[a-z]|['\-_])+[a-z]|[a-z0-9_]+|\.(?:\s*\.)+|\S)";
// Matches a non-alphanumeric character followed by three or more copies of itself and captures the
// first, so runs shorter than four are left alone.
const char *const kG2pRunPattern = R"(([^a-z0-9])\1{3,})";

// ---------------------------------------------------------------- lexicons

void lex_free(tv_lexicon *lx) {
  if (!lx) return;
  // Every pointer in lx points into this one file buffer; zeroing afterwards leaves no pointer
  // into freed memory.
  tv_free(lx->file);
  memset(lx, 0, sizeof *lx);
}

// Layout: a 20-byte header (magic, version 1, entry count n, key bytes K, value bytes V), then n+1
// key offsets at 20, n+1 value offsets at 24+4n, K key bytes at 28+8n and V value bytes after
// them. With n=2 the key offsets span 20..32, the value offsets 32..44, and the keys start at 44.
// The whole file stays in memory and lx points into it.
int lex_load(tv_lexicon *lx, const char *path) {
  memset(lx, 0, sizeof *lx);
  char *buf = NULL;
  size_t len = 0;
  if (tv_read_file(path, &buf, &len) != 0) {
    tv_seterr("tovantts front: cannot open %s", path);
    return -1;
  }
  const uint8_t *p = (const uint8_t *)buf;
  if (len < 20 || memcmp(buf, "TVLX", 4) != 0) {
    tv_free(buf);
    tv_seterr("tovantts front: bad lexicon %s", path);
    return -1;
  }
  if (rd32(p + 4) != 1) {
    tv_free(buf);
    tv_seterr("tovantts front: bad lexicon version");
    return -1;
  }
  uint64_t n = rd32(p + 8), K = rd32(p + 12), V = rd32(p + 16);
  // The bound covers both offset tables and both blobs; with n, K and V read from 32 bits,
  // 28+8n+K+V cannot overflow 64 bits.
  if (len < n || len < 28 + 8 * n + K + V) {
    tv_free(buf);
    tv_seterr("tovantts front: truncated asset");
    return -1;
  }
  const uint8_t *koff = p + 20, *voff = p + 24 + 4 * n;
  const uint8_t *keys = p + 28 + 8 * n, *vals = keys + K;
  bool bad = false;
  // Offsets must not decrease and the last must stay inside its blob, so every slice [off[i],
  // off[i+1]) lies within keys or vals. The key order that lex_find needs is not checked.
  for (uint64_t i = 0; i < n && !bad; i++) {
    if (rd32(koff + 4 * i) > rd32(koff + 4 * i + 4)) bad = true;
    if (rd32(voff + 4 * i) > rd32(voff + 4 * i + 4)) bad = true;
  }
  if (rd32(koff + 4 * n) > K || rd32(voff + 4 * n) > V) bad = true;
  // Values are symbol ids; one outside the table would reach the acoustic
  // model's embedding.
  for (uint64_t i = 0; i < V && !bad; i++)
    if (vals[i] >= TV_NSYM) bad = true;
  if (bad) {
    tv_free(buf);
    tv_seterr("tovantts front: bad lexicon %s", path);
    return -1;
  }
  lx->file = buf;
  lx->n = (uint32_t)n;
  lx->K = (uint32_t)K;
  lx->V = (uint32_t)V;
  lx->koff = koff;
  lx->voff = voff;
  lx->keys = keys;
  lx->vals = vals;
  return 0;
}

// Binary search over keys ordered bytewise, with a key that is a prefix of another sorting first:
// comparing stored "abc" with "ab", the two common bytes match and the longer stored key is
// greater, so the search moves left. An entry with an empty value returns non-NULL with *vlen 0,
// which table_ids treats differently from absence.
const uint8_t *lex_find(const tv_lexicon *lx, const char *key, int32_t klen, int32_t *vlen) {
  int64_t lo = 0, hi = (int64_t)lx->n - 1;
  while (lo <= hi) {
    int64_t mid = lo + (hi - lo) / 2;
    uint32_t a = rd32(lx->koff + 4 * mid), b = rd32(lx->koff + 4 * mid + 4);
    int32_t kl = (int32_t)(b - a);
    int32_t common = kl < klen ? kl : klen;
    int c = common ? memcmp(lx->keys + a, key, (size_t)common) : 0;
    if (c == 0) c = kl < klen ? -1 : kl > klen ? 1 : 0;
    if (c == 0) {
      uint32_t va = rd32(lx->voff + 4 * mid), vb = rd32(lx->voff + 4 * mid + 4);
      *vlen = (int32_t)(vb - va);
      return lx->vals + va;
    }
    if (c < 0) lo = mid + 1;
    else hi = mid - 1;
  }
  *vlen = 0;
  return NULL;
}

// ---------------------------------------------------------------- the model

void gru_free(tv_gru *m) {
  if (!m) return;
  void *arrays[] = {m->enc_in, m->dec_in, m->enc_w, m->dec_w, m->out_w, m->enc_s, m->enc_b,
                    m->dec_s,  m->dec_b,  m->out_s, m->out_b, m->map};
  for (void *a : arrays) tv_free(a);
  memset(m, 0, sizeof *m);
}

// After the 20-byte header (magic, version 1, H, vin, vout) the arrays follow back to back in the
// order taken below: float rows of 3H gate values per input and per output code, int8 recurrent
// and output matrices each followed by per-row float scales and biases, and vout 32-bit entries of
// map. Each array is copied out, so the file buffer is freed before returning.
int gru_load(tv_gru *m, const char *path) {
  memset(m, 0, sizeof *m);
  char *buf = NULL;
  size_t len = 0;
  if (tv_read_file(path, &buf, &len) != 0) {
    tv_seterr("tovantts front: cannot open %s", path);
    return -1;
  }
  const uint8_t *p = (const uint8_t *)buf;
  const char *err = NULL;
  if (len < 20 || memcmp(buf, "TVGR", 4) != 0) err = "tovantts front: bad gru.bin";
  else if (rd32(p + 4) != 1) err = "tovantts front: bad gru.bin version";
  if (err) {
    tv_free(buf);
    tv_seterr("%s", err);
    return -1;
  }
  uint32_t H = rd32(p + 8), vin = rd32(p + 12), vout = rd32(p + 16);
  // H must be a multiple of 32 for dot_i8's blocks and at most 512 for gru_run's stack buffers;
  // vin must cover codes 0..2 and vout the start code 2 and stop code 3 that gru_run uses.
  if (H < 32 || H > 512 || H % 32 || vin < 3 || vin > 4096 || vout < 4 || vout > 4096) {
    tv_free(buf);
    tv_seterr("tovantts front: unsupported GRU size");
    return -1;
  }
  m->H = (int32_t)H;
  m->vin = (int32_t)vin;
  m->vout = (int32_t)vout;
  uint64_t at = 20, G = 3ull * H;
  // Copies the next count elements of size bytes into a block of its own.
  auto take = [&](void **dst, uint64_t count, uint64_t size) {
    // Once one take fails, the later calls do nothing, so a single check after the last call
    // covers them all.
    if (err) return;
    uint64_t bytes = count * size;
    if (at + bytes > len) {
      err = "tovantts front: truncated asset";
      return;
    }
    *dst = tv_malloc((size_t)bytes);
    if (!*dst) {
      err = "tovantts front: out of memory";
      return;
    }
    memcpy(*dst, p + at, (size_t)bytes);
    at += bytes;
  };
  take((void **)&m->enc_in, vin * G, 4);
  take((void **)&m->dec_in, vout * G, 4);
  take((void **)&m->enc_w, G * H, 1);
  take((void **)&m->enc_s, G, 4);
  take((void **)&m->enc_b, G, 4);
  take((void **)&m->dec_w, G * H, 1);
  take((void **)&m->dec_s, G, 4);
  take((void **)&m->dec_b, G, 4);
  take((void **)&m->out_w, (uint64_t)vout * H, 1);
  take((void **)&m->out_s, vout, 4);
  take((void **)&m->out_b, vout, 4);
  take((void **)&m->map, vout, 4);
  tv_free(buf);
  // gru_free releases whichever arrays were already filled before the error is set.
  if (err) {
    gru_free(m);
    tv_seterr("%s", err);
    return -1;
  }
  return 0;
}

namespace {

// int8 row times single-precision values, summed in single precision per
// block of 32 and the blocks in double.
double dot_i8(const int8_t *w, const float *x, int32_t H) {
  double total = 0;
  // The blocks of 32 come out exact only because gru_load requires H to be a multiple of 32.
  for (int32_t b = 0; b < H; b += 32) {
    float acc = 0;
    for (int32_t k = 0; k < 32; k++) acc += (float)w[b + k] * x[b + k];
    total += acc;
  }
  return total;
}

double sigmoid(double v) { return 1.0 / (1.0 + exp(-v)); }

// One GRU step. g gets the recurrent pre-activations for the reset, update and candidate gates
// (each row's int8 dot product times its scale, plus its bias), and x supplies the input's gate
// values in the same three bands of H. The reset gate scales only the recurrent part of the
// candidate. The new state mixes the old state and the candidate by the update gate. hf is filled
// before the loop, so every row sees the old state.
void cell(const tv_gru *m, const float *x, const int8_t *W, const float *scale, const float *bias,
          double *h, float *hf, double *g) {
  const int32_t H = m->H;
  for (int32_t j = 0; j < H; j++) hf[j] = (float)h[j];
  for (int32_t i = 0; i < 3 * H; i++)
    g[i] = (double)bias[i] + (double)scale[i] * dot_i8(W + (size_t)i * H, hf, H);
  for (int32_t j = 0; j < H; j++) {
    double r = sigmoid((double)x[j] + g[j]);
    double z = sigmoid((double)x[H + j] + g[H + j]);
    double nn = tanh((double)x[2 * H + j] + r * g[2 * H + j]);
    h[j] = z * h[j] + (1 - z) * nn;
  }
}

} // namespace

// Greedy encoder-decoder. Letters a..z are input codes 3..28 ('a' is 97-94), anything else is code
// 1, and code 2 closes the word, so "ab" feeds 3, 4, 2. The decoder starts from code 2 with the
// encoder's final state, feeds back each step's best output, and stops at code 3 or after
// G2P_MAX_PREDICT steps; out must hold that many. The outputs are model codes, not symbol ids.
int32_t gru_run(const tv_gru *m, const char *word, int32_t len, int32_t *out) {
  const int32_t H = m->H;
  double h[512], g[1536];
  float hf[512];
  for (int32_t j = 0; j < H; j++) h[j] = 0;
  const size_t G = 3 * (size_t)H;
  for (int32_t i = 0; i <= len; i++) {
    int32_t sym = 2;
    if (i < len) {
      unsigned char c = (unsigned char)word[i];
      sym = c >= 'a' && c <= 'z' ? c - 94 : 1;
    }
    // A code beyond the model's input vocabulary falls back to the "other" code.
    if (sym >= m->vin) sym = 1;
    cell(m, m->enc_in + (size_t)sym * G, m->enc_w, m->enc_s, m->enc_b, h, hf, g);
  }
  int32_t prev = 2, n = 0;
  for (int32_t step = 0; step < G2P_MAX_PREDICT; step++) {
    cell(m, m->dec_in + (size_t)prev * G, m->dec_w, m->dec_s, m->dec_b, h, hf, g);
    // cell left hf holding the state from before its update, and the output layer needs the new
    // state.
    for (int32_t j = 0; j < H; j++) hf[j] = (float)h[j];
    int32_t best = 0;
    double bestv = 0;
    for (int32_t o = 0; o < m->vout; o++) {
      double v = (double)m->out_b[o] + (double)m->out_s[o] * dot_i8(m->out_w + (size_t)o * H, hf, H);
      // The strict comparison keeps the lowest code on ties; o == 0 seeds the maximum whatever its
      // sign.
      if (o == 0 || v > bestv) best = o, bestv = v;
    }
    if (best == 3) break;
    out[n++] = best;
    prev = best;
  }
  return n;
}

// ---------------------------------------------------------------- the cache

namespace {

// 32-bit FNV-1a over the word's bytes; only its low bits choose the starting slot.
uint32_t fnv1a(const char *s, int32_t n) {
  uint32_t h = 0x811C9DC5u;
  for (int32_t i = 0; i < n; i++) h = (h ^ (unsigned char)s[i]) * 16777619u;
  return h;
}

// True only when key equals the n bytes of w exactly, not when it merely starts with them.
bool same_key(const char *key, const char *w, int32_t n) {
  return strncmp(key, w, (size_t)n) == 0 && key[n] == 0;
}

} // namespace

// Open-addressing table with linear probing under c->mu; the slot mask needs G2P_CACHE_SLOTS to be
// a power of two. A probe ends only at an empty slot, and once entries reach G2P_CACHE_MAX the
// whole table is cleared instead of evicting single entries. The model runs with the lock
// released, so two threads may predict the same word; the first to insert keeps its entry.
int32_t predict_cached(const tv_g2p *g, const char *word, int32_t len, int32_t *out) {
  g2p_cache *c = g->cache;
  const uint32_t start = fnv1a(word, len) & (G2P_CACHE_SLOTS - 1);
  pthread_mutex_lock(&c->mu);
  // Slots are allocated lazily on the first insert, so until then every lookup misses.
  if (c->slots) {
    for (uint32_t s = start; c->slots[s].key; s = (s + 1) & (G2P_CACHE_SLOTS - 1)) {
      if (same_key(c->slots[s].key, word, len)) {
        int32_t k = c->slots[s].count;
        for (int32_t i = 0; i < k; i++) out[i] = c->slots[s].ids[i];
        pthread_mutex_unlock(&c->mu);
        return k;
      }
    }
  }
  pthread_mutex_unlock(&c->mu);

  int32_t raw[G2P_MAX_PREDICT];
  int32_t nr = gru_run(&g->gru, word, len, raw), k = 0;
  for (int32_t i = 0; i < nr; i++) {
    // map turns model codes into symbol ids; a code mapping outside the symbol table is dropped,
    // so k can be less than nr.
    int32_t sym = g->gru.map[raw[i]];
    if (sym >= 0 && sym < TV_NSYM) out[k++] = sym;
  }

  // The key is allocated before the lock is taken; if allocation fails the result is still
  // returned, just not cached.
  char *key = (char *)malloc((size_t)len + 1);
  if (key) {
    memcpy(key, word, (size_t)len);
    key[len] = 0;
  }
  pthread_mutex_lock(&c->mu);
  c->runs++;
  if (key && !c->slots) c->slots = (g2p_slot *)calloc(G2P_CACHE_SLOTS, sizeof(g2p_slot));
  if (key && c->slots) {
    if (c->entries >= G2P_CACHE_MAX) {
      for (uint32_t s = 0; s < G2P_CACHE_SLOTS; s++) free(c->slots[s].key);
      memset(c->slots, 0, sizeof(g2p_slot) * G2P_CACHE_SLOTS);
      c->entries = 0;
    }
    // Probes again under the lock, since the table may have gained this word or been cleared while
    // the lock was released.
    uint32_t s = start;
    while (c->slots[s].key && !same_key(c->slots[s].key, word, len)) s = (s + 1) & (G2P_CACHE_SLOTS - 1);
    if (c->slots[s].key) {
      free(key); // another thread got here first
    } else {
      c->slots[s].key = key;
      // Ids are stored narrowed to int8.
      for (int32_t i = 0; i < k; i++) c->slots[s].ids[i] = (int8_t)out[i];
      c->slots[s].count = k;
      c->entries++;
    }
    // Ownership has passed to the slot or the copy was freed, so the free below runs only when the
    // slot table could not be allocated.
    key = NULL;
  }
  pthread_mutex_unlock(&c->mu);
  free(key);
  return k;
}

// ---------------------------------------------------------------- the record

namespace {

// Classes of the last sound before a clitic and the ids of the clitics'
// sounds; false when the table lacks one of them.
bool end_init(tv_g2p *g, char *const *sym, const int32_t *sorted) {
  static const char *const sibilant[] = {"S", "Z", "SH", "ZH", "CH", "JH"};
  static const char *const voiceless[] = {"P", "T", "K", "F", "TH"};
  for (int32_t id = 0; id < TV_NSYM; id++) {
    const char *n = sym[id];
    size_t len = strlen(n);
    uint8_t c = G2P_END_VOICED;
    // A speech symbol whose name ends in a digit, such as "AH0", counts as a vowel; consonants
    // outside both lists count as voiced.
    if (id >= TV_SYM_SPEECH && len > 0 && n[len - 1] >= '0' && n[len - 1] <= '9') c = G2P_END_VOWEL;
    for (const char *x : sibilant)
      if (strcmp(n, x) == 0) c = G2P_END_SIBILANT;
    for (const char *x : voiceless)
      if (strcmp(n, x) == 0) c = G2P_END_VOICELESS;
    g->end_class[id] = c;
  }
  struct {
    int32_t *id;
    const char *name;
  } ends[] = {{&g->end_s, "S"},     {&g->end_z, "Z"},   {&g->end_ih0, "IH0"}, {&g->end_ah0, "AH0"},
              {&g->end_er0, "ER0"}, {&g->end_l, "L"},   {&g->end_d, "D"},     {&g->end_v, "V"},
              {&g->end_r, "R"},     {&g->end_m, "M"}};
  // Every clitic sound must exist in the table; a negative sym_lookup result fails initialisation.
  for (auto &e : ends)
    if ((*e.id = sym_lookup(sym, sorted, e.name)) < 0) return false;
  return true;
}

} // namespace

// Releases what g2p_init may have set. Cache keys come from malloc and are freed with free, while
// the cache record, from tv_calloc, goes back through tv_free.
void g2p_free(tv_g2p *g) {
  if (!g) return;
  numwords_free(&g->nw);
  lex_free(&g->lex);
  lex_free(&g->oov);
  gru_free(&g->gru);
  het_free(&g->het);
  tv_rx_free(g->run_rx);
  tv_rx_free(g->token_rx);
  if (g->cache) {
    if (g->cache->slots)
      for (uint32_t s = 0; s < G2P_CACHE_SLOTS; s++) free(g->cache->slots[s].key);
    free(g->cache->slots);
    pthread_mutex_destroy(&g->cache->mu);
    tv_free(g->cache);
  }
  memset(g, 0, sizeof *g);
}

// Loads the five assets from dir in order, then compiles both patterns. On any failure g2p_free
// releases whatever was set and -1 is returned, with the error text set by the failing step or
// here.
int g2p_init(tv_g2p *g, const char *dir, const ucd *u, char *const *sym, const int32_t *sym_sorted) {
  memset(g, 0, sizeof *g);
  g->u = u;
  std::string d = dir;
  std::string path;
  if (numwords_init(&g->nw, u) != 0) goto fail;
  path = d + "/lexicon.bin";
  if (lex_load(&g->lex, path.c_str()) != 0) goto fail;
  path = d + "/oov.bin";
  if (lex_load(&g->oov, path.c_str()) != 0) goto fail;
  path = d + "/gru.bin";
  if (gru_load(&g->gru, path.c_str()) != 0) goto fail;
  path = d + "/hetero.tsv";
  if (het_load(&g->het, path.c_str(), sym, sym_sorted) != 0) goto fail;
  g->run_rx = tv_rx_compile(u, kG2pRunPattern, 0);
  if (!g->run_rx) goto fail;
  g->token_rx = tv_rx_compile(u, kG2pTokenPattern, 0);
  if (!g->token_rx) goto fail;
  g->cache = (g2p_cache *)tv_calloc(sizeof(g2p_cache));
  if (!g->cache) goto fail;
  if (pthread_mutex_init(&g->cache->mu, NULL) != 0) {
    tv_free(g->cache);
    g->cache = NULL;
    tv_seterr("tovantts front: out of memory");
    goto fail;
  }
  // Only these seven ASCII marks get ids; a mark missing from the symbol table keeps -1, and its
  // token yields no id.
  for (int i = 0; i < 128; i++) g->punct[i] = -1;
  for (const char *c = ",.?!;:-"; *c; c++) {
    char name[2] = {*c, 0};
    g->punct[(int)*c] = sym_lookup(sym, sym_sorted, name);
  }
  if (!end_init(g, sym, sym_sorted)) {
    tv_seterr("tovantts front: symbol table lacks a phoneme");
    goto fail;
  }
  return 0;
fail:
  g2p_free(g);
  return -1;
}

// Nonzero only for an all-ASCII word present in lexicon.bin, including entries whose value is
// empty.
int g2p_in_cmu(const tv_g2p *g, const char *word) {
  int32_t n = 0;
  for (; word[n]; n++)
    if ((unsigned char)word[n] > 127) return 0;
  int32_t vl = 0;
  return lex_find(&g->lex, word, n, &vl) != NULL;
}

namespace {

// Growing id buffer that starts at 256 entries and doubles. push returns false when realloc fails
// and keeps what was stored. There is no destructor; g2p_call either hands p to its caller or
// frees it.
struct IdList {
  int32_t *p = nullptr;
  int32_t n = 0, cap = 0;
  bool push(int32_t v) {
    if (n == cap) {
      int32_t c = cap ? cap * 2 : 256;
      int32_t *q = (int32_t *)realloc(p, sizeof(int32_t) * (size_t)c);
      if (!q) return false;
      p = q;
      cap = c;
    }
    p[n++] = v;
    return true;
  }
};

bool has_lower(const char *s, int32_t n) {
  for (int32_t i = 0; i < n; i++)
    if (s[i] >= 'a' && s[i] <= 'z') return true;
  return false;
}

// Replaces every occurrence of from by to in the byte text s.
void replace_all(uint32_t *flag, u32s *s, const char *from, const char *to) {
  // Matches left to right without overlap, comparing code points with the bytes of from. The
  // result replaces s only when no error was raised; on error s stays as it was.
  int32_t fn = (int32_t)strlen(from);
  u32s o = {};
  int32_t i = 0;
  while (i < s->n) {
    bool hit = i + fn <= s->n;
    for (int32_t k = 0; hit && k < fn; k++) hit = s->p[i + k] == (uint32_t)(unsigned char)from[k];
    if (hit) {
      u32s_ascii(flag, &o, to);
      i += fn;
    } else {
      u32s_push(flag, &o, s->p[i++]);
    }
  }
  if (!*flag) u32s_move(s, &o);
  u32s_free(&o);
}

// The token and its neighbours, for the heteronyms' choice.
struct Context {
  const char *const *toks;
  const int32_t *lens;
  int32_t n, i;
};

// A heteronym's, lexicon.bin's or oov.bin's ids for w: false when none of
// them has w (or lexicon.bin's value is empty), so it is left to prediction.
bool table_ids(uint32_t *flag, const tv_g2p *g, const Context &c, const char *w, int32_t wl, int32_t *buf,
               int32_t *k) {
  *k = 0;
  // Heteronyms win over both lexicons; het_choose picks one reading from the neighbouring tokens.
  if (const het_word *h = het_find(&g->het, w, wl)) {
    uint8_t b[G2P_MAX_IDS];
    *k = het_choose(flag, &g->het, h, c.toks, c.lens, c.n, c.i, b);
    for (int32_t j = 0; j < *k; j++) buf[j] = b[j];
    return true;
  }
  int32_t vl = 0;
  const uint8_t *v = lex_find(&g->lex, w, wl, &vl);
  // An empty value in lexicon.bin sends the word to prediction without consulting oov.bin.
  if (v && vl == 0) return false;
  if (!v) v = lex_find(&g->oov, w, wl, &vl);
  if (!v) return false;
  // buf holds G2P_MAX_IDS ids, so longer values are cut.
  if (vl > G2P_MAX_IDS) vl = G2P_MAX_IDS;
  for (int32_t j = 0; j < vl; j++) buf[j] = v[j];
  *k = vl;
  return true;
}

// The whole text after the apostrophe must equal one entry, so "s" matches but "st" does not.
bool is_clitic(const char *c, int32_t cl) {
  static const char *const clitics[] = {"s", "re", "ll", "d", "ve", "m"};
  for (const char *x : clitics)
    if ((int32_t)strlen(x) == cl && memcmp(c, x, (size_t)cl) == 0) return true;
  return false;
}

// The sounds of a clitic after a stem ending in sound class `last`: the
// English rule ("cat's" S, "dog's" Z, "judge's" IH Z; "it'll" AH L, "who'll"
// L). Writes at most two ids and returns how many.
int32_t clitic_ids(const tv_g2p *g, char c0, uint8_t last, int32_t *out) {
  bool vowel = last == G2P_END_VOWEL;
  int32_t k = 0;
  switch (c0) {
  // For "judge's" the stem ends in JH, a sibilant, giving IH0 then Z; for "it's", after voiceless
  // T, only S.
  case 's':
    if (last == G2P_END_SIBILANT) out[k++] = g->end_ih0;
    out[k++] = last == G2P_END_VOICELESS ? g->end_s : g->end_z;
    return k;
  case 'r': // 're
    // After a vowel "'re" is just R; otherwise it is ER0.
    out[k++] = vowel ? g->end_r : g->end_er0;
    return k;
  default: // 'll, 'd, 've, 'm
    if (!vowel) out[k++] = g->end_ah0;
    // 'm also lands in this branch and takes M.
    out[k++] = c0 == 'l' ? g->end_l : c0 == 'd' ? g->end_d : c0 == 'v' ? g->end_v : g->end_m;
    return k;
  }
}

int32_t word_ids(uint32_t *flag, const tv_g2p *g, const Context &c, const char *w, int32_t wl, int32_t *buf);

// A word the tables lack that holds apostrophes or underscores. The model
// only knows letters (anything else is one "other" input), so "mother's"
// came out as "mother is" and "snake_case" as a blur. A word ending in a
// clitic is its stem's pronunciation with the clitic's sounds; otherwise
// apostrophes are dropped ("o'brien" is "obrien"); underscores join the
// pronunciations of their parts. The stem is looked up in the tables as it
// stands; what goes on to word_ids holds no apostrophe, so this recurses at
// most twice. Returns -1 when the word has neither.
int32_t joined_ids(uint32_t *flag, const tv_g2p *g, const Context &c, const char *w, int32_t wl, int32_t *buf) {
  // The last apostrophe splits the stem from a possible clitic. For "dog's", sl=3 and the suffix
  // "s" is a clitic; the stem has no apostrophe of its own, so "dog" goes to word_ids and its
  // voiced last sound adds Z.
  const char *ap = (const char *)memrchr(w, '\'', (size_t)wl);
  if (ap) {
    int32_t sl = (int32_t)(ap - w);
    bool clitic = is_clitic(ap + 1, wl - sl - 1);
    int32_t k = 0;
    // A stem with an apostrophe of its own is first looked up as it stands
    // ("she'd've" is "she'd" and "'ve").
    if (!clitic || !memchr(w, '\'', (size_t)sl) || !table_ids(flag, g, c, w, sl, buf, &k)) {
      std::string bare;
      // Without a clitic the whole word loses its apostrophes; with one, only the stem is kept.
      for (int32_t j = 0; j < (clitic ? sl : wl); j++)
        if (w[j] != '\'') bare.push_back(w[j]);
      k = bare.empty() ? 0 : word_ids(flag, g, c, bare.data(), (int32_t)bare.size(), buf);
    }
    // The clitic is added only when the stem produced ids, there is room for two more, and the
    // last id can index end_class.
    if (clitic && k > 0 && k + 2 <= G2P_MAX_IDS && buf[k - 1] >= 0 && buf[k - 1] < TV_NSYM)
      k += clitic_ids(g, ap[1], g->end_class[buf[k - 1]], buf + k);
    return k;
  }
  // Underscore parts are converted one at a time and concatenated; parts without a lowercase
  // letter add nothing, and the total is cut at G2P_MAX_IDS.
  if (!memchr(w, '_', (size_t)wl)) return -1;
  int32_t k = 0, part[G2P_MAX_IDS];
  for (int32_t a = 0; a < wl && !*flag;) {
    int32_t b = a;
    while (b < wl && w[b] != '_') b++;
    int32_t pk = has_lower(w + a, b - a) ? word_ids(flag, g, c, w + a, b - a, part) : 0;
    for (int32_t j = 0; j < pk && k < G2P_MAX_IDS; j++) buf[k++] = part[j];
    a = b + 1;
  }
  return k;
}

// Ids of one word: a table's, else the composition above, else the model's.
int32_t word_ids(uint32_t *flag, const tv_g2p *g, const Context &c, const char *w, int32_t wl, int32_t *buf) {
  int32_t k = 0;
  if (table_ids(flag, g, c, w, wl, buf, &k)) return k;
  if ((k = joined_ids(flag, g, c, w, wl, buf)) >= 0) return k;
  std::string word(w, (size_t)wl);
  return predict_cached(g, word.c_str(), wl, buf);
}

} // namespace

// Writes the ids of each token followed by -1, with the final -1 removed, into a buffer the caller
// frees with free. On any error, raised in *flag here or by a callee, *ids stays NULL and *count
// 0. For "hi, you" the result is the ids of hi, -1, the comma's id, -1, then the ids of you.
void g2p_call(uint32_t *flag, const tv_g2p *g, const uint32_t *text, int32_t n, int32_t **ids,
              int32_t *count) {
  *ids = NULL;
  *count = 0;
  if (*flag) return;
  const ucd *u = g->u;
  u32s s = {}, t = {};
  nw_normalize_numbers(flag, &g->nw, text, n, &s);
  // One code point per cleaning byte from here on.
  for (int32_t i = 0; i < s.n && !*flag; i++) {
    uint32_t len = 0;
    const char *c = ucd_g2p_clean(u, s.p[i], &len);
    for (uint32_t k = 0; k < len; k++) u32s_push(flag, &t, (unsigned char)c[k]);
  }
  replace_all(flag, &t, "i.e.", "that is");
  replace_all(flag, &t, "e.g.", "for example");
  // Each match of the run pattern is replaced by three rxm_put writes with argument 1.
  rx_subf_inplace(flag, g->run_rx, &t, [](uint32_t *fl, const int32_t *m, const uint32_t *tx, u32s *o) {
    for (int k = 0; k < 3; k++) rxm_put(fl, o, m, tx, 1);
  });

  // Tokens first: heteronyms look at their neighbours.
  std::string bytes;
  std::vector<int32_t> start, length;
  {
    int32_t pos = 0, m[TV_RX_MREC];
    bytes.reserve((size_t)t.n);
    // Tokens are appended back to back in bytes, and start and length locate each one; each code
    // point is narrowed to one byte, which holds because the cleaning step emitted bytes.
    while (!*flag && tv_rx_next(flag, g->token_rx, t.p, t.n, &pos, m)) {
      start.push_back((int32_t)bytes.size());
      length.push_back(m[1] - m[0]);
      for (int32_t i = m[0]; i < m[1]; i++) bytes.push_back((char)t.p[i]);
    }
  }
  u32s_free(&s);
  u32s_free(&t);
  if (*flag) return;
  int32_t nt = (int32_t)start.size();
  std::vector<const char *> toks((size_t)nt);
  // toks is built only after tokenising ends, since growing bytes could move its storage.
  for (int32_t i = 0; i < nt; i++) toks[(size_t)i] = bytes.data() + start[(size_t)i];

  IdList out;
  bool nomem = false;
  for (int32_t i = 0; i < nt && !*flag && !nomem; i++) {
    const char *w = toks[(size_t)i];
    int32_t wl = length[(size_t)i];
    int32_t buf[G2P_MAX_IDS];
    int32_t k = 0;
    // A token with no lowercase letter yields one mapped mark or nothing; either way it still gets
    // its -1 separator.
    if (!has_lower(w, wl)) {
      if (wl == 1 && (unsigned char)w[0] < 128 && g->punct[(int)w[0]] >= 0) buf[k++] = g->punct[(int)w[0]];
    } else {
      k = word_ids(flag, g, {toks.data(), length.data(), nt, i}, w, wl, buf);
    }
    for (int32_t j = 0; j < k && !nomem; j++) nomem = !out.push(buf[j]);
    if (!nomem) nomem = !out.push(-1);
  }
  if (nomem) fx_fail(flag, FX_NOMEM);
  if (*flag) {
    free(out.p);
    return;
  }
  if (out.n > 0) out.n--; // the last separator
  *ids = out.p;
  *count = out.n;
}

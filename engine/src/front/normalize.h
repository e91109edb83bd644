// Text normalisation: a fixed chain of pattern substitutions that rewrites
// written text into plain spoken words before grapheme-to-phoneme
// conversion (quotes, clock times, phone numbers, titles, degrees, money,
// percentages, units, ordinals, large and decimal numbers, Roman chapter
// numbers, fractions, versions, acronyms, then the number words). Each rule
// replaces every match, left to right without overlap, and hands its result
// to the next; the order matters (a rule may leave digits for a later one).
#pragma once

#include <stdint.h>

#include "front/u32s.h"
#include "front/ucd.h"

typedef struct tv_front tv_front;
typedef struct tv_g2p tv_g2p;

/* The unit and title tables, in table order (abbreviation or pattern, then
   the words). */
extern const char *const kFrontUnits[15][2];
extern const char *const kFrontTitles[29][2];
/* The 33 patterns of the front-end record, indexed by FR_*; the sentence
   splitter is assembled by front_sentence_pattern. */
extern const char *const kFrontPatternText[];
/* The unit rows longest abbreviation first (table order among equal
   lengths), and the pattern of one row: "(\d)\s?", the abbreviation with
   every "/" as "[ /]", then "\b" (64 bytes). */
void front_units_by_length(int32_t order[15]);
void front_unit_pattern(const char *abbr, char out[64]);
/* Writes the sentence-splitting pattern into buf (1024 bytes); 0 / -1. */
int front_sentence_pattern(char *buf, int32_t size);

/* Appends the normalised text[0, n) to out. */
void front_normalize(uint32_t *flag, const tv_front *f, const uint32_t *text, int32_t n, u32s *out);
/* Appends text[0, n) to o with every chain of initials closed by full stops
   ("U.S.", "Ph.D.") spelled as its letters ("U S", "P h D"; "a" as "ay"),
   keeping the last stop only where no word, number, comma, semicolon or
   colon follows. */
void spell_initials(uint32_t *flag, const uint32_t *t, int32_t n, u32s *o);
/* Appends text[0, n) to o with a blank before every capital that starts a
   lower-case run of two letters or more inside a word of ASCII letters ("getKeyboardControl",
   "XMLHttpRequest"), unless the lexicon holds the whole word or the capital
   follows a surname prefix alone ("McAllister", "DeShawn"). A capital after
   another whose lower-case run is a word while the two together are none
   stays with the capitals ("GDBserver" -> "GDB server"). */
void split_camel(uint32_t *flag, const tv_g2p *g, const uint32_t *t, int32_t n, u32s *o);
/* Appends text[0, n) to o with a month and the day after it read as a date:
   "March 3" and "Oct 07" become "March 3rd" and "October 7th" (the ordinal
   rule reads them), a month's abbreviation spelled out. The month starts
   with a capital; a day over 31, or one that runs on into digits, a clock
   time, a decimal, a letter or a grouped number, is left alone. */
void date_days(uint32_t *flag, const uint32_t *t, int32_t n, u32s *o);
/* Appends text[0, n) to o with a blank wherever ASCII letters and digits
   meet inside a word ("e2fsck" -> "e 2 fsck", "x86" -> "x 86"), except
   before a plural "s" ("1990s", "747s"); a lone capital A beside digits is
   written "ay" ("A4" -> "ay 4"), not read as the article. */
void split_digits(uint32_t *flag, const uint32_t *t, int32_t n, u32s *o);
/* Appends text[0, n) to o with every word of two or more ASCII letters that
   has no vowel letter (a, e, i, o, u, y) and that the lexicon lacks spelled
   as capitals ("rsh" -> "R S H", "src" -> "S R C"); a word that holds one
   letter three times running ("hmmm", "zzz") is a sound and stays. */
void spell_vowelless(uint32_t *flag, const tv_g2p *g, const uint32_t *t, int32_t n, u32s *o);
/* Every run of white space becomes one blank. */
void front_collapse_ws(uint32_t *flag, const tv_front *f, u32s *s);
/* Removes white space at both ends. */
void front_trim_ws(const ucd *u, u32s *s);

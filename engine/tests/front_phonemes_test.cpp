// The front end as a whole: loading its folder, and text to ids and word
// indices with the real lexicon.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "front_fixture.h"

namespace {

// The symbols of a text without separators and word indices.
std::string plain_phonemes(const tv_front *f, const std::string &text) {
  std::string s, out = phonemes(f, text);
  std::istringstream in(out);
  for (std::string tok; in >> tok;)
    if (tok != "<sp>") s += (s.empty() ? "" : " ") + tok.substr(0, tok.find(':'));
  return s;
}

} // namespace

TEST(Phonemes, ExactIdsAndWords) {
  NEED_DEV_FRONT(f);
  tv_phonemes p = {};
  ASSERT_EQ(tv_front_phonemes(f, "Hello, world.", &p), 0);
  // <sp> HH AH0 L OW1 <sp> , W ER1 L D <sp> .
  std::vector<int32_t> ids = {1, 42, 15, 51, 56, 1, 2, 74, 35, 51, 29, 1, 3};
  std::vector<int32_t> words = {-1, 0, 0, 0, 0, -1, -1, 1, 1, 1, 1, -1, -1};
  EXPECT_EQ(std::vector<int32_t>(p.ids, p.ids + p.count), ids);
  EXPECT_EQ(std::vector<int32_t>(p.words, p.words + p.count), words);
  EXPECT_EQ(tv_front_has_speech(&p), 1);
  tv_phonemes_free(&p);
  EXPECT_EQ(p.ids, nullptr);
  EXPECT_EQ(p.count, 0);
}

TEST(Phonemes, RealSentences) {
  NEED_DEV_FRONT(f);
  struct Case {
    const char *text, *out;
  } cases[] = {
      {"", "<sp>"},
      {"The quick brown fox.",
       "<sp> DH:0 AH0:0 <sp> K:1 W:1 IH1:1 K:1 <sp> B:2 R:2 AW1:2 N:2 <sp> F:3 AA1:3 K:3 S:3 <sp> ."},
      {"I paid $3.", "<sp> AY1:0 <sp> P:1 EY1:1 D:1 <sp> TH:2 R:2 IY1:2 <sp> D:3 AA1:3 L:3 ER0:3 Z:3 <sp> ."},
      {"Well... maybe; yes!", "<sp> W:0 EH1:0 L:0 <sp> M:1 EY1:1 B:1 IY0:1 <sp> ; Y:2 EH1:2 S:2 <sp> !"},
      // contractions come from the other lexicon, unknown words from the predictor
      {"Don't blicket.", "<sp> D:0 OW1:0 N:0 T:0 <sp> B:1 L:1 IH1:1 K:1 IH0:1 T:1 <sp> ."},
      {"It's 12:00.", "<sp> IH1:0 T:0 S:0 <sp> T:1 W:1 EH1:1 L:1 V:1 <sp> AH0:2 K:2 L:2 AA1:2 K:2 <sp> ."},
      {"3 TVs", "<sp> TH:0 R:0 IY1:0 <sp> T:1 IY1:1 <sp> V:2 IY1:2 Z:2 <sp>"},
      // sound cues in brackets
      {"[laugh] Hello", "<sp> [laugh] <sp> HH:0 AH0:0 L:0 OW1:0 <sp>"},
      {"[LAUGH] Hello", "<sp> [laugh] <sp> HH:0 AH0:0 L:0 OW1:0 <sp>"},
      {"one [sigh] two", "<sp> W:0 AH1:0 N:0 <sp> [sigh] <sp> T:1 UW1:1 <sp>"},
      {"[nosuchsound] hi", "<sp> HH:0 AY1:0 <sp>"},
      {"hi [laugh] [ ] [sigh] there", "<sp> HH:0 AY1:0 <sp> [laugh] <sp> [sigh] <sp> DH:1 EH1:1 R:1 <sp>"},
      {"[laugh][cough]", "<sp> [laugh] <sp> [cough] <sp>"},
      {"a [b c] d", "<sp> EY1:0 <sp> B:1 IY1:1 <sp> S:2 IY1:2 <sp> D:3 IY1:3 <sp>"}, // not a tag: brackets vanish
      {"say [x_y] it", "<sp> S:0 EY1:0 <sp> IH1:1 T:1 <sp>"},
  };
  for (const Case &c : cases) EXPECT_EQ(phonemes(f, c.text), c.out) << c.text;

  // A bracketed name of 58 letters or more is ignored; 57 are looked up.
  std::string n57(57, 'a'), n58(58, 'a');
  EXPECT_EQ(phonemes(f, "[" + n58 + "] hi"), "<sp> HH:0 AY1:0 <sp>");
  EXPECT_EQ(phonemes(f, "[" + n57 + "] hi"), "<sp> HH:0 AY1:0 <sp>");
}

// Names and words newer than the dictionary come from the trained
// letter-to-sound model; each has the readings a listener accepts
// (secondary stress is not in the dictionary it learned from).
TEST(Phonemes, NewWordsAndNamesReadAsAListenerWould) {
  NEED_DEV_FRONT(f);
  auto plain = [&](const std::string &text) { return plain_phonemes(f, text); };
  if (plain("zyzzyva") == "AH1 M") GTEST_SKIP() << "the dev model has the seeded predictor";
  struct Case {
    const char *word;
    std::vector<std::string> accepted;
  } cases[] = {
      {"selfie", {"S EH1 L F IY0"}},
      {"podcast", {"P AA1 D K AE1 S T", "P AA1 D K AE0 S T"}},
      {"blog", {"B L AA1 G", "B L AO1 G"}},
      {"blogger", {"B L AA1 G ER0", "B L AO1 G ER0"}},
      {"emoji", {"IH0 M OW1 JH IY0", "IY0 M OW1 JH IY0"}},
      {"smartphone", {"S M AA1 R T F OW1 N", "S M AA1 R T F OW0 N"}},
      {"webinar", {"W EH1 B IH0 N ER0", "W EH1 B AH0 N AA1 R", "W EH1 B IH0 N AA1 R"}},
      {"google", {"G UW1 G AH0 L"}},
      {"brexit", {"B R EH1 K S IH0 T"}},
      {"hashtag", {"HH AE1 SH T AE0 G", "HH AE1 SH T AE1 G"}},
      {"vlog", {"V L AA1 G", "V L AO1 G"}},
      {"fintech", {"F IH1 N T EH1 K", "F IH1 N T EH0 K"}},
      {"instagram", {"IH1 N S T AH0 G R AE1 M", "IH1 N S T AH0 G R AE0 M"}},
      {"obama", {"OW0 B AA1 M AH0"}},
      {"zelensky", {"Z AH0 L EH1 N S K IY0", "Z IH0 L EH1 N S K IY0", "Z EH0 L EH1 N S K IY0"}},
      {"lakshmi", {"L AE1 K SH M IY0", "L AA1 K SH M IY0"}},
      {"zuckerberg", {"Z AH1 K ER0 B ER0 G"}},
      {"kamala", {"K AA0 M AA1 L AH0", "K AH0 M AA1 L AH0", "K AA1 M AH0 L AH0"}},
      {"yusuf", {"Y UW1 S AH0 F"}},
      {"zorblax", {"Z AO1 R B L AE1 K S", "Z AO1 R B L AE0 K S"}},
      {"glorp", {"G L AO1 R P"}},
      {"dax", {"D AE1 K S"}},
  };
  for (const Case &c : cases) {
    const std::string got = plain(c.word);
    EXPECT_NE(std::find(c.accepted.begin(), c.accepted.end(), got), c.accepted.end()) << c.word << ": " << got;
  }
}

// Words the lexicons lack that hold an apostrophe or an underscore: a
// clitic takes the sound its stem's last phone asks for, other apostrophes
// are dropped, and the parts of a snake_case name are read as words.
TEST(Phonemes, CliticsAndJoinedWordsReadFromTheirParts) {
  NEED_DEV_FRONT(f);
  auto plain = [&](const std::string &text) { return plain_phonemes(f, text); };
  struct Case {
    const char *text, *out;
  } cases[] = {
      {"mother's", "M AH1 DH ER0 Z"},      // voiced: Z
      {"cat's", "K AE1 T S"},              // voiceless: S
      {"judge's", "JH AH1 JH IH0 Z"},      // sibilant: IH Z
      {"james's", "JH EY1 M Z IH0 Z"},     //
      {"she's", "SH IY1 Z"},               // vowel: Z
      {"mother\u2019s", "M AH1 DH ER0 Z"}, // a curly apostrophe is the same
      {"where's", "W EH1 R Z"},
      {"should've", "SH UH1 D AH0 V"},
      {"that'd", "DH AE1 T AH0 D"},
      {"this'll", "DH IH1 S AH0 L"},
      {"what're", "W AH1 T ER0"},
      {"it's", "IH1 T S"},                          // the lexicon's own entries come first
      {"she'd've", "SH IY1 D AH0 V"},               // so does a stem the lexicon holds
      {"rock'n'roll", "R AA1 K N R OW1 L"},         // no clitic: the apostrophes are dropped
      {"snake_case", "S N EY1 K K EY1 S"},          // the parts, as one word
      {"the dog's_bowl", "DH AH0 D AA1 G Z B OW1 L"},
  };
  for (const Case &c : cases) EXPECT_EQ(plain(c.text), c.out) << c.text;
  // A stem only the model knows keeps the model's reading.
  EXPECT_EQ(plain("blicket's"), plain("blicket") + " S");
  EXPECT_EQ(plain("zorblax's"), plain("zorblax") + " IH0 Z");

  // Long chains of apostrophes and underscores stay bounded.
  std::string chain, under;
  for (int i = 0; i < 1000; i++) chain += "a'", under += "b_";
  EXPECT_FALSE(plain(chain + "s").empty());
  EXPECT_FALSE(plain("x" + under + "c").empty());
}

TEST(Phonemes, SpeechAndNullArguments) {
  NEED_DEV_FRONT(f);
  tv_phonemes p = {};
  ASSERT_EQ(tv_front_phonemes(f, "", &p), 0);
  EXPECT_EQ(p.count, 1);
  EXPECT_EQ(tv_front_has_speech(&p), 0);
  ASSERT_EQ(tv_front_phonemes(f, "[laugh] , .", &p), 0); // the output is emptied first
  EXPECT_EQ(p.count, 5);
  EXPECT_EQ(tv_front_has_speech(&p), 1); // a sound symbol counts
  ASSERT_EQ(tv_front_phonemes(f, "... ,", &p), 0);
  EXPECT_EQ(tv_front_has_speech(&p), 0);
  EXPECT_EQ(tv_front_has_speech(NULL), 0);
  EXPECT_EQ(tv_front_phonemes(NULL, "x", &p), -1);
  EXPECT_STREQ(tv_geterr(), "tovantts front: NULL argument");
  EXPECT_EQ(p.count, 0);
  EXPECT_EQ(tv_front_phonemes(f, NULL, &p), -1);
  EXPECT_STREQ(tv_geterr(), "tovantts front: NULL argument");
  // Malformed UTF-8 reads as U+FFFD, which the cleaning drops.
  ASSERT_EQ(tv_front_phonemes(f, "hi\xff\xfe there", &p), 0);
  EXPECT_EQ(render(f, p), "<sp> HH:0 AY1:0 <sp> DH:1 EH1:1 R:1 <sp>");
  tv_phonemes_free(&p);
  tv_phonemes_free(NULL);
}

// The spoken "t" between vowels: what tv_front_tap makes of a text's ids.
TEST(Phonemes, TapsTheTBetweenVowelsInsideAWord) {
  NEED_DEV_FRONT(f);
  auto tapped = [&](const char *text) {
    tv_phonemes p = {};
    if (tv_front_phonemes(f, text, &p) != 0) return "!" + std::string(tv_geterr());
    tv_front_tap(f, p.ids, p.words, p.count);
    std::string s = render(f, p);
    tv_phonemes_free(&p);
    return s;
  };
  struct Case {
    const char *text, *out;
  } cases[] = {
      // after a vowel or "r", before a weak vowel
      {"letter", "<sp> L:0 EH1:0 D:0 ER0:0 <sp>"},
      {"city", "<sp> S:0 IH1:0 D:0 IY0:0 <sp>"},
      {"party", "<sp> P:0 AA1:0 R:0 D:0 IY0:0 <sp>"},
      {"automatic", "<sp> AO1:0 D:0 AH0:0 M:0 AE1:0 D:0 IH0:0 K:0 <sp>"},
      // a stressed vowel after it, a consonant before it, the word's first sound
      {"hotel attack", "<sp> HH:0 OW0:0 T:0 EH1:0 L:0 <sp> AH0:1 T:1 AE1:1 K:1 <sp>"},
      {"after twenty", "<sp> AE1:0 F:0 T:0 ER0:0 <sp> T:1 W:1 EH1:1 N:1 T:1 IY0:1 <sp>"},
      // a syllabic "n" or "l" after it
      {"button kettle", "<sp> B:0 AH1:0 T:0 AH0:0 N:0 <sp> K:1 EH1:1 T:1 AH0:1 L:1 <sp>"},
      // never across words or a pause
      {"what a", "<sp> W:0 AH1:0 T:0 <sp> AH0:1 <sp>"},
      {"eat, it", "<sp> IY1:0 T:0 <sp> , IH1:1 T:1 <sp>"},
  };
  for (const Case &c : cases) EXPECT_EQ(tapped(c.text), c.out) << c.text;
  // What a caller is shown keeps the dictionary's "t".
  EXPECT_EQ(phonemes(f, "letter"), "<sp> L:0 EH1:0 T:0 ER0:0 <sp>");
  tv_front_tap(NULL, NULL, NULL, 3); // nothing to do, no crash
}

TEST(Phonemes, GrowsPastItsFirstCapacity) {
  NEED_DEV_FRONT(f);
  std::string text;
  for (int i = 0; i < 300; i++) text += "hello ";
  tv_phonemes p = {};
  ASSERT_EQ(tv_front_phonemes(f, text.c_str(), &p), 0);
  EXPECT_EQ(p.count, 1 + 300 * 5);
  EXPECT_EQ(p.words[p.count - 2], 299);
  EXPECT_GE(p.capacity, p.count);
  tv_phonemes_free(&p);
}

TEST(FrontLoad, RefusesMissingAndBrokenFolders) {
  EXPECT_EQ(tv_front_load(NULL), nullptr);
  EXPECT_STREQ(tv_geterr(), "tovantts front: no asset directory");
  EXPECT_EQ(tv_front_load(""), nullptr);
  EXPECT_STREQ(tv_geterr(), "tovantts front: no asset directory");

  HandAssets a;
  ASSERT_TRUE(a.write());
  tv_front *ok = tv_front_load(a.path().c_str());
  ASSERT_NE(ok, nullptr) << tv_geterr();
  tv_front_free(ok);
  tv_front_free(NULL);

  const char *files[] = {"unicode.bin", "lexicon.bin", "oov.bin", "gru.bin", "hetero.tsv"};
  for (const char *name : files) {
    ASSERT_TRUE(a.write());
    std::filesystem::remove(a.dir.file(name));
    EXPECT_EQ(tv_front_load(a.path().c_str()), nullptr);
    EXPECT_EQ(std::string(tv_geterr()), "tovantts front: cannot open " + a.dir.file(name));
  }
  // Each asset cut short: every load fails with that file's message.
  struct Cut {
    const char *name, *message;
  } cuts[] = {{"unicode.bin", "tovantts front: truncated asset"},
              {"lexicon.bin", "tovantts front: truncated asset"},
              {"oov.bin", "tovantts front: truncated asset"},
              {"gru.bin", "tovantts front: truncated asset"}};
  for (const Cut &c : cuts) {
    ASSERT_TRUE(a.write());
    std::string path = a.dir.file(c.name);
    std::filesystem::resize_file(path, std::filesystem::file_size(path) - 3);
    EXPECT_EQ(tv_front_load(a.path().c_str()), nullptr) << c.name;
    EXPECT_STREQ(tv_geterr(), c.message) << c.name;
  }
  ASSERT_TRUE(a.write());
  a.dir.write("hetero.tsv", "H\tword\tNOPE\tB\tg\n");
  EXPECT_EQ(tv_front_load(a.path().c_str()), nullptr);
  EXPECT_STREQ(tv_geterr(), "tovantts front: bad hetero.tsv line");

  // A symbol table of another size stops the load.
  ASSERT_TRUE(a.write());
  EXPECT_EQ(front_load_with(a.path().c_str(), 12), nullptr);
  EXPECT_STREQ(tv_geterr(), "tovantts front: symbol table has 117 entries");
}

TEST(FrontLoad, EveryModelCarriesItsFrontFolder) {
  for (const char *m : {"tiny", "dev"}) {
    std::string d = model_dir(m) + "/native/front";
    if (!std::filesystem::exists(model_dir(m) + "/config.json")) GTEST_SKIP() << "no generated models";
    tv_front *f = tv_front_load(d.c_str());
    ASSERT_NE(f, nullptr) << m << ": " << tv_geterr();
    EXPECT_EQ(phonemes(f, "Hello."), "<sp> HH:0 AH0:0 L:0 OW1:0 <sp> .") << m;
    tv_front_free(f);
  }
}

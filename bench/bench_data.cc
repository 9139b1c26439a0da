/*
 * Builds compressible sample text by appending randomly picked words from a small table until the
 * requested size is reached.
 */
#include "bench_data.h"

#include <iterator>
#include <random>

namespace tarvolen {

std::string WordText(size_t size) {
  std::mt19937 random(7);
  static const char* const kWords[] = {
      "model", "texture", "0.25", "level", "=",    "sound", "1024",
      "\n",    "quest",   "npc",  "-12.5", "door", "{",     "}"};
  std::string text;
  while (text.size() < size) {
    text += kWords[random() % std::size(kWords)];
    text += ' ';
    // No space follows, so the letter joins the next word, as in "model qtexture".
    text += static_cast<char>('a' + random() % 26);
  }
  // The last round can overshoot; this cuts mid-word to exactly `size`.
  text.resize(size);
  return text;
}

}  // namespace tarvolen

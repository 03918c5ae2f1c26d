/* Stands in for the skin engine: each export keeps the ten words it finds on the stack, in
 * call order, and gives a result of its own. Built without a C runtime like the engine. */
typedef unsigned int Word;

static Word recorded[8][11]; /* export number, then the ten words */
static Word count;

static Word Record(Word which, const Word* words) {
  if (count < 8) {
    recorded[count][0] = which;
    for (int i = 0; i < 10; ++i) recorded[count][i + 1] = words[i];
    ++count;
  }
  return 100 + which;
}

#define RECORDING_EXPORT(name, which)                                                  \
  __declspec(dllexport) Word name(Word w1, Word w2, Word w3, Word w4, Word w5, Word w6, \
                                  Word w7, Word w8, Word w9, Word w10) {               \
    const Word words[10] = {w1, w2, w3, w4, w5, w6, w7, w8, w9, w10};                   \
    return Record(which, words);                                                       \
  }

RECORDING_EXPORT(SkinH_AttachRes, 1)
RECORDING_EXPORT(SkinH_AdjustAero, 2)
RECORDING_EXPORT(SkinH_SetAero, 3)

__declspec(dllexport) const Word* RecordedCalls(Word* howMany) {
  *howMany = count;
  return &recorded[0][0];
}

int __stdcall RecordingEntry(void* module, Word reason, void* reserved) {
  (void)module;
  (void)reason;
  (void)reserved;
  return 1;
}

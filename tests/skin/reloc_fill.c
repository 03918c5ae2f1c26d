/* A DLL whose base relocations exactly fill their section, which ends the image: 2,040
   absolute addresses over two pages make blocks of 2,056 and 2,040 bytes, 4,096 in all, with no
   terminating block behind them. Without its relocation section the same image can only run
   at its preferred base. */
int anchor = 7;
__attribute__((aligned(4096))) int* table[2040] = {[0 ... 2039] = &anchor};

int __stdcall DllEntry(void* module, unsigned long reason, void* reserved) {
  (void)module;
  (void)reason;
  (void)reserved;
  return 1;
}

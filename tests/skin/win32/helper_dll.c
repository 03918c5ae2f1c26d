/* helper.dll, the second library the sample DLLs import, as a real DLL that the system loader
   can load beside the tests: one export by ordinal only, one by name. */
int __stdcall HelperEntry(void* module, unsigned long reason, void* reserved) {
  (void)module;
  (void)reason;
  (void)reserved;
  return 1;
}
int HelperByOrdinal(int value) { return value * 10; }
int HelperByName(int value) { return value + 100; }

// Build-time generator: reads the skin's text source and writes a C++ file that defines
// StoredSkin() over the encoded block.
#include <cstdio>
#include <fstream>
#include <sstream>

#include "skin/skin_source.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s skin.txt stored_skin.cpp\n", argv[0]);
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  std::string error;
  const auto look = sellmeter::ReadSkinSource(text.str(), &error);
  if (!in || !look) {
    std::fprintf(stderr, "%s: %s\n", argv[1], in ? error.c_str() : "cannot read");
    return 1;
  }
  const auto block = sellmeter::EncodeSkin(*look);
  std::ostringstream out;
  out << "// Generated from " << argv[1] << "; do not edit.\n"
      << "#include \"skin/stored_skin.h\"\n\nnamespace sellmeter {\nnamespace {\n\n"
      << "alignas(4) const std::uint8_t kStoredSkin[" << block.size() << "] = {";
  for (std::size_t i = 0; i < block.size(); ++i) {
    out << (i % 16 == 0 ? "\n    " : " ") << static_cast<unsigned>(block[i]) << ",";
  }
  out << "\n};\n\n}  // namespace\n\n"
      << "std::span<const std::uint8_t, kSkinBlockSize> StoredSkin() { return kStoredSkin; }\n\n"
      << "}  // namespace sellmeter\n";
  std::ofstream file(argv[2], std::ios::binary);
  file << out.str();
  return file ? 0 : 1;
}

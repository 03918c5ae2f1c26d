/*
 * Builds a minimal 32-bit PE DLL image in one growing byte vector whose file offsets equal RVAs,
 * since the single section starts at kDataRva in both the file and the mapped image. The
 * constructor writes the headers. The Append family and the Add* helpers then lay tables out at
 * the end of the vector and point data directories at them through SetDirectory. Build works on a
 * copy, so the builder stays usable after it: the copy fills in the section sizes and SizeOfImage
 * from the final length. Build therefore has to come after every append, or its sizes go stale.
 */
#include "tests/skin/pe_builder.h"

namespace sellmeter::test {

// Starts as kDataRva zero bytes, so the first append lands exactly at the section start. The
// optional header size 224 is 96 fixed bytes plus 16 directories of 8 bytes, which puts the
// section table at kNt + 4 + 20 + 224 = kNt + 248, where kSectionTable expects it.
PeBuilder::PeBuilder() : bytes_(kDataRva, 0) {
  Put16(0, 0x5A4D);
  Put32(0x3C, kNt);
  Put32(kNt, 0x4550);
  Put16(kFileHeader, 0x014C);
  Put16(kNumberOfSections, 1);
  Put16(kFileHeader + 16, 224);
  Put16(kCharacteristics, kExecutableDll);
  Put16(kOptional, 0x010B);
  Put32(kImageBase, kPreferredBase);
  Put32(kSectionAlignment, kAlignment);
  Put32(kOptional + 36, kAlignment);  // FileAlignment
  Put32(kOptional + 60, kDataRva);    // SizeOfHeaders
  Put32(kOptional + 92, 16);          // NumberOfRvaAndSizes
  const char name[8] = {'.', 'd', 'a', 't', 'a', 0, 0, 0};
  for (int i = 0; i < 8; ++i) bytes_[SectionAt(0) + i] = static_cast<std::uint8_t>(name[i]);
  // Offset 12 of the section header is its VirtualAddress and offset 20 its PointerToRawData. Both
  // are kDataRva, which keeps RVA and file offset equal. The sizes at 8 and 16 stay zero until
  // Build.
  Put32(SectionAt(0) + 12, kDataRva);
  Put32(SectionAt(0) + 20, kDataRva);
}

// Little-endian store that grows the buffer when the field lies past its end. A write beyond the
// data so far therefore moves where the next Append lands.
void PeBuilder::Put16(std::uint32_t offset, std::uint16_t value) {
  if (bytes_.size() < offset + 2) bytes_.resize(offset + 2);
  bytes_[offset] = static_cast<std::uint8_t>(value);
  bytes_[offset + 1] = static_cast<std::uint8_t>(value >> 8);
}

void PeBuilder::Put32(std::uint32_t offset, std::uint32_t value) {
  if (bytes_.size() < offset + 4) bytes_.resize(offset + 4);
  for (int i = 0; i < 4; ++i) bytes_[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// Does no resizing, so the four bytes at offset must already exist.
std::uint32_t PeBuilder::Get32(std::uint32_t offset) const {
  std::uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= std::uint32_t{bytes_[offset + i]} << (8 * i);
  return v;
}

// Pads to a 4-byte boundary first, even for empty data. For example, a size of 0x205 pads to
// 0x208, and 0x208 is returned as the RVA.
std::uint32_t PeBuilder::Append(const ByteArray& data) {
  while (bytes_.size() % 4 != 0) bytes_.push_back(0);
  const auto rva = static_cast<std::uint32_t>(bytes_.size());
  bytes_.insert(bytes_.end(), data.begin(), data.end());
  return rva;
}

std::uint32_t PeBuilder::AppendText(const std::string& text) {
  ByteArray data(text.begin(), text.end());
  data.push_back(0);
  return Append(data);
}

std::uint32_t PeBuilder::AppendWords(const std::vector<std::uint32_t>& words) {
  ByteArray data;
  for (std::uint32_t w : words) {
    for (int i = 0; i < 4; ++i) data.push_back(static_cast<std::uint8_t>(w >> (8 * i)));
  }
  return Append(data);
}

void PeBuilder::PadTo(std::uint32_t rva) {
  if (bytes_.size() < rva) bytes_.resize(rva, 0);
}

void PeBuilder::SetDirectory(int entry, std::uint32_t rva, std::uint32_t size) {
  Put32(DirectoryAt(entry), rva);
  Put32(DirectoryAt(entry) + 4, size);
}

std::vector<std::uint32_t> PeBuilder::AddImports(
    const std::vector<std::pair<std::string, std::vector<ImportItem>>>& libraries) {
  std::vector<std::uint32_t> tables;
  std::vector<std::uint32_t> descriptors;
  for (const auto& [library, items] : libraries) {
    const std::uint32_t nameRva = AppendText(library);
    std::vector<std::uint32_t> slots;
    for (const ImportItem& item : items) {
      if (const auto* name = std::get_if<std::string>(&item)) {
        // The two leading bytes are the hint field of the hint/name entry, with the name and its
        // terminator following.
        ByteArray hintName = {0x11, 0x00};  // the hint, which nothing reads
        hintName.insert(hintName.end(), name->begin(), name->end());
        hintName.push_back(0);
        slots.push_back(Append(hintName));
      } else {
        // The high bit marks an import by ordinal, with the ordinal in the low 16 bits.
        slots.push_back(0x80000000u | std::get<std::uint16_t>(item));
      }
    }
    slots.push_back(0);
    tables.push_back(AppendWords(slots));
    // OriginalFirstThunk 0: the loader reads the names from the address table itself.
    descriptors.insert(descriptors.end(), {0, 0, 0, nameRva, tables.back()});
  }
  descriptors.insert(descriptors.end(), {0, 0, 0, 0, 0});
  const std::uint32_t run = AppendWords(descriptors);
  // Each descriptor is 20 bytes. Two libraries plus the zero terminator give 3 × 20 = 60.
  SetDirectory(1, run, static_cast<std::uint32_t>(4 * descriptors.size()));
  return tables;
}

void PeBuilder::AddExports(std::uint32_t base, const std::vector<std::uint32_t>& functionRvas,
                           const std::vector<ExportName>& names) {
  const std::uint32_t functions = AppendWords(functionRvas);
  std::vector<std::uint32_t> nameRvas;
  for (const ExportName& n : names) {
    // Names one after another, with no padding in between.
    ByteArray text(n.name.begin(), n.name.end());
    text.push_back(0);
    // Taken straight from the current size, not through Append, so names after the first are not
    // 4-aligned.
    const auto rva = static_cast<std::uint32_t>(bytes_.size());
    bytes_.insert(bytes_.end(), text.begin(), text.end());
    nameRvas.push_back(rva);
  }
  const std::uint32_t nameTable = AppendWords(nameRvas);
  ByteArray ordinals;
  for (const ExportName& n : names) {
    ordinals.push_back(static_cast<std::uint8_t>(n.index));
    ordinals.push_back(static_cast<std::uint8_t>(n.index >> 8));
  }
  const std::uint32_t ordinalTable = Append(ordinals);
  // Export directory words: offset 16 Base, 20 NumberOfFunctions, 24 NumberOfNames, then the RVAs
  // of the function, name and ordinal tables. Its Size is just the 40 directory bytes.
  const std::uint32_t dir = AppendWords(
      {0, 0, 0, 0, base, static_cast<std::uint32_t>(functionRvas.size()),
       static_cast<std::uint32_t>(names.size()), functions, nameTable, ordinalTable});
  SetDirectory(0, dir, 40);
}

void PeBuilder::AddForwardingExports(std::uint32_t base,
                                     const std::vector<ExportFunction>& functions,
                                     const std::vector<ExportName>& names) {
  const auto functionCount = static_cast<std::uint32_t>(functions.size());
  const auto nameCount = static_cast<std::uint32_t>(names.size());
  // The directory and the three tables are reserved as zeros first so they lie at the start of the
  // directory's range. They are filled later by Put32 and Put16.
  const std::uint32_t dir = AppendWords(std::vector<std::uint32_t>(10, 0));
  const std::uint32_t functionTable = AppendWords(std::vector<std::uint32_t>(functionCount, 0));
  const std::uint32_t nameTable = AppendWords(std::vector<std::uint32_t>(nameCount, 0));
  const std::uint32_t ordinalTable = Append(ByteArray(2 * nameCount, 0));
  auto text = [this](const std::string& t) {
    const auto rva = static_cast<std::uint32_t>(bytes_.size());
    bytes_.insert(bytes_.end(), t.begin(), t.end());
    bytes_.push_back(0);
    return rva;
  };
  std::vector<bool> placed(functionCount, false);
  // Writes a function slot once. An out-of-range index is ignored, and a function shared by
  // several names gets its forwarder text only before the first of them. For example, with
  // functions {0x1000, "KERNEL32.GetTickCount"} and names {{"B", 1}, {"A", 0}}, the layout is the
  // forwarder text, then "B", then "A", and slot 0 gets 0x1000 with no text.
  auto place = [&](std::uint32_t index) {
    if (index >= functionCount || placed[index]) return;
    placed[index] = true;
    if (const auto* rva = std::get_if<std::uint32_t>(&functions[index])) {
      Put32(functionTable + 4 * index, *rva);
    } else {
      Put32(functionTable + 4 * index, text(std::get<std::string>(functions[index])));
    }
  };
  for (std::uint32_t k = 0; k < nameCount; ++k) {
    place(names[k].index);
    Put32(nameTable + 4 * k, text(names[k].name));
    Put16(ordinalTable + 2 * k, names[k].index);
  }
  // Functions no name reached get their slots here, so their forwarder texts come last.
  for (std::uint32_t i = 0; i < functionCount; ++i) place(i);
  Put32(dir + 16, base);
  Put32(dir + 20, functionCount);
  Put32(dir + 24, nameCount);
  Put32(dir + 28, functionTable);
  Put32(dir + 32, nameTable);
  Put32(dir + 36, ordinalTable);
  // The Size runs from the directory to the current end, so every forwarder text RVA falls inside
  // the export directory's range.
  SetDirectory(0, dir, static_cast<std::uint32_t>(bytes_.size()) - dir);
}

void PeBuilder::AddRelocations(
    const std::vector<std::pair<std::uint32_t, std::vector<std::uint16_t>>>& blocks) {
  ByteArray data;
  auto put32 = [&data](std::uint32_t v) {
    for (int i = 0; i < 4; ++i) data.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  };
  for (const auto& [page, entries] : blocks) {
    put32(page);
    // The block size counts the 8-byte header plus two bytes per entry. Three entries give 14.
    put32(static_cast<std::uint32_t>(8 + 2 * entries.size()));
    for (std::uint16_t e : entries) {
      data.push_back(static_cast<std::uint8_t>(e));
      data.push_back(static_cast<std::uint8_t>(e >> 8));
    }
  }
  // Taken before the zero terminator block is appended, so the directory Size excludes those 8
  // bytes.
  const auto size = static_cast<std::uint32_t>(data.size());
  put32(0);
  put32(0);
  SetDirectory(5, Append(data), size);
}

ByteArray PeBuilder::Build() const {
  // Builds on a copy so that further appends and another Build stay possible on this builder.
  PeBuilder copy = *this;
  ByteArray& b = copy.bytes_;
  while (b.size() % 4 != 0) b.push_back(0);
  const auto raw = static_cast<std::uint32_t>(b.size() - kDataRva);
  copy.Put32(SectionAt(0) + 8, raw);   // VirtualSize
  copy.Put32(SectionAt(0) + 16, raw);  // SizeOfRawData
  // Rounds up to kAlignment. A padded length of 0x2C8 gives a raw size of 0xC8 and a SizeOfImage
  // of 0x400.
  copy.Put32(kSizeOfImage, (static_cast<std::uint32_t>(b.size()) + kAlignment - 1) / kAlignment * kAlignment);
  return b;
}

}  // namespace sellmeter::test

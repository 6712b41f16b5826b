// An ELF file: the bytes its loadable segments take from the file, at their
// physical (load) addresses, which is where a linker puts the initial data
// that startup code copies to RAM. Bytes a segment only reserves in memory
// (.bss) are not in the file and are not programmed.
#include "rom_readers.h"
#include "vadra/rom/rom_format.h"

#if VADRA_HAVE_LIBELF
#include <gelf.h>
#include <libelf.h>

#include <algorithm>
#include <memory>
#endif

namespace vadra {

#if VADRA_HAVE_LIBELF
bool ElfRomFilesSupported() { return true; }
#else
bool ElfRomFilesSupported() { return false; }
#endif

namespace detail {

#if !VADRA_HAVE_LIBELF

ReadOutcome ReadElf(std::string_view, RomImage&) {
  return {false, {0, "ELF ROM files are not supported in this build"}, 0};
}

#else

namespace {

ReadOutcome Fail(std::uint64_t offset, const std::string& reason) { return {false, {0, AtOffset(offset, reason)}, 0}; }

struct ElfEnd {
  void operator()(Elf* e) const { elf_end(e); }
};

struct Segment {
  std::size_t index = 0;  // in the program header table, as readelf numbers it
  GElf_Phdr header{};
};

std::string Errmsg() {
  const char* m = elf_errmsg(-1);
  return m != nullptr ? m : "unknown libelf error";
}

}  // namespace

ReadOutcome ReadElf(std::string_view bytes, RomImage& image) {
  if (elf_version(EV_CURRENT) == EV_NONE) return Fail(0, "libelf cannot be used: " + Errmsg());
  if (!bytes.starts_with(std::string_view(ELFMAG, SELFMAG))) return Fail(0, "not an ELF file (no ELF magic)");
  if (bytes.size() < EI_NIDENT) {
    return Fail(0, "the ELF header is cut short (" + std::to_string(bytes.size()) + " of " +
                       std::to_string(EI_NIDENT) + " bytes)");
  }
  const auto elfClass = static_cast<unsigned char>(bytes[EI_CLASS]);
  if (elfClass != ELFCLASS32 && elfClass != ELFCLASS64) return Fail(EI_CLASS, "unknown ELF class");
  const std::size_t headerSize = elfClass == ELFCLASS32 ? sizeof(Elf32_Ehdr) : sizeof(Elf64_Ehdr);
  if (bytes.size() < headerSize) {
    return Fail(0, "the ELF header is cut short (" + std::to_string(bytes.size()) + " of " +
                       std::to_string(headerSize) + " bytes)");
  }

  // libelf may turn the headers to the host's byte order in the buffer it
  // is given: it gets a copy of its own.
  std::vector<char> copy(bytes.begin(), bytes.end());
  const std::unique_ptr<Elf, ElfEnd> elf(elf_memory(copy.data(), copy.size()));
  if (!elf || elf_kind(elf.get()) != ELF_K_ELF) return Fail(0, "not a readable ELF file: " + Errmsg());
  GElf_Ehdr header{};
  if (gelf_getehdr(elf.get(), &header) == nullptr) return Fail(0, "ELF header unreadable: " + Errmsg());
  std::size_t count = 0;
  if (elf_getphdrnum(elf.get(), &count) != 0) return Fail(header.e_phoff, "program headers unreadable: " + Errmsg());
  if (count > 0) {
    const std::uint64_t tableEnd = header.e_phoff + std::uint64_t{count} * header.e_phentsize;
    if (header.e_phoff > bytes.size() || tableEnd > bytes.size()) {
      return Fail(header.e_phoff, "the program headers run past the end of the file");
    }
  }

  std::vector<Segment> loaded;
  for (std::size_t i = 0; i < count; ++i) {
    Segment s{i, {}};
    if (gelf_getphdr(elf.get(), static_cast<int>(i), &s.header) == nullptr) {
      return Fail(header.e_phoff + i * header.e_phentsize,
                  "program header " + std::to_string(i) + " unreadable: " + Errmsg());
    }
    const GElf_Phdr& p = s.header;
    if (p.p_type != PT_LOAD || p.p_filesz == 0) continue;
    if (p.p_offset > bytes.size() || p.p_filesz > bytes.size() - p.p_offset) {
      return Fail(p.p_offset, "segment " + std::to_string(i) + " runs past the end of the file");
    }
    if (p.p_paddr > 0xFFFFFFFFu || p.p_filesz - 1 > 0xFFFFFFFFu - p.p_paddr) {
      return Fail(p.p_offset, "segment " + std::to_string(i) + " at " + Hex8(p.p_paddr) +
                                  " runs past address 0xFFFFFFFF");
    }
    loaded.push_back(s);
  }

  std::stable_sort(loaded.begin(), loaded.end(),
                   [](const Segment& a, const Segment& b) { return a.header.p_paddr < b.header.p_paddr; });
  std::vector<Span> spans;
  for (const Segment& s : loaded) {
    spans.push_back({static_cast<std::uint32_t>(s.header.p_paddr),
                     static_cast<std::uint32_t>(s.header.p_paddr + s.header.p_filesz - 1)});
  }
  Overlap o;
  if (FindOverlap(spans, o)) {
    // Name the segments in the file's order, the later one where it lies.
    const Segment& a = loaded[o.earlier].index < loaded[o.later].index ? loaded[o.earlier] : loaded[o.later];
    const Segment& b = &a == &loaded[o.earlier] ? loaded[o.later] : loaded[o.earlier];
    return Fail(b.header.p_offset, "segment " + std::to_string(b.index) + " writes " + Hex8(o.first) + ".." +
                                       Hex8(o.last) + ", as segment " + std::to_string(a.index) + " does");
  }

  const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
  for (const Segment& s : loaded) {
    AppendRecords(image, static_cast<std::uint32_t>(s.header.p_paddr), data + s.header.p_offset, s.header.p_filesz,
                  0, static_cast<std::uint32_t>(s.header.p_offset));
  }
  return {true, {}, 0};
}

#endif

}  // namespace detail
}  // namespace vadra

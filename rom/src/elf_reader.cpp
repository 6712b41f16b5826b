// An ELF file: the bytes its loadable segments take from the file, at their
// physical (load) addresses, which is where a linker puts the initial data
// that startup code copies to RAM. Bytes a segment only reserves in memory
// (.bss) are not in the file and are not programmed. The boards run 68000
// family code, so only a 32-bit big-endian file for that machine is read;
// any other ELF file is a program for some other processor, or a damaged one.
#include "rom_readers.h"
#include "vadra/rom/rom_format.h"

#if VADRA_HAVE_LIBELF
#include <gelf.h>
#include <libelf.h>

#include <algorithm>
#include <memory>
#include <optional>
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

// Where the 32-bit header keeps e_machine, e_ehsize and e_phentsize.
constexpr std::uint64_t kMachineOffset = 18;
constexpr std::uint64_t kHeaderSizeOffset = 40;
constexpr std::uint64_t kEntrySizeOffset = 42;

// The machines an operator is most likely to have picked a file for by
// mistake, by name; any other by its number.
std::string MachineName(unsigned machine) {
  switch (machine) {
    case EM_386: return "Intel 80386 (machine 3)";
    case EM_PPC: return "PowerPC (machine 20)";
    case EM_ARM: return "ARM (machine 40)";
    case EM_X86_64: return "x86-64 (machine 62)";
    case EM_AARCH64: return "AArch64 (machine 183)";
    default: return "machine " + std::to_string(machine);
  }
}

// Why the identification bytes show no 32-bit big-endian file, or empty.
std::optional<ReadOutcome> IdentRefusal(std::string_view bytes) {
  const auto elfClass = static_cast<unsigned char>(bytes[EI_CLASS]);
  if (elfClass == ELFCLASS64) return Fail(EI_CLASS, "a 64-bit ELF file; the boards take 32-bit 68000 programs");
  if (elfClass != ELFCLASS32) return Fail(EI_CLASS, "unknown ELF class");
  const auto encoding = static_cast<unsigned char>(bytes[EI_DATA]);
  if (encoding == ELFDATA2LSB) {
    return Fail(EI_DATA, "a little-endian ELF file; 68000 programs are big-endian");
  }
  if (encoding != ELFDATA2MSB) return Fail(EI_DATA, "unknown ELF data encoding " + std::to_string(encoding));
  return std::nullopt;
}

// Why a header libelf read is not that of a 68000 program image, or empty.
std::optional<ReadOutcome> HeaderRefusal(const GElf_Ehdr& header, std::size_t segments) {
  if (header.e_machine != EM_68K) {
    return Fail(kMachineOffset, "an ELF file for " + MachineName(header.e_machine) +
                                    ", not for the 68000 family (machine 4)");
  }
  if (header.e_ehsize != sizeof(Elf32_Ehdr)) {
    return Fail(kHeaderSizeOffset, "the ELF header says it is " + std::to_string(header.e_ehsize) +
                                       " bytes long; a 32-bit ELF header is " +
                                       std::to_string(sizeof(Elf32_Ehdr)));
  }
  // libelf reads each entry at its own size whatever the header says, so a
  // table of another entry size would be read as something it is not.
  if (segments > 0 && header.e_phentsize != sizeof(Elf32_Phdr)) {
    return Fail(kEntrySizeOffset, "program header entries of " + std::to_string(header.e_phentsize) +
                                      " bytes; a 32-bit ELF file's are " + std::to_string(sizeof(Elf32_Phdr)));
  }
  return std::nullopt;
}

}  // namespace

ReadOutcome ReadElf(std::string_view bytes, RomImage& image) {
  if (elf_version(EV_CURRENT) == EV_NONE) return Fail(0, "libelf cannot be used: " + Errmsg());
  if (!bytes.starts_with(std::string_view(ELFMAG, SELFMAG))) return Fail(0, "not an ELF file (no ELF magic)");
  if (bytes.size() < EI_NIDENT) {
    return Fail(0, "the ELF header is cut short (" + std::to_string(bytes.size()) + " of " +
                       std::to_string(EI_NIDENT) + " bytes)");
  }
  if (std::optional<ReadOutcome> refused = IdentRefusal(bytes)) return *refused;
  constexpr std::size_t headerSize = sizeof(Elf32_Ehdr);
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
  if (std::optional<ReadOutcome> refused = HeaderRefusal(header, count)) return *refused;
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
    // The file's bytes are the start of what the segment takes in memory; more
    // of them than that is a damaged header, not a program to be flashed.
    if (p.p_filesz > p.p_memsz) {
      return Fail(header.e_phoff + i * header.e_phentsize,
                  "segment " + std::to_string(i) + " holds " + std::to_string(p.p_filesz) +
                      " bytes in the file but takes only " + std::to_string(p.p_memsz) + " in memory");
    }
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

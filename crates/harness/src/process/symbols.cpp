/*
 * Builds a table of the executable's functions once and looks addresses up in it. Reading goes
 * from the ELF header to the section headers, then to a symbol table and the string table it links
 * to, and keeps the defined functions sorted by start address. Those are addresses as the file
 * gives them, so the anchor function's place in memory supplies the load bias that find subtracts.
 * If any step fails, the table ends up empty and lookups find nothing.
 */
#include "process/symbols.hpp"

#include <elf.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <iterator>

// A function of known name, so the table can tell where the program was
// loaded: its address now, less the one the file gives it. C linkage keeps
// the name as written.
extern "C" [[gnu::noinline]] void harness_symbol_table_anchor() {}

namespace harness::detail {
namespace {

// Must match the name of the extern "C" function above, or find_load_bias finds no anchor and
// empties the table.
constexpr const char* kAnchorName = "harness_symbol_table_anchor";

// Reads exactly `size` bytes at `offset`.
bool read_at(int fd, void* data, std::size_t size, std::uint64_t offset) {
    auto* bytes = static_cast<char*>(data);
    while (size != 0) {
        const ssize_t count = ::pread(fd, bytes, size, static_cast<off_t>(offset));
        // pread may return fewer bytes than asked, so the loop goes on from where it stopped; a
        // count of 0 means the file ended too early and fails the read.
        if (count <= 0) {
            if (count < 0 && errno == EINTR) {
                continue;
            }
            return false;
        }
        bytes += count;
        size -= static_cast<std::size_t>(count);
        offset += static_cast<std::uint64_t>(count);
    }
    return true;
}

// The headers are read straight into the Elf64 structs, so class, byte order and section header
// size must all match them.
bool is_native_elf64(const Elf64_Ehdr& header) {
    const unsigned char order =
        std::endian::native == std::endian::little ? ELFDATA2LSB : ELFDATA2MSB;
    return std::memcmp(header.e_ident, ELFMAG, SELFMAG) == 0 &&
           header.e_ident[EI_CLASS] == ELFCLASS64 && header.e_ident[EI_DATA] == order &&
           header.e_shentsize == sizeof(Elf64_Shdr);
}

// The static symbol table, or where a program has only that, the dynamic
// one.
const Elf64_Shdr* symbol_section(const std::vector<Elf64_Shdr>& sections) {
    // The type is the outer loop, so a static table wins even where the dynamic one comes first in
    // the file. The check of sh_link lets read use it as an index.
    for (const Elf64_Word type : {Elf64_Word{SHT_SYMTAB}, Elf64_Word{SHT_DYNSYM}}) {
        for (const Elf64_Shdr& section : sections) {
            if (section.sh_type == type && section.sh_entsize == sizeof(Elf64_Sym) &&
                section.sh_link < sections.size()) {
                return &section;
            }
        }
    }
    return nullptr;
}

}  // namespace

const ProgramSymbols& ProgramSymbols::of_this_program() {
    // A function-local static is initialized once even when several threads make the first call
    // together; the others wait for it.
    static const ProgramSymbols table = [] {
        ProgramSymbols symbols;
        const int fd = ::open("/proc/self/exe", O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            return symbols;
        }
        if (!symbols.read(fd)) {
            symbols.functions_.clear();
        }
        ::close(fd);
        symbols.find_load_bias();
        return symbols;
    }();
    return table;
}

bool ProgramSymbols::read(int fd) {
    Elf64_Ehdr header;
    if (!read_at(fd, &header, sizeof header, 0) || !is_native_elf64(header)) {
        return false;
    }
    std::vector<Elf64_Shdr> sections(header.e_shnum);
    if (!read_at(fd, sections.data(), sections.size() * sizeof(Elf64_Shdr), header.e_shoff)) {
        return false;
    }
    const Elf64_Shdr* table = symbol_section(sections);
    if (table == nullptr) {
        return false;
    }
    const Elf64_Shdr& strings = sections[table->sh_link];
    std::vector<Elf64_Sym> symbols(table->sh_size / sizeof(Elf64_Sym));
    names_.resize(strings.sh_size);
    // A final NUL guarantees that a name starting anywhere inside the string table also ends
    // inside it, which the C string uses of names_ rely on.
    if (!read_at(fd, symbols.data(), symbols.size() * sizeof(Elf64_Sym), table->sh_offset) ||
        !read_at(fd, names_.data(), names_.size(), strings.sh_offset) || names_.empty() ||
        names_.back() != '\0') {
        return false;
    }
    for (const Elf64_Sym& symbol : symbols) {
        // Leaves out data symbols, functions defined elsewhere, and those without an address or a
        // size, which could not contain a looked-up address.
        if (ELF64_ST_TYPE(symbol.st_info) == STT_FUNC && symbol.st_shndx != SHN_UNDEF &&
            symbol.st_value != 0 && symbol.st_size != 0 && symbol.st_name < names_.size()) {
            functions_.push_back({symbol.st_value, symbol.st_size, symbol.st_name});
        }
    }
    // find does a binary search on the start address and needs this order.
    std::ranges::sort(functions_, {}, &Function::start);
    return true;
}

void ProgramSymbols::find_load_bias() {
    const auto anchor = std::ranges::find_if(functions_, [&](const Function& f) {
        return std::strcmp(names_.c_str() + f.name, kAnchorName) == 0;
    });
    if (anchor == functions_.end()) {
        // Without it the addresses cannot be told apart from another
        // module's: better no names than wrong ones.
        functions_.clear();
        return;
    }
    // This is 0 for a program loaded at the addresses its file gives.
    load_bias_ = reinterpret_cast<std::uintptr_t>(&harness_symbol_table_anchor) - anchor->start;
}

std::optional<ProgramSymbols::Found> ProgramSymbols::find(std::uintptr_t address) const {
    // With a bias of 0x555555554000, address 0x555555555010 becomes 0x1010. A function that starts
    // at 0x1000 with size 0x20 holds it, at offset 0x10. 0x1020 would be one past its end and give
    // nullopt.
    const std::uintptr_t in_file = address - load_bias_;
    // The first function that starts after the address; the one before it is the only candidate
    // checked, and the gap behind a function is ruled out by its size.
    const auto after = std::ranges::upper_bound(functions_, in_file, {}, &Function::start);
    if (after == functions_.begin()) {
        return std::nullopt;
    }
    const Function& function = *std::prev(after);
    if (in_file - function.start >= function.size) {
        return std::nullopt;
    }
    return Found{.name = names_.c_str() + function.name, .offset = in_file - function.start};
}

}  // namespace harness::detail

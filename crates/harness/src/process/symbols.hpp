#pragma once

// The names of the program's own functions, read from the symbol table of its
// executable file. A stack trace names frames with them even where the
// program exports no symbols to the dynamic linker, as in a fully static
// build, where the C library's lookup finds nothing.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace harness::detail {

class ProgramSymbols {
public:
    // The functions of the running program's executable, read from
    // /proc/self/exe on the first call. Empty when the file cannot be read,
    // is not a 64-bit ELF file of this machine's byte order, or carries no
    // symbol table (a stripped program). The table is never changed after it
    // is read, so any thread may call this and use the result.
    [[nodiscard]] static const ProgramSymbols& of_this_program();

    struct Found {
        std::string_view name;  // as the symbol table spells it, mangled
        std::uintptr_t offset;  // from the function's first byte
    };

    // The function whose code holds `address`, or nullopt when none of the
    // table's does.
    [[nodiscard]] std::optional<Found> find(std::uintptr_t address) const;

    [[nodiscard]] bool empty() const { return functions_.empty(); }

private:
    ProgramSymbols() = default;
    // Reads the function symbols of the ELF file open on `fd`; false when it
    // has none this table can use.
    bool read(int fd);
    // Where the code of a position-independent program was loaded: the
    // distance between an address in it and the one the file gives.
    void find_load_bias();

    struct Function {
        std::uintptr_t start;
        std::uintptr_t size;
        std::uint32_t name;  // offset of its NUL-terminated name in names_
    };

    std::vector<Function> functions_;  // by start address, as the file gives it
    std::string names_;                // the file's string table of symbol names
    std::uintptr_t load_bias_ = 0;
};

}  // namespace harness::detail

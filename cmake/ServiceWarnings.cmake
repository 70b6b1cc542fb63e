# Compile options shared by every target of the project.
function(service_target_defaults target)
  target_compile_options(${target} PRIVATE
    -Wall -Wextra -Wpedantic -Wconversion -Wsign-conversion -Wshadow
    -Wnon-virtual-dtor -Wold-style-cast -Woverloaded-virtual
    $<$<BOOL:${SERVICE_WERROR}>:-Werror>
    # g++ 12 warns that std::string concatenation may overlap at -O3, a false
    # positive of its own (fixed in later releases); it stays a warning.
    $<$<CXX_COMPILER_ID:GNU>:-Wno-error=restrict>)
  # Source positions (checks, assertions) print relative to the repository,
  # so no machine path reaches the programs' output.
  target_compile_options(${target} PRIVATE "-ffile-prefix-map=${PROJECT_SOURCE_DIR}/=")
endfunction()

# How the project's own harness programs (merge_pipeline_tests and the
# benchmark programs that stand in for it) link their runtime. Loading and
# relocating shared libraries is most of a short run's start-up.
#   SERVICE_STATIC_LINK     everything built in, the C library too: the fastest
#                           start; valgrind cannot check such a program, as it
#                           cannot follow a static C library's allocator
#   SERVICE_STATIC_RUNTIME  the C++ runtime built in, the C library shared
function(service_program_link target)
  if(SERVICE_STATIC_LINK)
    target_link_options(${target} PRIVATE -static)
  elseif(SERVICE_STATIC_RUNTIME)
    target_link_options(${target} PRIVATE -static-libstdc++ -static-libgcc)
  endif()
endfunction()

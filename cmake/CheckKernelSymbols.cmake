# Run by the test kernels.VectorFormsDefineOnlyTheirForms: every object compiled for an
# instruction set may define, as global or weak functions, only the forms of its own namespace
# (lp::kernels::<set>::). An inline helper that a vector body emits out of line would otherwise be
# merged by the linker with the baseline copy, and the scalar code could run AVX instructions on a
# processor without them; on this machine the bit-for-bit tests cannot see that.
# Arguments: -DNM=<nm> -DOBJECTS=<list of the lp_kernels objects>.
set(bad "")
set(checked 0)
foreach(obj IN LISTS OBJECTS)
  if(NOT obj MATCHES "_(sse2|avx|avx2)\\.cpp\\.o$")
    continue()
  endif()
  set(set ${CMAKE_MATCH_1})
  math(EXPR checked "${checked} + 1")
  execute_process(COMMAND ${NM} -C --defined-only --extern-only ${obj}
                  OUTPUT_VARIABLE symbols RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${NM} failed on ${obj}")
  endif()
  string(REPLACE "\n" ";" symbols "${symbols}")
  foreach(line IN LISTS symbols)
    # Only code matters (T, W, i): data such as a sanitizer's DW.ref.__gxx_personality_v0 runs
    # no instruction.
    if(NOT line MATCHES "^[0-9a-f]* [TWi] " OR line MATCHES " lp::kernels::${set}::")
      continue()
    endif()
    string(APPEND bad "\n  ${obj}: ${line}")
  endforeach()
endforeach()
if(checked EQUAL 0)
  message(FATAL_ERROR "no vector form objects among: ${OBJECTS}")
endif()
if(bad)
  message(FATAL_ERROR "vector form objects define symbols outside their form's namespace:${bad}")
endif()
message(STATUS "${checked} vector form objects define only their own forms")

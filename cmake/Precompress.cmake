# vantrel_precompress(<out_var> <tool> <source_dir> <output_dir> <files...>)
# Adds build steps that compress each file under <source_dir> with <tool> ("gzip" or "brotli")
# to the same relative path under <output_dir>, and sets <out_var> to the outputs. A copy that
# is not smaller than its source is left empty, which readers take as "no compressed copy".
# Compression is deterministic (gzip -n stores no name or time), so builds stay reproducible.
function(vantrel_precompress out_var tool source_dir output_dir)
  if(tool STREQUAL "gzip")
    find_program(GZIP_PROGRAM gzip REQUIRED)
    set(_command ${GZIP_PROGRAM} -9 -n -c)
  elseif(tool STREQUAL "brotli")
    find_program(BROTLI_PROGRAM brotli REQUIRED)
    set(_command ${BROTLI_PROGRAM} -q 11 -c)
  else()
    message(FATAL_ERROR "vantrel_precompress: unknown tool ${tool}")
  endif()
  set(_outputs "")
  foreach(_file ${ARGN})
    file(RELATIVE_PATH _name ${source_dir} ${_file})
    set(_output ${output_dir}/${_name})
    add_custom_command(
      OUTPUT ${_output}
      COMMAND ${CMAKE_COMMAND} "-DCOMMAND=${_command}" -DINPUT=${_file} -DOUTPUT=${_output}
              -P ${PROJECT_SOURCE_DIR}/cmake/precompress_file.cmake
      DEPENDS ${_file} ${PROJECT_SOURCE_DIR}/cmake/precompress_file.cmake
      COMMENT "Compressing ${_name} (${tool})"
      VERBATIM)
    list(APPEND _outputs ${_output})
  endforeach()
  set(${out_var} ${_outputs} PARENT_SCOPE)
endfunction()

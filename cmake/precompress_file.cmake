# cmake -DCOMMAND=<compressor;args> -DINPUT=<file> -DOUTPUT=<file> -P precompress_file.cmake
# Writes the compressor's output for INPUT to OUTPUT, or an empty OUTPUT when the compressed
# form is not smaller. Written under a temporary name and renamed, so an interrupted build
# leaves no half file behind.
get_filename_component(_dir ${OUTPUT} DIRECTORY)
file(MAKE_DIRECTORY ${_dir})
set(_partial ${OUTPUT}.partial)
execute_process(COMMAND ${COMMAND} ${INPUT} OUTPUT_FILE ${_partial} RESULT_VARIABLE _status)
if(NOT _status EQUAL 0)
  file(REMOVE ${_partial})
  message(FATAL_ERROR "compressing ${INPUT} failed: ${_status}")
endif()
file(SIZE ${INPUT} _input_size)
file(SIZE ${_partial} _output_size)
if(NOT _output_size LESS _input_size)
  file(WRITE ${_partial} "")
endif()
file(RENAME ${_partial} ${OUTPUT})

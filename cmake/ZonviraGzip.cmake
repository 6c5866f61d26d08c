# cmake -DGZIP=<gzip> -DIN=<file> -DOUT=<file.gz> -P ZonviraGzip.cmake
# Compresses IN into OUT at the highest level, without the file's name or time stamp. OUT's folder
# is made first: Ninja makes the folders of a command's outputs, other generators do not.
get_filename_component(out_dir ${OUT} DIRECTORY)
file(MAKE_DIRECTORY ${out_dir})
execute_process(COMMAND ${GZIP} -9 -n -c INPUT_FILE ${IN} OUTPUT_FILE ${OUT}.tmp
                RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    file(REMOVE ${OUT}.tmp)
    message(FATAL_ERROR "gzip ${IN}: ${status}")
endif()
file(RENAME ${OUT}.tmp ${OUT})

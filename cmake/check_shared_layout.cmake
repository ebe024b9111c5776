# cmake -DLOADER=loader.layout -DMODULE=module.layout -P check_shared_layout.cmake
#
# The files hold the .shared_layout sections of the two DOS images: one
# record per object, each starting with its own size (16 bits, little
# endian). Every record of both images must equal the Loader's first one;
# otherwise an object was compiled against another version of the shared
# records than the rest.
foreach(side LOADER MODULE)
  if(NOT EXISTS "${${side}}")
    message(FATAL_ERROR "check_shared_layout: ${${side}} is missing")
  endif()
  file(READ "${${side}}" ${side}_HEX HEX)
endforeach()

string(LENGTH "${LOADER_HEX}" loaderLength)
if(loaderLength LESS 4)
  message(FATAL_ERROR "check_shared_layout: the Loader carries no layout record")
endif()
string(SUBSTRING "${LOADER_HEX}" 0 2 low)
string(SUBSTRING "${LOADER_HEX}" 2 2 high)
math(EXPR recordChars "(0x${high} * 256 + 0x${low}) * 2")
if(recordChars LESS 4 OR recordChars GREATER loaderLength)
  message(FATAL_ERROR "check_shared_layout: the Loader's first record is damaged")
endif()
string(SUBSTRING "${LOADER_HEX}" 0 ${recordChars} expected)

foreach(side LOADER MODULE)
  string(LENGTH "${${side}_HEX}" length)
  math(EXPR remainder "${length} % ${recordChars}")
  if(length EQUAL 0 OR NOT remainder EQUAL 0)
    message(FATAL_ERROR "check_shared_layout: ${${side}} does not hold whole records of the Loader's size")
  endif()
  math(EXPR last "${length} - ${recordChars}")
  foreach(start RANGE 0 ${last} ${recordChars})
    string(SUBSTRING "${${side}_HEX}" ${start} ${recordChars} record)
    if(NOT record STREQUAL expected)
      math(EXPR index "${start} / ${recordChars}")
      message(FATAL_ERROR "check_shared_layout: record ${index} of ${${side}} differs from the Loader's: "
        "an object was compiled against other shared records (${record} against ${expected})")
    endif()
  endforeach()
endforeach()

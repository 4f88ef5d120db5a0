# Turns the roff manual page into what an install needs, at build time:
#   cmake -DMODE=gzip -DIN=page.1 -DOUT=page.1.gz -P manual.cmake
#     compressed the way Debian ships manual pages (no name, no timestamp);
#   cmake -DMODE=text -DIN=page.1 -DOUT=page.txt -DGROFF=groff -P manual.cmake
#     rendered as plain ASCII text with CR LF line ends, for Windows.
if(MODE STREQUAL "gzip")
  execute_process(COMMAND gzip -9 -n -c "${IN}" OUTPUT_FILE "${OUT}" RESULT_VARIABLE status)
elseif(MODE STREQUAL "text")
  # -P-cbou: no escape sequences, no overstriking for bold or underline.
  execute_process(COMMAND "${GROFF}" -man -Tascii -ww -P-cbou "${IN}"
                  OUTPUT_VARIABLE text ERROR_VARIABLE warnings RESULT_VARIABLE status)
  if(status EQUAL 0 AND NOT warnings STREQUAL "")
    set(status "warnings:\n${warnings}")
  endif()
  if(status EQUAL 0)
    string(REGEX REPLACE "\n\n\n+" "\n\n" text "${text}")
    string(REPLACE "\n" "\r\n" text "${text}")
    file(WRITE "${OUT}" "${text}")
  endif()
else()
  message(FATAL_ERROR "MODE must be gzip or text")
endif()
if(NOT status EQUAL 0)
  file(REMOVE "${OUT}")
  message(FATAL_ERROR "${MODE} ${IN}: ${status}")
endif()

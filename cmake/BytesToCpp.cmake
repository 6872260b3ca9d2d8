# Writes the bytes of IN as config::kDefaultIcon32 into OUT.
file(READ ${IN} hex HEX)
string(LENGTH "${hex}" len)
math(EXPR bytes "${len} / 2")
if(NOT bytes EQUAL 4096)
  message(FATAL_ERROR "${IN} must hold 4096 bytes of RGBA, it has ${bytes}")
endif()
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," body "${hex}")
file(WRITE ${OUT} "#include <cstdint>\nnamespace config {\nextern const std::uint8_t kDefaultIcon32[4096] = {${body}};\n}\n")

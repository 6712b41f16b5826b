# cmake -DOUT=file.cpp -DDIR=dir -DNAMES="kind9;..." [-DSYMBOL=kMonitorImage_] [-DLINES=ON] -P embed_images.cmake
# Writes the S-record texts of DIR/<name>.srec into one source file as
# NUL-terminated character arrays <SYMBOL><name> (default kMonitorImage_).
# The monitor images are in the carried form already (records back to back);
# with LINES the files hold one record a line (the fast stage's builds) and
# the line breaks are dropped.
if(NOT DEFINED SYMBOL)
  set(SYMBOL kMonitorImage_)
endif()
set(body "// Generated from monitors/images/*.srec at build time; do not edit.\n")
string(APPEND body "namespace vadra::monitor_data {\n")
foreach(name IN LISTS NAMES)
  file(READ "${DIR}/${name}.srec" text)
  if(LINES)
    string(REGEX REPLACE "[\r\n]" "" text "${text}")
  endif()
  # Nothing but S, digits and upper-case hex may remain, which also keeps
  # the string literal safe.
  string(REGEX MATCH "[^S0-9A-F]" stray "${text}")
  string(SUBSTRING "${text}" 0 1 lead)
  if(stray OR NOT lead STREQUAL "S")
    message(FATAL_ERROR "${DIR}/${name}.srec is not an S-record text (upper-case hex, records back to back or one a line)")
  endif()
  string(LENGTH "${text}" len)
  string(APPEND body "extern const char ${SYMBOL}${name}[] =\n")
  set(pos 0)
  while(pos LESS len)
    string(SUBSTRING "${text}" ${pos} 96 piece)
    string(APPEND body "    \"${piece}\"\n")
    math(EXPR pos "${pos} + 96")
  endwhile()
  string(APPEND body "    ;\n")
endforeach()
string(APPEND body "}  // namespace vadra::monitor_data\n")
file(WRITE "${OUT}.tmp" "${body}")
file(COPY_FILE "${OUT}.tmp" "${OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT}.tmp")

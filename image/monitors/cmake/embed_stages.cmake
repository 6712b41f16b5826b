# cmake -DOUT=file.cpp -DDIR=dir -DNAMES="fast_default;..." -P embed_stages.cmake
# Writes the fast stage's S-record files DIR/<name>.srec into one source file
# as NUL-terminated character arrays kFastStage_<name>, the records back to
# back (their line breaks dropped).
set(body "// Generated from image/monitors/fast_*.srec at build time; do not edit.\n")
string(APPEND body "namespace vadra::monitor_data {\n")
foreach(name IN LISTS NAMES)
  file(READ "${DIR}/${name}.srec" text)
  string(REGEX REPLACE "[\r\n]" "" text "${text}")
  # Nothing but S, digits and upper-case hex may remain, which also keeps
  # the string literal safe.
  string(REGEX MATCH "[^S0-9A-F]" stray "${text}")
  string(SUBSTRING "${text}" 0 1 lead)
  if(stray OR NOT lead STREQUAL "S")
    message(FATAL_ERROR "${DIR}/${name}.srec is not an S-record file (upper-case hex, one record a line)")
  endif()
  string(LENGTH "${text}" len)
  string(APPEND body "extern const char kFastStage_${name}[] =\n")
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

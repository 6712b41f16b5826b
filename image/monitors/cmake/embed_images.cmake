# cmake -DOUT=file.cpp -DDIR=dir -DNAMES="kind9;..." -P embed_images.cmake
# Writes the monitor image texts of DIR/<name>.srec into one source file as
# NUL-terminated character arrays kMonitorImage_<name>.
set(body "// Generated from image/monitors/*.srec at build time; do not edit.\n")
string(APPEND body "namespace vadra::monitor_data {\n")
foreach(name IN LISTS NAMES)
  file(READ "${DIR}/${name}.srec" text)
  # The carried form is S-records back to back: nothing but S, digits and
  # upper-case hex may appear, which also keeps the string literal safe.
  string(REGEX MATCH "[^S0-9A-F]" stray "${text}")
  string(SUBSTRING "${text}" 0 1 lead)
  if(stray OR NOT lead STREQUAL "S")
    message(FATAL_ERROR "${DIR}/${name}.srec is not in the carried form (S-records, upper-case hex, no line breaks)")
  endif()
  string(LENGTH "${text}" len)
  string(APPEND body "extern const char kMonitorImage_${name}[] =\n")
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

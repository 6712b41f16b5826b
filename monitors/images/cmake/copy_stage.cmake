# cmake -DFROM=build.srec -DTO=committed.srec -P copy_stage.cmake
# Copies a stage build's S-records with line feeds for line ends (objcopy
# writes CR LF), so that the committed file is plain text.
file(READ "${FROM}" text)
string(REPLACE "\r\n" "\n" text "${text}")
file(WRITE "${TO}" "${text}")

# Writes a .res file's bytes as the C++ array a module exports as its
# resource section. Run with -DIN=<file.res> -DOUT=<file.cpp>.
file(READ ${IN} hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "((0x[0-9a-f][0-9a-f],){32})" "\\1\n" bytes "${bytes}")
get_filename_component(name ${IN} NAME)
file(WRITE ${OUT} "// Generated from ${name}: the module's resource section.\n"
  "extern \"C\" __attribute__((visibility(\"default\"))) const unsigned char tavo_resource_section[] = {\n${bytes}};\n"
  "extern \"C\" __attribute__((visibility(\"default\"))) const unsigned int tavo_resource_size =\n"
  "    sizeof tavo_resource_section;\n")

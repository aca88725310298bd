// dddbuild SOURCE OUTPUT [STATEMENT...]
// Compiles a model source into a database file. Each further argument is one
// source statement applied after the file (e.g. "format 5631"), so variants
// need no source of their own. The output is written to a temporary file
// and renamed, so a failed build never leaves a half-written database.
#include <cstdio>
#include <fstream>
#include <string>

#include "dddbuild.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: dddbuild SOURCE OUTPUT [STATEMENT...]\n");
    return 2;
  }
  dddbuild::Model model;
  std::string error;
  if (!dddbuild::ParseFile(argv[1], model, error)) {
    std::fprintf(stderr, "dddbuild: %s\n", error.c_str());
    return 1;
  }
  for (int i = 3; i < argc; ++i)
    if (!dddbuild::ParseLine(argv[i], model, error)) {
      std::fprintf(stderr, "dddbuild: %s\n", error.c_str());
      return 1;
    }
  dddbuild::Bytes out;
  if (!dddbuild::WriteDatabase(model, out, error)) {
    std::fprintf(stderr, "dddbuild: %s: %s\n", argv[1], error.c_str());
    return 1;
  }
  std::string tmp = std::string(argv[2]) + ".tmp";
  {
    std::ofstream f(tmp, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size()));
    if (!f.flush()) {
      std::fprintf(stderr, "dddbuild: cannot write %s\n", tmp.c_str());
      return 1;
    }
  }
  if (std::rename(tmp.c_str(), argv[2]) != 0) {
    std::fprintf(stderr, "dddbuild: cannot rename %s\n", tmp.c_str());
    return 1;
  }
  return 0;
}

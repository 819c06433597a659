// kova_embed <input> <qualified name> <output.cpp>
//
// Writes a C++ source file that defines the bytes of <input> as
//   extern const unsigned char NAME[];
//   extern const std::size_t NAME_size;
// where NAME may carry namespaces ("kova::embedded_font"). The array holds one extra
// zero byte after the data so that it is never empty; NAME_size excludes it.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "generated_source.hpp"

int main(int argc, char** argv) {
    using namespace kova::tools;
    if (argc != 4) {
        std::fprintf(stderr, "usage: kova_embed <input> <qualified name> <output.cpp>\n");
        return 2;
    }
    QualifiedName name;
    if (!split_name(argv[2], name)) {
        std::fprintf(stderr, "kova_embed: not a C++ name: %s\n", argv[2]);
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "kova_embed: cannot read %s\n", argv[1]);
        return 1;
    }
    std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) {
        std::fprintf(stderr, "kova_embed: error reading %s\n", argv[1]);
        return 1;
    }
    return write_generated_file("kova_embed", argv[3], byte_array_source("kova_embed", name, bytes));
}

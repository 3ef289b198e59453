// Writes the fuzzer's seeds into a folder, one file each.
#include <cstdio>
#include <string>

#include "tests/fuzz/seeds.h"
#include "tests/support/fixture_encoder.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: write_seeds DIR\n");
        return 2;
    }
    for (const fuzz::Seed& seed : fuzz::seeds()) {
        fixture::write_file(std::string(argv[1]) + "/" + seed.name + ".flac", seed.bytes);
    }
    return 0;
}

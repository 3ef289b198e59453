// The fuzzer's starting inputs: small streams from the fixture encoder, of
// several depths, channel counts, block sizes and metadata.
#ifndef FLACDEC_TESTS_FUZZ_SEEDS_H
#define FLACDEC_TESTS_FUZZ_SEEDS_H

#include <cstdint>
#include <string>
#include <vector>

namespace fuzz {

struct Seed {
    std::string name;
    std::vector<std::uint8_t> bytes;
};

std::vector<Seed> seeds();

}  // namespace fuzz

#endif

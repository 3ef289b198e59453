// Writes the damage fuzzer's seed recipes into a folder, one file each.
#include <cstdio>
#include <string>

#include "tests/fuzz/damage_seeds.h"
#include "tests/support/fixture_encoder.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: write_damage_seeds DIR\n");
        return 2;
    }
    for (const damage::NamedRecipe& seed : damage::seed_recipes()) {
        fixture::write_file(std::string(argv[1]) + "/" + seed.name + ".recipe", damage::recipe_bytes(seed.recipe));
    }
    return 0;
}

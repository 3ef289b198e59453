// The damage fuzzer's starting recipes: every stream played whole with seeks,
// and each kind of damage once, in cases that today's decoder gets right.
#ifndef FLACDEC_TESTS_FUZZ_DAMAGE_SEEDS_H
#define FLACDEC_TESTS_FUZZ_DAMAGE_SEEDS_H

#include <string>
#include <vector>

#include "tests/fuzz/damage_recipe.h"

namespace damage {

struct NamedRecipe {
    std::string name;
    Recipe recipe;
};

std::vector<NamedRecipe> seed_recipes();

}  // namespace damage

#endif

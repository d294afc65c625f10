/*
 * Draws the random listener port from a generator seeded anew on each call.
 */
#include "configs/constants.hpp"

#include <random>

namespace lumora {

int AppConstants::getRandomPort()
{
    std::mt19937 generator(std::random_device{}());
    return 1024 + std::uniform_int_distribution<int>(0, 64510)(generator);
}

} // namespace lumora

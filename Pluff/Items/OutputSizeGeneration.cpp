/*
 * Keeps one counter behind a mutex, so threads can advance it and read it without losing a step.
 */
#include "Pluff/Items/OutputSizeGeneration.h"

#include <mutex>

namespace pluff {

namespace {

std::mutex generationLock;
std::uint64_t generation = 0;

} // namespace

std::uint64_t outputSizeGeneration() {
    std::lock_guard lock(generationLock);
    return generation;
}

void advanceOutputSizeGeneration() {
    std::lock_guard lock(generationLock);
    ++generation;
}

} // namespace pluff

#pragma once
// The system prompt of every request that asks the AI service for a look (the look assistant's
// design, refinement, strength variants and reference match, and the pack generator's plan and
// per-look requests): it teaches the recipe language (EffectRecipe.h), how Pluff renders a recipe,
// how strong each strength is, and what the pack offers.
//
// A pure function of the pack, the allowed step kinds and the house-style switch: equal inputs give
// byte-identical text, which matters because the text is a prompt-cache breakpoint of every
// request. Main thread (it reads the pack's effects). Building it cannot fail: an example or a
// recipe that cannot be written is left out or gives an empty line.

#include "Pluff/Effects/EffectRecipe.h"

#include <string>

namespace pluff {

class PluffPack;

// The whole prompt: what the recipe language is, the strength scale, the finishing layers and the
// pack's textures (when the kinds allow a finishing layer), an example of each allowed step, and,
// with `houseStyle`, up to 8 of the pack's effects as recipes.
std::string systemPrompt(const PluffPack& pack, const EffectRecipe::Kinds& kinds, bool houseStyle);

// One line "- <compact JSON>" per allowed example step, and, when a finishing kind is allowed, the
// line naming the blends, blurs, styles and ranges; joined by line breaks, none after the last.
std::string stepFormats(const EffectRecipe::Kinds& kinds);

} // namespace pluff

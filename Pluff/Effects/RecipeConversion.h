#pragma once
// Effects to recipes and back: which filter step each recipe layer is, and how its values map.
//
// One converter serves both ways, so a recipe made into steps and read back is the same recipe.
// Least first:
//
// | layer | filter step | values |
// |---|---|---|
// | colorMatrix | colour matrix | r, g, b, a, bias → rVector … biasVector |
// | colorControls, exposure, gamma | their filters | the same names |
// | whitePoint | white point | r, g, b → color (alpha 1) |
// | colorGrade | colour grade | the grade itself |
// | grain | noise composite | scalesWithImage on |
// | vignette | gradient composite | inner, outer → radius0, radius1; innerColor, outerColor → color0, color1 |
// | tint | colour composite | color |
// | glow | blur composite | radius, blur → radius, blurFilterName; scalesWithImage on |
// | sharpen | unsharp mask | radius; amount → intensity; scalesWithImage on |
// | soften | blur | radius, blur → radius, blurFilterName; scalesWithImage on |
// | photoEffect | instant, process or noir effect composite, by style | |
// | texture | texture composite | texture → textureName and textureSearchType; matchOrientation |
//
// - Every composite layer: amount → compositeAlpha; blend → the compositing name (normal is
//   source-over; BlendModes.h); mask → the mask's texture name and search type (a name, else a tag;
//   none: an empty name and search type none). A mask read back from a step of none is written
//   with name and tag both "". Blur types: gaussian, box, disc → "CIGaussianBlur", "CIBoxBlur",
//   "CIDiscBlur". Colours are taken as they are (both are linear light).
// - Radii of glow, sharpen and soften, and grain, scale with the image: a recipe measures them on
//   a 1000-pixel long edge.
// - Intensity: a step without one gets the default curve (0, 0), (1, 1), and the default curve
//   reads back as none; [] is an empty curve; points are the same points. Soften is not faded by
//   the intensity: its step gets the flat curve (0, 1), (1, 1), and it reads back without an
//   intensity whatever its curve.
// - A step the language cannot express is left out of a recipe with a note "<display name>: <why>":
//   a kind without a layer (the colour cube, zoom blur, the screen filters, …), a step this version
//   cannot read, a step that is off, a compositing or blur name outside the recipe's, a radius or
//   grain that does not scale with the image, a mask that does not turn to the image's orientation
//   (a recipe's mask always does). Applying a recipe keeps such steps where they are.
// - Main thread: effects and their steps are read and changed there.

#include "Pluff/Effects/EffectRecipe.h"
#include "Pluff/Effects/Filter.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace pluff {

// The layer kind a filter kind becomes; none for a kind the language has no layer for.
std::optional<EffectRecipe::Kind> recipeKind(FilterName name);

// A new filter step made from a recipe step.
std::shared_ptr<Filter> filterStep(const EffectRecipe::Step& step);

// A filter step as a recipe step, or why it cannot be one.
struct ExpressedStep {
    std::optional<EffectRecipe::Kind> kind; // the layer kind of the step's filter kind, if any
    std::optional<EffectRecipe::Step> step; // the step, when every value can be expressed
    std::string note;                       // otherwise "<display name>: <why>"
};
ExpressedStep expressedStep(const Filter& filter);

// `steps` with every step a recipe of `kinds` expresses replaced by the recipe's steps of those
// kinds (new steps), which take the place of the first replaced step, or go to the end when none
// was replaced; every other step stays where it is.
std::vector<std::shared_ptr<Filter>> replacedSteps(const std::vector<std::shared_ptr<Filter>>& steps,
                                                   const EffectRecipe& recipe, const EffectRecipe::Kinds& kinds);

} // namespace pluff

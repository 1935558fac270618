#pragma once
// An effect: a named chain of filter steps drawn over a picture at an intensity, owned by its pack
// and shared by reference with the settings, the editors and every renderer.
//
// - Observable: `changed` is emitted after every change of the effect, including every change of
//   one of its steps (their filters and curves). Effects are edited on the main thread.
// - Renders run on any thread and read an immutable snapshot of the effect (`snapshot()`): copies of
//   the steps' filters with their parameters and the steps' curves, made on the main thread and
//   replaced as a whole after each change. A render therefore sees the effect as it was between
//   two edits, never half of one.
// - Two effects are the same effect when their ids are equal.
// - JSON (keys are the field names, in this order): {"id", "name", "type" ("effect" or "border"),
//   "version", "build", "previewOnly" (true; only for an effect of a pack saved as a preview),
//   "iconPNG" (Base64 of the PNG bytes; only when there is an icon), "filters" (the steps,
//   Filter.h)}. Reading requires "id" (text) and takes the rest as optional (name "", type effect,
//   version 1, build 1, not preview-only, no icon, no steps); a wrong type throws
//   pluff::Error("decodingFailed"). Steps that cannot be drawn are kept (Filter.h).

#include "Pluff/Effects/EffectRecipe.h"
#include "Pluff/Effects/Filter.h"
#include "Pluff/Effects/IntensityModel.h"
#include "Pluff/Filters/FilterImage.h"
#include "Pluff/Filters/Texture.h"

#include "PluffCore/Base/Json.h"
#include "PluffCore/Pixels/PixelBuffer.h"
#include "PluffCore/Image/Image.h"

#include <QObject>

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace pluff {

// What an effect is for: a look drawn at the settings' intensity, or a border drawn at 1. JSON text
// values "effect", "border".
enum class EffectType { effect, border };
std::string_view textValue(EffectType type);
void to_json(Json& json, EffectType type);
void from_json(const Json& json, EffectType& type);

// One step as a render sees it.
struct EffectRenderStep {
    std::shared_ptr<const OVFilter> filter;
    std::shared_ptr<const IntensityCurve> curve;
};

// The effect as a render sees it: its enabled steps that have a filter, in order, and the pack's
// texture library.
struct EffectSnapshot {
    std::vector<EffectRenderStep> steps;
    std::shared_ptr<const Textures> textures;
};

// Draws a snapshot's steps over `input` at an overall intensity, in linear light: each step's
// filter, scaled by its curve's value at the intensity, is applied to the result of the step
// before (a step that gives no image, or one of another size, passes its input on); the last
// result is drawn over the input: source-over where the input is opaque, and where it is translucent
// without adding opacity the filters did not add (Effect.cpp). Without a texture library the input
// comes back.
FilterImage renderEffect(const EffectSnapshot& effect, const FilterImage& input, double intensity);
// The same on an image of the image layer: in linear light and back to the image's depth and alpha.
// The same image comes back when nothing is drawn. Never throws (pixels that cannot be computed
// fail when the result is exported, as everywhere in the image layer).
Image renderEffect(const EffectSnapshot& effect, const Image& image, double intensity);

class Effect : public QObject {
    Q_OBJECT
public:
    // A new effect with a new id (UUID text), the given name, no steps, no icon, no textures.
    explicit Effect(std::string name = "New Effect", EffectType type = EffectType::effect);
    // Reads an effect (see above); its steps get the given texture library.
    static std::shared_ptr<Effect> fromJson(const Json& json, std::shared_ptr<Textures> textures = nullptr);
    Json toJson() const;

    // Fields: any thread may read them; the setters run on the main thread and emit `changed`.
    std::string id() const;
    void setID(std::string id);
    std::string name() const;
    void setName(std::string name);
    EffectType type() const;
    void setType(EffectType type);
    std::int64_t version() const;
    void setVersion(std::int64_t version);
    std::int64_t build() const;
    void setBuild(std::int64_t build);
    // Whether the effect was read from a pack saved as a preview (PluffPack::savePreview), which can
    // be tried out but is never installed.
    bool isPreviewOnly() const;

    // The icon's PNG bytes; none without an icon.
    std::optional<Bytes> iconPNG() const;
    // The icon decoded from its bytes; none without an icon or when they do not decode.
    std::optional<Image> icon() const;
    // Sets the icon when the bytes are an image the image layer reads; otherwise nothing changes
    // and the answer is false.
    bool setIcon(const Bytes& pngData);

    // The steps in order (main thread).
    const std::vector<std::shared_ptr<Filter>>& filters() const { return filters_; }
    void setFilters(std::vector<std::shared_ptr<Filter>> filters);
    void appendFilter(std::shared_ptr<Filter> filter);
    // Removes every step with that step's id.
    void removeFilter(const Filter& filter);
    // Replaces the steps a recipe of those kinds expresses with the recipe's steps of those kinds,
    // keeping every other step in place (RecipeConversion.h). When the effect already expresses
    // exactly those steps nothing changes, so hand-made details of equal steps stay; true when the
    // steps were replaced.
    bool apply(const EffectRecipe& recipe, const EffectRecipe::Kinds& kinds);

    // The pack's texture library, shared by its effects. Without one the effect draws nothing.
    std::shared_ptr<Textures> textures() const;
    void setTextures(std::shared_ptr<Textures> textures);

    // The effect as renders see it now. Any thread.
    std::shared_ptr<const EffectSnapshot> snapshot() const;

    // `renderEffect` of the current snapshot at an intensity (a fraction). Any thread.
    Image apply(const Image& image, double intensity) const;

signals:
    void changed();

private:
    void stepsChanged();
    void fieldChanged();
    void rebuildSnapshot();

    mutable std::mutex mutex_; // the fields and the snapshot
    std::string id_;
    std::string name_;
    EffectType type_ = EffectType::effect;
    std::int64_t version_ = 1;
    std::int64_t build_ = 1;
    bool previewOnly_ = false;
    std::optional<Bytes> iconPNG_;
    std::shared_ptr<Textures> textures_;
    std::shared_ptr<const EffectSnapshot> snapshot_;

    std::vector<std::shared_ptr<Filter>> filters_; // main thread
    std::vector<QMetaObject::Connection> stepConnections_;
};

// Makes `apply` the effect renderer of the render-and-encode step (RenderSteps.h). Both programs
// call it at start-up.
void installEffectRenderer();

} // namespace pluff

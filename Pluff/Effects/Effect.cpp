/*
 * Keeps an effect's editable state and draws its steps over a picture. Edits go through the
 * setters, and a change to the steps or textures builds a new immutable snapshot before `changed`
 * is emitted. Rendering takes one snapshot, runs the picture through its steps in linear light and
 * blends the result over the input. The mutex guards the fields and the snapshot pointer, while
 * the step list and its connections belong to the main thread and are used without it.
 */
#include "Pluff/Effects/Effect.h"

#include "Pluff/Encode/RenderSteps.h"
#include "Pluff/Runtime/JsonBytes.h"

#include "PluffCore/Base/EnumText.h"
#include "PluffCore/Base/Uuid.h"

#include <algorithm>

namespace pluff {

std::string_view textValue(EffectType type) { return type == EffectType::border ? "border" : "effect"; }

void to_json(Json& json, EffectType type) { json = std::string(textValue(type)); }

void from_json(const Json& json, EffectType& type) {
    type = readEnumText(json, std::array{EffectType::effect, EffectType::border}, "type");
}

namespace {

// The filtered picture over the input. Where the input is opaque this is source-over. Where it is
// translucent the filtered picture's alpha counts relative to the input's, so a picture the filters
// left as it was comes back unchanged instead of doubling its opacity:
//   w = min(αs / αb, 1) (1 where αb = 0);  C = Cb + w · (Cs − Cb);  α = max(αs, αb).
FilterImage drawnOver(const FilterImage& input, const FilterImage& drawn) {
    using vips::VImage;
    const VImage below = input.alpha(), above = drawn.alpha();
    // With both alphas at 0.5 the ratio is 1, so the drawn colour replaces the input's and alpha
    // stays 0.5, where source-over would give 0.75. Over an opaque input, a drawn alpha of 0.25
    // gives weight 0.25 and alpha 1. Where the input's alpha is under 1e-6 the ratio is ignored
    // and the weight is 1.
    const VImage ratio = above.divide(below);
    const VImage weight = (below >= 1e-6).ifthenelse((ratio > 1.0).ifthenelse(1.0, ratio), 1.0);
    const VImage rgb = input.rgb().add(drawn.rgb().subtract(input.rgb()).multiply(weight));
    const VImage alpha = (above > below).ifthenelse(above, below);
    return FilterImage::fromBands(rgb, alpha);
}

} // namespace

FilterImage renderEffect(const EffectSnapshot& effect, const FilterImage& input, double intensity) {
    // Returning the input itself lets the Image overload recognise through isSame() that nothing
    // was drawn.
    if (!effect.textures || input.isEmpty()) return input;
    FilterImage result = input;
    for (const EffectRenderStep& step : effect.steps) {
        const double stepIntensity = intensityValue(*step.curve, intensity);
        FilterImage next = step.filter->scaledOutputImage(result, stepIntensity, effect.textures.get());
        // A skipped step leaves `result` alone, so the next step works on the last good picture.
        // It also keeps `result` at the input's size, which the blend at the end relies on.
        if (next.isEmpty() || next.size() != result.size()) continue;
        result = next;
    }
    if (result.isSame(input)) return input;
    return drawnOver(input, result);
}

Effect::Effect(std::string name, EffectType type) : id_(newUuidString()), name_(std::move(name)), type_(type) {
    adoptByMainThread(this);
    // Builds a snapshot at once, because apply() dereferences it without a null check.
    rebuildSnapshot();
}

std::shared_ptr<Effect> Effect::fromJson(const Json& json, std::shared_ptr<Textures> textures) {
    requireObject(json, "Effect");
    auto effect = std::make_shared<Effect>("");
    effect->id_ = readRequired<std::string>(json, "id");
    readOptional(json, "name", effect->name_);
    readOptional(json, "type", effect->type_);
    readOptional(json, "version", effect->version_);
    readOptional(json, "build", effect->build_);
    readOptional(json, "previewOnly", effect->previewOnly_);
    std::optional<std::string> icon;
    readOptional(json, "iconPNG", icon);
    if (icon) effect->iconPNG_ = bytesFromBase64(*icon, "iconPNG");
    std::vector<std::shared_ptr<Filter>> steps;
    if (auto it = json.find("filters"); it != json.end()) {
        if (!it->is_array()) throwDecoding("filters", "not a list of steps");
        for (const Json& step : *it) steps.push_back(Filter::fromJson(step));
    }
    // The textures go in before setFilters(), whose rebuild copies them into the snapshot; in the
    // other order the snapshot would have no library and draw nothing. The fields are written
    // without the lock because no other thread has the effect yet.
    effect->textures_ = std::move(textures);
    effect->setFilters(std::move(steps));
    return effect;
}

Json Effect::toJson() const {
    Json json = Json::object();
    {
        std::lock_guard lock(mutex_);
        json["id"] = id_;
        json["name"] = name_;
        json["type"] = type_;
        json["version"] = version_;
        json["build"] = build_;
        if (previewOnly_) json["previewOnly"] = true;
        if (iconPNG_) json["iconPNG"] = base64Text(*iconPNG_);
    }
    // The steps are read outside the lock, so this has to run on the main thread.
    Json steps = Json::array();
    for (const auto& step : filters_) steps.push_back(step->toJson());
    json["filters"] = std::move(steps);
    return json;
}

std::string Effect::id() const {
    std::lock_guard lock(mutex_);
    return id_;
}
std::string Effect::name() const {
    std::lock_guard lock(mutex_);
    return name_;
}
EffectType Effect::type() const {
    std::lock_guard lock(mutex_);
    return type_;
}
std::int64_t Effect::version() const {
    std::lock_guard lock(mutex_);
    return version_;
}
std::int64_t Effect::build() const {
    std::lock_guard lock(mutex_);
    return build_;
}
bool Effect::isPreviewOnly() const {
    std::lock_guard lock(mutex_);
    return previewOnly_;
}
std::optional<Bytes> Effect::iconPNG() const {
    std::lock_guard lock(mutex_);
    return iconPNG_;
}
std::shared_ptr<Textures> Effect::textures() const {
    std::lock_guard lock(mutex_);
    return textures_;
}
// The returned pointer keeps its snapshot alive for a running render even after an edit has put a
// new one in place.
std::shared_ptr<const EffectSnapshot> Effect::snapshot() const {
    std::lock_guard lock(mutex_);
    return snapshot_;
}

// Answers false for an equal value, so the setters stay silent when nothing changes. The lock is
// gone before the caller emits `changed`; a slot that reads a field would otherwise deadlock on
// the non-recursive mutex.
template <class T>
static bool store(std::mutex& mutex, T& field, T value) {
    std::lock_guard lock(mutex);
    if (field == value) return false;
    field = std::move(value);
    return true;
}

void Effect::setID(std::string id) {
    if (store(mutex_, id_, std::move(id))) fieldChanged();
}
void Effect::setName(std::string name) {
    if (store(mutex_, name_, std::move(name))) fieldChanged();
}
void Effect::setType(EffectType type) {
    if (store(mutex_, type_, type)) fieldChanged();
}
void Effect::setVersion(std::int64_t version) {
    if (store(mutex_, version_, version)) fieldChanged();
}
void Effect::setBuild(std::int64_t build) {
    if (store(mutex_, build_, build)) fieldChanged();
}

std::optional<Image> Effect::icon() const {
    auto bytes = iconPNG();
    if (!bytes) return std::nullopt;
    try {
        return Image::load(*bytes);
    } catch (const Error&) {
        return std::nullopt;
    }
}

bool Effect::setIcon(const Bytes& pngData) {
    try {
        Image::probe(pngData);
    } catch (const Error&) {
        return false;
    }
    // The bytes are stored as given, and `changed` is emitted even when they equal the old icon.
    store(mutex_, iconPNG_, std::optional<Bytes>(pngData));
    fieldChanged();
    return true;
}

void Effect::setFilters(std::vector<std::shared_ptr<Filter>> filters) {
    // Old steps are disconnected first, since one still held elsewhere would go on triggering
    // rebuilds here. The single stepsChanged() at the end gives one rebuild and one signal for the
    // whole list.
    for (const auto& connection : stepConnections_) disconnect(connection);
    stepConnections_.clear();
    filters_ = std::move(filters);
    for (const auto& step : filters_)
        stepConnections_.push_back(connect(step.get(), &Filter::changed, this, &Effect::stepsChanged));
    stepsChanged();
}

void Effect::appendFilter(std::shared_ptr<Filter> filter) {
    auto steps = filters_;
    steps.push_back(std::move(filter));
    setFilters(std::move(steps));
}

void Effect::removeFilter(const Filter& filter) {
    // Editing a copy keeps `filter` alive while ids are compared, even if this effect holds its
    // last reference.
    auto steps = filters_;
    std::erase_if(steps, [&](const auto& step) { return step->id() == filter.id(); });
    setFilters(std::move(steps));
}

void Effect::setTextures(std::shared_ptr<Textures> textures) {
    {
        // The lock ends with this block because rebuildSnapshot() takes the same mutex.
        std::lock_guard lock(mutex_);
        textures_ = std::move(textures);
    }
    stepsChanged();
}

void Effect::stepsChanged() {
    // Rebuilt before the signal, so slots that render at once see the new state.
    rebuildSnapshot();
    emit changed();
}

// The snapshot holds none of these fields, so it needs no rebuild.
void Effect::fieldChanged() { emit changed(); }

void Effect::rebuildSnapshot() {
    auto next = std::make_shared<EffectSnapshot>();
    for (const auto& step : filters_) {
        if (!step->isEnabled() || !step->filter()) continue;
        // The filter is copied so that later edits of the step cannot reach a render in progress.
        next->steps.push_back({std::shared_ptr<const OVFilter>(step->filter()->copy()), step->intensityModel().snapshot()});
    }
    // Locked only for the swap, so readers don't wait while filters are copied.
    std::lock_guard lock(mutex_);
    next->textures = textures_;
    snapshot_ = std::move(next);
}

Image renderEffect(const EffectSnapshot& effect, const Image& image, double intensity) {
    if (image.isEmpty() || !effect.textures || effect.steps.empty()) return image;
    const FilterImage input = FilterImage::fromImage(image);
    const FilterImage drawn = renderEffect(effect, input, intensity);
    // Skips the trip back from linear light, so an untouched picture keeps its exact pixels.
    if (drawn.isSame(input)) return image;
    return drawn.toImage(image.bitsPerSample(), image.hasAlpha());
}

// The temporary pointer lives until the call returns, so the whole render uses one snapshot.
Image Effect::apply(const Image& image, double intensity) const { return renderEffect(*snapshot(), image, intensity); }

void installEffectRenderer() {
    setEffectRenderer([](const Effect& effect, const Image& image, double intensity) { return effect.apply(image, intensity); });
}

} // namespace pluff

#pragma once
// The base of every effect filter.
//
// A filter is an observable object that holds one plain parameter value (its class's `…Params`)
// and draws its look onto a working image (FilterImage.h). Editors change the parameters on the
// main thread; each change is announced with `changed` on the main thread. Renders run on any
// thread and never write into a filter: they read a snapshot of the parameters under the filter's
// lock, scaled by the step's intensity into a new value.
//
// Operations every class has:
// - `decode` (a step's filter object → parameters) and `encode` (parameters → JSON object); the
//   keys are the property names (FilterParameter.h). A missing key keeps the default; a wrong type
//   throws pluff::Error("decodingFailed") and leaves the filter as it was.
// - `scaled(intensity)`: a new filter whose parameters are this one's at that intensity (each class
//   says how: usually moved linearly from their identities, unclamped). Always a new object, never
//   this one, so concurrent renders never share an input.
// - `copy()`: a new filter with the same parameters (what renders keep of an effect under edit).
// - `usesTexture(texture)`: whether the filter's texture or mask selects that texture.
// - `outputImage(input, textures)`: the look drawn on `input`, the same size as the input; the
//   textures are the effect's library (may be null). Pure and thread-safe; never throws.
//
// A class is made from its parameter value with ParameterFilter. The value's type provides, as
// free functions next to it (found by argument-dependent lookup):
//   void to_json(Json&, const P&);  void from_json(const Json&, P&);   // keys as above
//   P scaledBy(const P&, double intensity);
//   FilterImage render(const FilterImage& input, const P&, const Textures* textures);
//   bool paramsUseTexture(const P&, const Texture&);                   // optional; false without
// `render` is the class's pure render function: the filter adds nothing to it.

#include "Pluff/Filters/FilterImage.h"
#include "Pluff/Filters/FilterName.h"

#include "PluffCore/Base/Json.h"

#include <QObject>

#include <memory>
#include <mutex>

namespace pluff {

class Texture;
class Textures;

class OVFilter : public QObject {
    Q_OBJECT
public:
    ~OVFilter() override;

    virtual FilterName name() const = 0;
    virtual void decode(const Json& json) = 0;
    virtual Json encode() const = 0;
    virtual std::unique_ptr<OVFilter> scaled(double intensity) const = 0;
    virtual std::unique_ptr<OVFilter> copy() const = 0;
    virtual bool usesTexture(const Texture& texture) const = 0;
    virtual FilterImage outputImage(const FilterImage& input, const Textures* textures) const = 0;
    // What `scaled(intensity)->outputImage(input, textures)` gives, without making the copy.
    virtual FilterImage scaledOutputImage(const FilterImage& input, double intensity, const Textures* textures) const = 0;

signals:
    void changed();

protected:
    OVFilter();
    // Emits `changed` on the main thread.
    void announceChange();
};

// Filters without textures.
template <class P>
bool paramsUseTexture(const P&, const Texture&) {
    return false;
}

// `Base` is OVFilter or one of its abstract refinements (the composites' OVFilterComposite).
template <class Derived, class Params, class Base = OVFilter>
class ParameterFilter : public Base {
public:
    using ParamsType = Params;

    Params params() const {
        std::lock_guard lock(mutex_);
        return params_;
    }
    // Replaces the parameters and announces the change.
    void setParams(Params params) {
        {
            std::lock_guard lock(mutex_);
            params_ = std::move(params);
        }
        this->announceChange();
    }

    void decode(const Json& json) override {
        Params decoded{};
        from_json(json, decoded);
        setParams(std::move(decoded));
    }
    Json encode() const override {
        Json json = Json::object();
        to_json(json, params());
        return json;
    }
    std::unique_ptr<OVFilter> scaled(double intensity) const override {
        auto copy = std::make_unique<Derived>();
        copy->params_ = scaledBy(params(), intensity); // nobody observes the copy yet
        return copy;
    }
    std::unique_ptr<OVFilter> copy() const override {
        auto copy = std::make_unique<Derived>();
        copy->params_ = params();
        return copy;
    }
    bool usesTexture(const Texture& texture) const override { return paramsUseTexture(params(), texture); }
    FilterImage outputImage(const FilterImage& input, const Textures* textures) const override {
        return render(input, params(), textures);
    }
    FilterImage scaledOutputImage(const FilterImage& input, double intensity, const Textures* textures) const override {
        return render(input, scaledBy(params(), intensity), textures);
    }

private:
    mutable std::mutex mutex_;
    Params params_{};
};

} // namespace pluff

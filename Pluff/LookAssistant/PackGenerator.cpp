// The pack generator: the plan request and its editing, mood images, the build run with its
// scheduler, the per-look pipeline, the consistency pass and the undo of a run.

#include "Pluff/LookAssistant/PackGenerator.h"
#include "Pluff/LookAssistant/ReplyRecipe.h"
#include "PluffCore/Naming/NamingText.h"

#include "Pluff/Effects/Effect.h"
#include "Pluff/Effects/EffectsController.h"
#include "Pluff/Effects/PluffPack.h"
#include "Pluff/Filters/Texture.h"
#include "Pluff/MessagesAPI/AssistantImages.h"
#include "Pluff/LookAssistant/ContactSheet.h"
#include "Pluff/LookAssistant/EffectIcon.h"
#include "Pluff/LookAssistant/LookAssistant.h"
#include "Pluff/MessagesAPI/LookAssistantReply.h"
#include "Pluff/LookAssistant/ReferencePhotos.h"
#include "Pluff/MessagesAPI/SystemPrompt.h"
#include "Pluff/PackEditor/PackEditorModel.h"
#include "Pluff/Runtime/OperationQueue.h"

#include "PluffCore/Base/Values.h"
#include "PluffCore/Encoding/ImageEncoders.h"

#include <QString>
#include <QUuid>

#include <algorithm>

namespace fs = std::filesystem;

namespace pluff {

namespace {

// The reply limits given to the client with each request: one for the plan, one for both the first
// draft of a look and its correction rounds, one for the consistency pass. The last is the largest
// because that reply may carry a complete recipe for several looks at once.
constexpr int planTokenLimit = 8000;
constexpr int lookTokenLimit = 16000;
constexpr int consistencyTokenLimit = 32000;
// The plan only needs the photos as a hint and sends them at 256. The shared prompt of a build,
// from which recipes are designed, sends them at 512, as it does the mood images.
constexpr double planPhotoSide = 256;
constexpr double prefixPhotoSide = 512;
constexpr double moodImageSide = 512;
constexpr int sheetCellSize = 256;
// The consistency prompt says "two of the photos" in words, so a change here needs the same change
// in that text.
constexpr std::size_t sheetPhotos = 2;
// Limits the rendering behind the mean ΔE of each look in the consistency pass: with 12 looks and
// 20 photos, 96 photos are measured instead of 240.
constexpr std::size_t measuredPhotos = 8;

// The reply's recipe as it may enter the pack: clamped, of the run's kinds, with the pack's textures.
std::string joinedLines(const std::vector<std::string>& lines, const char* separator) {
    // Empty lines are skipped and the separator goes only before a line that follows another, so
    // {"a", "", "b"} with ", " gives "a, b" and a list of empty lines gives "".
    std::string text;
    for (const auto& line : lines) {
        if (line.empty()) continue;
        text += (text.empty() ? "" : separator) + line;
    }
    return text;
}

// A template so that one switch serves reading and writing: a const plan yields a pointer to const
// text, a mutable plan one that setPlanText() can assign through.
template <class Plan>
auto* field(Plan& plan, PackGenerator::PlanField field) {
    switch (field) {
    case PackGenerator::PlanField::name: return &plan.name;
    case PackGenerator::PlanField::subtitle: return &plan.subtitle;
    case PackGenerator::PlanField::style: return &plan.style;
    }
    // Reached only by a value outside the enumerators. Callers dereference the result unchecked,
    // so every path has to return a real field.
    return &plan.name;
}

// The same scheme for one look of the plan, used by lookText() with a const look and by
// setLookText() with a mutable one.
template <class Look>
auto* field(Look& look, PackGenerator::LookField field) {
    switch (field) {
    case PackGenerator::LookField::name: return &look.name;
    case PackGenerator::LookField::description: return &look.description;
    case PackGenerator::LookField::difference: return &look.difference;
    }
    return &look.name;
}

} // namespace

// The working state of one look pipeline.
struct PackGenerator::LookWork {
    // The id of the planned look, which is also the id of its PackLookRun and the key in m_running
    // and m_lookTasks.
    std::string id;
    // Shared with m_lookTasks, which is how cancelLook() and cancelAll() reach a pipeline that is
    // already under way.
    CancelTokenPtr token;
    // The conversation so far, user and assistant turns in alternation. It is sent whole with each
    // request, so a correction round sees the earlier recipes and renders.
    std::vector<JSONValue> messages;
    // Null until the first reply has given a usable recipe; from then on the correction rounds
    // change this one effect in place.
    std::shared_ptr<Effect> effect;
    std::vector<std::string> notes; // of the latest reply
};

// The library is reached through a replaceable function, so an owner can put another in its place
// or clear it; build() tests it before the call.
PackGenerator::PackGenerator(LookAssistant& assistant, QObject* parent) : QObject(parent), m_assistant(assistant) {
    addPackToLibrary = [](std::shared_ptr<PluffPack> pack) { EffectsController::shared().add(std::move(pack)); };
}

// Cancelling stops requests and renders that nobody waits for. Callbacks still on their way hold a
// QPointer to this object and return when they find it gone.
PackGenerator::~PackGenerator() {
    if (m_planTask) m_planTask->cancel();
    if (m_buildTask) m_buildTask->cancel();
    for (auto& [id, token] : m_lookTasks) token->cancel();
}

// An unchanged value returns before announce(), so writing back the text that is already set
// raises no new announcement. The next two setters keep the same rule.
void PackGenerator::setBrief(std::string brief) {
    if (brief == m_brief) return;
    m_brief = std::move(brief);
    announce();
}

// The number is stored as given; plan() clamps it when the request is made.
void PackGenerator::setLookCount(int count) {
    if (count == m_lookCount) return;
    m_lookCount = count;
    announce();
}

void PackGenerator::setTarget(PackTarget target) {
    if (target == m_target) return;
    m_target = target;
    announce();
}

// The status line of the whole run. The overload that also takes a run id sets the status of a
// single look instead.
void PackGenerator::setStatus(std::string status) {
    m_status = std::move(status);
    announce();
}

// A brief of blanks alone counts as empty. plan() repeats the tests for a busy run, the key and
// the photos but not the one for the brief, so ask here before calling it.
bool PackGenerator::canPlan() const {
    return m_assistant.hasAPIKey() && !m_assistant.photos().empty() && !m_isPlanning && !m_isBuilding &&
           !naming::trimmed(m_brief).empty();
}

bool PackGenerator::canBuild() const {
    return m_assistant.hasAPIKey() && !m_assistant.photos().empty() && !m_isPlanning && !m_isBuilding && m_plan &&
           !m_plan->looks.empty();
}

// A run gets its effectID once the first reply has been added to the pack. Before that the
// optional is empty and matches no effect, so this turns true only while an effect that already
// exists is being corrected.
bool PackGenerator::isWorking(const Effect& effect) const {
    const std::string id = effect.id();
    return std::any_of(m_looks.begin(), m_looks.end(),
                       [&](const PackLookRun& run) { return run.effectID == id && run.status.isActive(); });
}

// The common gate of plan() and build(). Besides the key it insists on photos, and on success it
// clears the last error and sets the usage to zero, so m_usage counts from the latest plan or
// build, and a build that follows a plan starts counting anew.
std::optional<std::string> PackGenerator::requireAPIKey() {
    const auto key = m_assistant.readAPIKey ? m_assistant.readAPIKey() : std::nullopt;
    if (!key) {
        m_errorMessage = LookAssistantError::noAPIKey().description();
        announce();
        return std::nullopt;
    }
    if (m_assistant.photos().empty()) {
        m_errorMessage = "Add some reference photos first.";
        announce();
        return std::nullopt;
    }
    m_errorMessage.reset();
    m_usage = {};
    announce();
    return key;
}

// A cancellation was asked for, so it shows as a status and leaves the error message alone. Other
// failures clear the status, which would otherwise still claim that work is going on.
void PackGenerator::handleError(const Failure& failure) {
    if (failure.isCancelled()) {
        m_status = "Cancelled";
    } else {
        m_status.clear();
        m_errorMessage = failure.description();
    }
    announce();
}

// A key for the inputs of the system prompt, with which build() decides whether the plan's prompt
// can be used again. Effects A and B, kinds k1 and k2, three textures and house style on give
// "A,B|k1,k2|3|true". Of an effect only its id enters, of the textures only their number.
std::string PackGenerator::systemKey(const PluffPack& pack, const PackRunSettings& settings) {
    std::string ids;
    for (const auto& effect : pack.effects()) ids += (ids.empty() ? "" : ",") + effect->id();
    std::vector<std::string> kinds;
    for (const auto kind : settings.kinds) kinds.emplace_back(recipe::textValue(kind));
    // Sorted so that the same kinds give the same key in whatever order the container hands them
    // out.
    std::sort(kinds.begin(), kinds.end());
    std::string kindText;
    for (const auto& kind : kinds) kindText += (kindText.empty() ? "" : ",") + kind;
    const std::size_t textures = pack.textures() ? pack.textures()->textures().size() : 0;
    return ids + "|" + kindText + "|" + std::to_string(textures) + "|" + (settings.houseStyle ? "true" : "false");
}

// Runs `work` on a worker, then the function it returns on the main thread. An empty function
// means cancelled and an exception becomes a transport failure; both go to `failed`. `work` must
// keep to its captured copies: only the returned function may touch members, since it runs after
// the check that this object still exists. If it doesn't, neither function is called.
void PackGenerator::offMainThread(std::function<std::function<void()>()> work, std::function<void(Failure)> failed) {
    m_assistant.background([self = QPointer<PackGenerator>(this), work = std::move(work), failed = std::move(failed)] {
        std::function<void()> next;
        std::optional<std::string> error;
        try {
            next = work();
        } catch (const std::exception& e) {
            // Caught here so that the exception doesn't leave the worker's task; its text travels
            // to the main thread in place of a result.
            error = e.what();
        }
        runOnMainThread([self, next = std::move(next), error = std::move(error), failed] {
            // Has to come first, because the functions called below hold a bare `this`.
            if (!self) return;
            if (error) return failed(Failure::transport(*error));
            if (!next) return failed(Failure::cancelled());
            next();
        });
    });
}

// MARK: - Plan request

std::string PackGenerator::planPrompt(const std::string& brief, int count, const PluffPack& pack,
                                      const PackRunSettings& settings, bool hasMoodImages) {
    std::string text =
        "Plan an effect pack from this brief. Don't write recipes yet: afterwards you'll design each look on its own, "
        "seeing the reference photos, and then review the whole pack together.";
    text += "\n\nBrief: " + std::string(naming::trimmed(brief));
    text += "\n\nPropose exactly " + std::to_string(count) +
            " looks that work as a set. Each must be clearly different from the others (no near-duplicates), and "
            "together they should cover the brief's range, for example warm to cool, clean to gritty, or colour to "
            "black and white, where the brief allows. Every look is built to the pack's strength: ";
    // The same guidance text goes into the plan, look and consistency prompts, so each stage aims
    // at one target.
    text += guidance(settings.strength);
    text += " So vary the looks by character (palette, contrast shape, era, mood), not by how strong they are, and "
            "describe each with moves big enough to reach that strength. For each look give a name (1-3 words, title "
            "case, unique), a description specific enough to design from (palette, contrast and tone curve, "
            "saturation, which hues move, any finishing layers), and one sentence on how it differs from the others. "
            "Also give the pack a name (1-3 words), a one-line subtitle, and 2-3 sentences of style that every look "
            "shares.";
    // The sentence refers to effects in the system prompt, which is built with the same houseStyle
    // flag, so the two have to be switched together.
    if (!pack.effects().empty() && settings.houseStyle)
        text += "\n\nThe pack already has effects, shown in the system prompt. Match their style but not their "
                "strength, and don't repeat any of them.";
    const auto& colour = EffectRecipe::colourKinds();
    // True when each of the run's kinds is a colour kind. Without this sentence the plan could
    // describe finishing layers that the run's kinds don't include.
    if (std::all_of(settings.kinds.begin(), settings.kinds.end(), [&](auto kind) { return colour.contains(kind); }))
        text += "\n\nOnly colour steps are available: no grain, vignettes, glow, sharpening or textures.";
    // "Above" holds because plan() puts the mood blocks before this text; keep that order.
    if (hasMoodImages)
        text += "\n\nThe mood images above show the feel the brief is after. Don't copy them; capture their colour "
                "and mood.";
    return text;
}

// Uses no member, so both plan() and makePrefix() can call it on a worker with a copy of the list.
// If no blocks can be made the result is an empty list, and the request goes on without mood
// images.
std::vector<JSONValue> PackGenerator::moodImageBlocks(const std::vector<LookAssistantPhoto>& moodImages) {
    std::vector<LabelledImage> pictures;
    for (const auto& mood : moodImages)
        pictures.push_back({"Mood image: " + mood.name(), downscaled(mood.image, moodImageSide)});
    return imageBlocks(pictures, nullptr).value_or(std::vector<JSONValue>{});
}

// Planning goes through three stages: the inputs are gathered here on the main thread, the
// pictures are encoded on a worker, and the request is sent from the main thread again.
// m_isPlanning stays set throughout and is cleared on each way out, by `failed` or by the reply
// handler.
void PackGenerator::plan(PackEditorModel& editor, const PackRunSettings& settings, bool buildAfter) {
    if (m_isPlanning || m_isBuilding) return;
    const auto key = requireAPIKey();
    if (!key) return;
    const std::string brief(naming::trimmed(m_brief));
    std::shared_ptr<PluffPack> pack = m_target == PackTarget::openPack ? editor.pack() : nullptr;
    // A throwaway pack that only gives systemPrompt() and systemKey() something to read; it enters
    // neither the library nor the editor. build() makes the real one.
    if (!pack) pack = std::make_shared<PluffPack>(EffectType::effect, "", std::vector<std::shared_ptr<Effect>>{});
    // Held by shared pointer and captured by the reply handler, so the client lives until its
    // answer has come.
    auto client = std::make_shared<LookAssistantClient>(m_assistant.makeClient(*key, settings.model, settings.effort));
    m_isPlanning = true;
    // The version goes up when a plan is dropped and again when a new one arrives, but not when
    // its texts are edited, so a change of version means the plan was replaced.
    m_plan.reset();
    ++m_planVersion;
    // At least three looks and at most the plan's maximum: a stored count of 1 asks for 3.
    const int count = std::clamp(m_lookCount, 3, PackPlan::maximumLooks);
    m_looks.clear();
    m_planTask = CancelToken::make();
    setStatus("Planning " + std::to_string(count) + " looks\u2026");

    const std::string system = systemPrompt(*pack, settings.kinds, settings.houseStyle);
    // Kept with its key so that build() can send the very same text when pack and settings still
    // match.
    m_planSystem = std::pair(systemKey(*pack, settings), system);
    const auto token = m_planTask;
    // Holds a bare `this`, which is sound because offMainThread() and the reply handler both check
    // their QPointer before calling it.
    const auto failed = [this](Failure failure) {
        handleError(failure);
        m_isPlanning = false;
        announce();
    };
    // Built here because it reads members; the worker only puts the mood blocks in front and the
    // photos are added at the end.
    const std::vector<JSONValue> prompt{
        textBlock(planPrompt(brief, count, *pack, settings, !m_moodImages.empty())),
        textBlock("The reference photos the looks must work on (small, before any effect):")};
    // Photos and mood images are captured as copies, so the user can change the lists while the
    // worker encodes. The editor is held weakly because its window may close before the reply
    // comes.
    offMainThread(
        [this, photos = m_assistant.photos(), mood = m_moodImages, token, prompt, client, system, count, buildAfter,
         settings, editor = QPointer<PackEditorModel>(&editor), failed]() -> std::function<void()> {
            std::vector<JSONValue> content = moodImageBlocks(mood);
            content.insert(content.end(), prompt.begin(), prompt.end());
            auto photoBlocks = LookAssistant::photoSheetBlocks(photos, planPhotoSide, token.get());
            // The empty function makes offMainThread() report a cancellation.
            if (!photoBlocks || token->isCancelled()) return {};
            return [this, token, content = std::move(content), photoBlocks = std::move(*photoBlocks), client, system,
                    count, buildAfter, settings, editor, failed]() mutable {
                // The token may have been cancelled between the end of the worker's task and this
                // turn of the event loop; this keeps the request from being sent.
                if (token->isCancelled()) return failed(Failure::cancelled());
                content.insert(content.end(), photoBlocks.begin(), photoBlocks.end());
                client->send<PackPlan>(
                    system, {message("user", std::move(content))}, PackPlan::schema(), planTokenLimit, token,
                    [self = QPointer<PackGenerator>(this), client, token, count, buildAfter, settings, editor,
                     failed](LookAssistantResult<PackPlan> result) {
                        if (!self) return;
                        // A reply that arrives after the cancellation is treated as cancelled, so
                        // it neither sets a plan nor adds to the usage.
                        if (!result.failure && token->isCancelled()) result.failure = Failure::cancelled();
                        if (result.failure) return failed(*result.failure);
                        self->m_usage += result.usage;
                        PackPlan plan = result.reply->normalized(count);
                        // m_plan was reset at the start and stays empty here, so there is nothing
                        // to build from an answer without looks.
                        if (plan.looks.empty()) {
                            self->m_errorMessage = "The plan had no looks. Try again or adjust the brief.";
                            self->m_status.clear();
                            self->m_isPlanning = false;
                            return self->announce();
                        }
                        const std::size_t looks = plan.looks.size();
                        self->m_plan = std::move(plan);
                        ++self->m_planVersion;
                        // Normalizing can leave fewer looks than asked for. With 6 asked and 5
                        // left the status says "5 of the 6", and the plan is still usable.
                        if (looks < std::size_t(count))
                            self->m_status = "Plan ready: " + std::to_string(looks) + " of the " +
                                             std::to_string(count) +
                                             " looks asked for. Edit or add looks if you like, then Build.";
                        else
                            self->m_status = "Plan ready: " + std::to_string(looks) +
                                             " looks. Edit them if you like, then Build.";
                        // Must be cleared before the call of build() below, which returns at once
                        // while planning is marked as going on.
                        self->m_isPlanning = false;
                        self->announce();
                        if (buildAfter && editor) self->build(*editor, settings);
                    });
            };
        },
        failed);
}

// MARK: - Plan editing

std::string PackGenerator::planText(PlanField which) const { return m_plan ? *field(*m_plan, which) : std::string(); }

// An edit keeps m_planVersion as it is. Later looks of a running build are not affected through
// their own entries, since build() copied each look into its run.
void PackGenerator::setPlanText(PlanField which, std::string text) {
    if (!m_plan) return;
    *field(*m_plan, which) = std::move(text);
    announce();
}

// Gives "" without a plan or for an unknown id, so a caller can't tell these from an empty field.
std::string PackGenerator::lookText(const std::string& lookID, LookField which) const {
    if (!m_plan) return {};
    for (const auto& look : m_plan->looks)
        if (look.id == lookID) return *field(look, which);
    return {};
}

// Announces only when the look was found; an id that has been removed meanwhile changes nothing.
void PackGenerator::setLookText(const std::string& lookID, LookField which, std::string text) {
    if (!m_plan) return;
    for (auto& look : m_plan->looks)
        if (look.id == lookID) {
            *field(look, which) = std::move(text);
            return announce();
        }
}

// Does nothing at the maximum. The new look starts with empty texts, and makePrefix() and
// runLook() leave out the "differs" part while that text is empty.
void PackGenerator::addLook() {
    if (!m_plan || m_plan->looks.size() >= std::size_t(PackPlan::maximumLooks)) return;
    m_plan->looks.push_back({newLookID(), "New Look", "", ""});
    announce();
}

// Removing the last look leaves a plan without looks, which canBuild() and build() both refuse.
void PackGenerator::removeLook(const std::string& lookID) {
    if (!m_plan) return;
    std::erase_if(m_plan->looks, [&](const auto& look) { return look.id == lookID; });
    announce();
}

// Exchanges two looks rather than shifting those between them: in A, B, C, D an offset of 2 on A
// gives C, B, A, D. A target outside the list, such as offset -1 on the first look, leaves the
// order alone. The order matters, as it numbers the looks in the prompts and decides which is
// built first.
void PackGenerator::moveLook(const std::string& lookID, int offset) {
    if (!m_plan) return;
    auto& looks = m_plan->looks;
    const auto found = std::find_if(looks.begin(), looks.end(), [&](const auto& look) { return look.id == lookID; });
    if (found == looks.end()) return;
    const auto to = (found - looks.begin()) + offset;
    if (to < 0 || to >= std::ptrdiff_t(looks.size())) return;
    std::swap(*found, looks[std::size_t(to)]);
    announce();
}

// MARK: - Mood images

void PackGenerator::addMoodImages(const std::vector<fs::path>& urls) {
    // Images still loading count as taken, so two quick additions can't both claim the same place.
    // If the maximum were 4, two images and one pending would leave one place, and of three new
    // paths only the first would be loaded.
    const std::size_t taken = m_moodImages.size() + std::size_t(m_pendingMoodImages);
    // The inner min keeps the unsigned subtraction from wrapping round should more be taken than
    // allowed.
    const std::size_t free = std::size_t(maximumMoodImages) - std::min(taken, std::size_t(maximumMoodImages));
    const std::vector<fs::path> asked(urls.begin(), urls.begin() + std::ptrdiff_t(std::min(free, urls.size())));
    if (asked.empty()) return;
    m_pendingMoodImages += int(asked.size());
    // Decoded and test-rendered on a worker; the window goes on meanwhile. Loads that end out of
    // order wait for the ones asked for before them.
    auto load = std::make_shared<MoodLoad>();
    // Remembered because files that can't be loaded drop out of the result: the places given back
    // must equal those taken, not the number of images that came.
    load->asked = int(asked.size());
    m_moodLoads.push_back(load);
    announce(); // the places are taken now
    m_assistant.background([self = QPointer<PackGenerator>(this), asked, load] {
        std::vector<LookAssistantPhoto> loaded;
        for (const auto& url : asked) {
            auto image = workingImage(url);
            // A file that can't be opened, is empty or won't render is passed over and the rest go
            // on. The render is done once here so that a broken image shows up now and not in the
            // middle of a plan or a build.
            if (!image || image->isEmpty() || !renderRGBA8(*image)) continue;
            loaded.push_back({newLookID(), url, std::move(*image), true});
        }
        runOnMainThread([self, load, loaded = std::move(loaded)] {
            if (!self) return;
            // Having a value marks this load as finished, even if the list in it is empty.
            load->loaded = loaded;
            // Takes finished loads from the front only. If A was asked before B and B ends first,
            // the loop stops at A and B waits; when A ends, both are added, A's images first.
            while (!self->m_moodLoads.empty() && self->m_moodLoads.front()->loaded) {
                const auto done = self->m_moodLoads.front();
                self->m_moodLoads.pop_front();
                self->m_pendingMoodImages -= done->asked;
                for (const auto& mood : *done->loaded)
                    if (self->m_moodImages.size() < std::size_t(maximumMoodImages)) self->m_moodImages.push_back(mood);
            }
            // Needed even when no image was added, because the number of pending places may have
            // changed.
            self->announce();
        });
    });
}

// An id that isn't in the list raises no announcement.
void PackGenerator::removeMoodImage(const std::string& id) {
    const auto removed = std::erase_if(m_moodImages, [&](const auto& mood) { return mood.id == id; });
    if (removed) announce();
}

// MARK: - Build run

void PackGenerator::makePrefix(const PackPlan& plan, const std::shared_ptr<PluffPack>& pack,
                               const EffectRecipe::Kinds& kinds, CancelTokenPtr token,
                               std::function<void(std::vector<JSONValue>)> next, std::function<void(Failure)> failed) {
    // Makes the content that opens each look's first request and the consistency request:
    // textures, mood images, this text, then the photos. A look's line reads like "2. Dusk: warm
    // film (Differs: cooler shadows)". The plan and the brief are read here on the main thread, so
    // editing them during the encoding doesn't change the prompt.
    std::string lines;
    for (std::size_t i = 0; i < plan.looks.size(); ++i) {
        const auto& look = plan.looks[i];
        lines += (i ? "\n" : "") + std::to_string(i + 1) + ". " + look.name + ": " + look.description;
        if (!look.difference.empty()) lines += " (Differs: " + look.difference + ")";
    }
    std::string text = "You're designing a whole effect pack, one look at a time. Each look must stand on its own, "
                       "and the looks must work as a set.";
    text += "\n\nBrief: " + std::string(naming::trimmed(m_brief));
    text += "\nPack: " + plan.name + (plan.subtitle.empty() ? "" : " \u2014 " + plan.subtitle);
    text += "\nShared style: " + plan.style;
    text += "\n\nThe looks:\n" + lines;
    text += "\n\nThese are the reference photos before any effect:";
    auto textures = LookAssistant::textureItems(*pack, kinds);
    // Replaces the status about the reference photos, but only if there are textures to encode.
    if (!textures.empty()) setStatus("Preparing " + std::to_string(textures.size()) + " textures\u2026");
    offMainThread(
        [photos = m_assistant.photos(), textures = std::move(textures), moodImages = m_moodImages, text, token,
         next = std::move(next)]() -> std::function<void()> {
            const std::vector<JSONValue> mood = moodImageBlocks(moodImages);
            auto textureBlocks = LookAssistant::textureSheetBlocks(textures, token.get());
            // No blocks means the work was cancelled; the empty function passes that on.
            if (!textureBlocks) return {};
            auto photoBlocks = LookAssistant::photoSheetBlocks(photos, prefixPhotoSide, token.get());
            if (!photoBlocks || token->isCancelled()) return {};
            std::vector<JSONValue> prefix = std::move(*textureBlocks);
            prefix.insert(prefix.end(), mood.begin(), mood.end());
            prefix.push_back(textBlock(text));
            // The mark goes on the last block of the shared part. In the Messages API a cached
            // prefix runs up to and including the marked block, so what the looks have in common
            // can be reused while the text of each look follows after it. The test is needed
            // because back() of an empty vector is undefined.
            if (!photoBlocks->empty()) photoBlocks->back() = withCacheControl(photoBlocks->back());
            prefix.insert(prefix.end(), photoBlocks->begin(), photoBlocks->end());
            return [next, token, prefix = std::move(prefix)] { next(prefix); };
        },
        std::move(failed));
}

// Prepares the pack, the undo record and the queue at once, then lets makePrefix() work in the
// background. Its success sets m_build and starts pump(), which runs the looks; when the last has
// ended, allLooksEnded() leads to the consistency pass or straight to finishBuild(), which clears
// m_isBuilding.
void PackGenerator::build(PackEditorModel& editor, const PackRunSettings& settings) {
    if (m_isPlanning || m_isBuilding) return;
    if (!m_plan || m_plan->looks.empty()) return;
    const auto key = requireAPIKey();
    if (!key) return;
    std::shared_ptr<PluffPack> pack = m_target == PackTarget::openPack ? editor.pack() : nullptr;
    bool createdPack = false;
    // With the new-pack target, or with no pack open, the pack joins the library and the editor
    // before the first reply, so looks appear in it as they are made.
    if (!pack) {
        pack = std::make_shared<PluffPack>(EffectType::effect, "New Pack", std::vector<std::shared_ptr<Effect>>{});
        if (addPackToLibrary) addPackToLibrary(pack);
        editor.setPack(pack);
        createdPack = true;
    }
    // Falls back to a fresh prompt if the pack's effects, the kinds, the number of textures or the
    // house style changed since the plan, or if none was stored.
    const std::string system = m_planSystem && m_planSystem->first == systemKey(*pack, settings)
                                   ? m_planSystem->second
                                   : systemPrompt(*pack, settings.kinds, settings.houseStyle);
    // Taken before the renaming below, so it holds the old name and subtitle. The empty list is
    // filled as looks are added. It replaces the record of an earlier build, so only the latest
    // build can be undone.
    m_undo = PackUndo{pack, createdPack, {}, pack->name(), pack->subTitle()};
    // Only an empty pack takes the plan's name and subtitle; a pack that already has effects keeps
    // its own.
    if (pack->effects().empty()) {
        if (!m_plan->name.empty()) pack->setName(m_plan->name);
        pack->setSubTitle(m_plan->subtitle);
    }
    m_looks.clear();
    m_queue.clear();
    for (const auto& look : m_plan->looks) {
        // The run holds a copy of the look, so edits to the plan during the build don't reach it.
        m_looks.push_back({look.id, look, PackLookStatus::queued(), std::nullopt, {}});
        m_queue.push_back(look.id);
    }
    m_running.clear();
    m_prefixWarm = false;
    m_cancelledAll = false;
    m_notes.clear();
    m_isBuilding = true;
    m_buildEditor = &editor;
    setStatus("Preparing " + std::to_string(m_assistant.photos().size()) + " reference photos\u2026");
    // The look pipelines use the look model, the consistency pass the main model.
    auto planClient = std::make_shared<LookAssistantClient>(m_assistant.makeClient(*key, settings.model, settings.effort));
    auto lookClient =
        std::make_shared<LookAssistantClient>(m_assistant.makeClient(*key, settings.lookModel, settings.effort));
    m_buildTask = CancelToken::make();
    const auto token = m_buildTask;
    makePrefix(
        *m_plan, pack, settings.kinds, token,
        [this, token, pack, settings, system, planClient, lookClient](std::vector<JSONValue> prefix) {
            // m_build is still unset here, and that is how allLooksEnded() knows the run was
            // cancelled before a look could start.
            if (token->isCancelled()) return allLooksEnded(), void();
            // Has to be set before pump(), which starts nothing without it.
            m_build = Build{pack, settings, system, std::move(prefix), planClient, lookClient};
            setStatus("Designing " + std::to_string(m_looks.size()) + " looks\u2026");
            m_allDone = [this] { allLooksEnded(); };
            pump();
        },
        [this](Failure failure) {
            // No look has started at this point, so there is no pipeline to wait for: the runs are
            // marked and the build ends here, with the reason in the status or the error message.
            handleError(failure);
            for (auto& run : m_looks) run.status = PackLookStatus::cancelled();
            m_queue.clear();
            m_isBuilding = false;
            m_build.reset();
            announce();
        });
}

// One look goes alone until the first answer, then two run side by side. The first request carries
// the shared prefix with its cache mark, and waiting for its answer lets the following requests
// make use of the cached part.
void PackGenerator::pump() {
    const std::size_t limit = m_prefixWarm ? 2 : 1;
    // No look starts while the run's shared prompt is still being made: it would find no run and
    // end without a status, lost from the queue.
    while (m_build && m_running.size() < limit && !m_queue.empty()) {
        const std::string id = m_queue.front();
        m_queue.erase(m_queue.begin());
        // Entered before the pipeline really starts, so that the loop counts it at once and can't
        // exceed the limit.
        m_running.insert(id);
        // Made here and not in runLook(), so a look can already be cancelled while its start waits
        // in the event loop.
        m_lookTasks[id] = CancelToken::make();
        // Started from the event loop, as a task of its own, so that a pipeline ending at once
        // never re-enters this loop.
        QMetaObject::invokeMethod(this, [this, id] { runLook(id); }, Qt::QueuedConnection);
    }
    // The run has ended when nothing is running and the loop above has emptied the queue.
    if (m_running.empty() && m_allDone) {
        // Moved out and cleared before the call, so a further pump() from within it can't end the
        // run a second time.
        auto done = std::move(m_allDone);
        m_allDone = nullptr;
        done();
    }
}

void PackGenerator::allLooksEnded() {
    if (!m_build) {
        // Cancelled while the shared prompt was made.
        for (auto& run : m_looks)
            if (run.status.isActive()) run.status = PackLookStatus::cancelled();
        m_queue.clear();
        m_status = "Cancelled";
        m_isBuilding = false;
        return announce();
    }
    std::size_t done = 0;
    // Adds one for each finished look, as true counts as 1.
    for (const auto& run : m_looks) done += run.status.kind == PackLookStatus::Case::done;
    // Comparing looks takes at least two finished ones. After cancelAll() the pass is skipped even
    // if enough were done.
    if (m_build->settings.consistencyPass && !m_cancelledAll && done >= 2)
        return runConsistencyPass([this] { finishBuild(); });
    finishBuild();
}

// Ends each build that got as far as starting its looks, also when the consistency pass failed:
// the summary then replaces the status, while the error message stays. It reads like "Built 3 of 5
// looks, 1 failed, 1 cancelled".
void PackGenerator::finishBuild() {
    std::size_t done = 0, failed = 0, cancelled = 0;
    const PackLookRun* firstDone = nullptr;
    for (const auto& run : m_looks) {
        if (run.status.kind == PackLookStatus::Case::done) {
            ++done;
            if (!firstDone) firstDone = &run;
        }
        failed += run.status.kind == PackLookStatus::Case::failed;
        cancelled += run.status.kind == PackLookStatus::Case::cancelled;
    }
    m_status = "Built " + std::to_string(done) + " of " + std::to_string(m_looks.size()) + " looks";
    if (failed) m_status += ", " + std::to_string(failed) + " failed";
    if (cancelled) m_status += ", " + std::to_string(cancelled) + " cancelled";
    // Selects the first finished look, but leaves the selection alone if the editor has moved on
    // to another pack. The search through the pack covers an effect that was removed meanwhile.
    if (firstDone && firstDone->effectID && m_buildEditor && m_buildEditor->pack() == m_build->pack)
        for (const auto& effect : m_build->pack->effects())
            if (effect->id() == *firstDone->effectID) {
                m_buildEditor->setSelectedEffect(effect);
                break;
            }
    m_isBuilding = false;
    // Comes after the selection above, which still reads the pack from m_build.
    m_build.reset();
    announce();
}

// A queued look is taken out and marked at once, and pump() follows because the queue may now be
// empty and the run over. A running look only has its token cancelled; its pipeline notices that
// at its next check and reports the end itself through lookEnded().
void PackGenerator::cancelLook(const std::string& runID) {
    if (const auto queued = std::find(m_queue.begin(), m_queue.end(), runID); queued != m_queue.end()) {
        m_queue.erase(queued);
        setStatus(PackLookStatus::cancelled(), runID);
        return pump();
    }
    if (const auto task = m_lookTasks.find(runID); task != m_lookTasks.end()) task->second->cancel();
}

void PackGenerator::cancelAll() {
    if (m_planTask) m_planTask->cancel();
    // Set before the tokens are cancelled, so that the looks ending because of it don't lead into
    // the consistency pass.
    m_cancelledAll = true;
    for (const auto& id : m_queue) setStatus(PackLookStatus::cancelled(), id);
    // Emptied before the running looks are cancelled: each of them calls pump() as it ends, which
    // would otherwise start the next one in the queue.
    m_queue.clear();
    for (auto& [id, token] : m_lookTasks) token->cancel();
    if (m_buildTask) m_buildTask->cancel();
    if (!m_isBuilding) pump();
    announce();
}

// Null for an unknown id. The pointer goes into m_looks, so use it at once and don't keep it
// across a callback, as a new build or an undo clears that list.
PackLookRun* PackGenerator::lookRun(const std::string& runID) {
    for (auto& run : m_looks)
        if (run.id == runID) return &run;
    return nullptr;
}

// Does nothing for an id that no longer has a run.
void PackGenerator::setStatus(PackLookStatus status, const std::string& runID) {
    if (auto* run = lookRun(runID)) {
        run->status = std::move(status);
        announce();
    }
}

// The icon shows the first reference photo with the effect on it. Without photos, or if no icon
// can be made, the effect keeps the one it has.
void PackGenerator::refreshIcon(Effect& effect) {
    const auto& photos = m_assistant.photos();
    if (photos.empty()) return;
    if (auto png = makeEffectIcon(effect, photos.front())) effect.setIcon(*png);
}

// MARK: - One look

void PackGenerator::lookEnded(const LookWorkPtr& work, std::optional<PackLookStatus> status) {
    // The common exit of a look pipeline. The status is set before the look leaves m_running,
    // because pump() may find the run complete and the summary counts the statuses. Without a
    // status the run keeps the one it had.
    if (status) setStatus(std::move(*status), work->id);
    m_running.erase(work->id);
    m_lookTasks.erase(work->id);
    // Set after a failure or cancellation too, so that a first look that goes wrong doesn't hold
    // the rest to one at a time.
    m_prefixWarm = true;
    pump();
}

// Files the conversation under the effect's id, with the kinds and system prompt it was held with,
// replacing that of the round before. Needs both m_build and work.effect, so it is called only
// after a reply has been accepted.
void PackGenerator::storeConversation(const LookWork& work) {
    m_assistant.m_conversations[work.effect->id()] =
        LookAssistant::Conversation{work.effect->id(), m_build->settings.kinds, m_build->system, work.messages};
}

void PackGenerator::runLook(const std::string& runID) {
    auto work = std::make_shared<LookWork>();
    work->id = runID;
    const auto task = m_lookTasks.find(runID);
    // The fallback token lets the early exits below work even if the entry has gone.
    work->token = task != m_lookTasks.end() ? task->second : CancelToken::make();
    const auto position = std::find_if(m_looks.begin(), m_looks.end(), [&](const auto& run) { return run.id == runID; });
    if (!m_build || position == m_looks.end()) return lookEnded(work, std::nullopt);
    // Catches a look that was cancelled between pump() and this turn of the event loop, before a
    // request is sent.
    if (work->token->isCancelled()) return lookEnded(work, PackLookStatus::cancelled());
    setStatus(PackLookStatus::drafting(), runID);
    // A copy, because the reply handler needs it long after this function has returned.
    const PackPlan::Look look = position->look;
    // Counted from one in the order of m_looks, which build() filled from the plan, so the number
    // agrees with the list in the shared prompt.
    std::string text = "Design look " + std::to_string(position - m_looks.begin() + 1) + " of " +
                       std::to_string(m_looks.size()) + ": \"" + look.name + "\". " + look.description;
    if (!look.difference.empty()) text += " How it differs from the others: " + look.difference;
    text += "\n\n" + guidance(m_build->settings.strength) + "\n\nReturn its complete recipe, named \"" + look.name + "\".";
    // The shared prefix comes first and unchanged; only the text block added after it differs from
    // look to look.
    std::vector<JSONValue> content = m_build->prefix;
    content.push_back(textBlock(text));
    work->messages = {message("user", std::move(content))};
    const auto client = m_build->lookClient;
    client->send<LookAssistantReply>(
        m_build->system, work->messages, LookAssistantReply::schema(), lookTokenLimit, work->token,
        [self = QPointer<PackGenerator>(this), client, work, look](LookAssistantResult<LookAssistantReply> result) {
            if (!self) return;
            // The first answer opens the way for a second look. This one is still in m_running, so
            // with five looks number 2 starts while number 1 goes on to its corrections.
            self->m_prefixWarm = true;
            self->pump();
            if (result.failure) {
                if (result.failure->isCancelled()) return self->lookEnded(work, PackLookStatus::cancelled());
                return self->lookEnded(work, PackLookStatus::failed(result.failure->description()));
            }
            if (work->token->isCancelled() || !self->m_build) return self->lookEnded(work, PackLookStatus::cancelled());
            // The reference must not be used after finishLook(): when this was the last look, that
            // call can lead through pump() to finishBuild(), which resets m_build.
            Build& build = *self->m_build;
            self->m_usage += result.usage;
            // The answer joins the conversation so that the next user message, the correction,
            // follows an assistant turn.
            work->messages.push_back(message("assistant", contentBlocks(result.content)));
            const LookAssistantReply& reply = *result.reply;
            const ReplyRecipe resolved = replyRecipe(reply, build.settings.kinds, build.pack->textures().get());
            // Tested before the effect is added, so a reply without a usable recipe leaves nothing
            // behind in the pack.
            if (const auto reason = resolved.emptyReason())
                return self->lookEnded(work, PackLookStatus::failed(*reason));
            work->effect = build.pack->addEffect(resolved.recipe);
            // The planned name is used whatever the reply calls the recipe, so the effect carries
            // the name under which the consistency pass lists the look.
            work->effect->setName(look.name);
            work->effect->setVersion(1);
            work->effect->setBuild(1);
            // Recorded at once and not at the end, so undo() also removes looks whose later
            // corrections fail or are cancelled; their effects stay in the pack until then.
            if (self->m_undo) self->m_undo->effects.push_back(work->effect);
            if (auto* run = self->lookRun(work->id)) run->effectID = work->effect->id();
            work->notes = {reply.notes};
            // What was left out of the recipe is told to the user together with the reply's own
            // notes.
            work->notes.insert(work->notes.end(), resolved.leftOut.begin(), resolved.leftOut.end());
            self->storeConversation(*work);
            self->announce();
            // With zero correction rounds the first draft is final.
            if (build.settings.correctionRounds < 1) return self->finishLook(work);
            self->correctionRound(work, 1);
        });
}

// One round renders the effect as it is now on a worker, sends pictures and measurements back in
// the same conversation, applies the answer and calls itself for the next round. Each exit leads
// to lookEnded(), directly or through `failed` or finishLook(); a path without it would leave the
// look in m_running and the build without an end.
void PackGenerator::correctionRound(const LookWorkPtr& work, int round) {
    if (work->token->isCancelled() || !m_build) return lookEnded(work, PackLookStatus::cancelled());
    const int rounds = m_build->settings.correctionRounds;
    setStatus(PackLookStatus::correcting(round, rounds), work->id);
    const auto* run = lookRun(work->id);
    if (!run) return lookEnded(work, std::nullopt);
    const PackPlan::Look look = run->look;
    // Ends only this look. Its effect stays in the pack with the last recipe that was applied.
    const auto failed = [this, work](Failure failure) {
        lookEnded(work, failure.isCancelled() ? PackLookStatus::cancelled()
                                              : PackLookStatus::failed(failure.description()));
    };
    // The snapshot is taken here on the main thread because the worker must not read the live
    // effect. It is new in each round and so shows the previous correction.
    offMainThread(
        [this, work, round, rounds, look, failed, photos = m_assistant.photos(), snapshot = work->effect->snapshot(),
         strength = m_build->settings.strength, hero = m_build->settings.heroPhoto]() -> std::function<void()> {
            auto render = LookAssistant::measuredRender(photos, *snapshot, strength, hero, *work->token);
            if (!render) return {};
            return [this, work, round, rounds, look, failed, render = std::move(*render)] {
                if (work->token->isCancelled() || !m_build) return failed(Failure::cancelled());
                std::vector<JSONValue> content{textBlock(
                    "This is how \"" + look.name + "\" renders now. Its description: " + look.description + "\n\n" +
                    render.text +
                    "\n\nCorrect the recipe towards the description and the Strength target, keeping it working on "
                    "every photo and distinct from the pack's other looks, and return the complete recipe. If it "
                    "needs no change and the measurement passes, return it unchanged with done set to true.")};
                content.insert(content.end(), render.blocks.begin(), render.blocks.end());
                // Added to the working conversation now, but stored for the effect only once the
                // answer is there, so a failed request leaves no unanswered question in the stored
                // one.
                work->messages.push_back(message("user", std::move(content)));
                const auto client = m_build->lookClient;
                client->send<LookAssistantReply>(
                    m_build->system, work->messages, LookAssistantReply::schema(), lookTokenLimit, work->token,
                    [self = QPointer<PackGenerator>(this), client, work, round, rounds,
                     failed](LookAssistantResult<LookAssistantReply> result) {
                        if (!self) return;
                        if (!result.failure && (work->token->isCancelled() || !self->m_build))
                            result.failure = Failure::cancelled();
                        if (result.failure) return failed(*result.failure);
                        Build& build = *self->m_build;
                        self->m_usage += result.usage;
                        work->messages.push_back(message("assistant", contentBlocks(result.content)));
                        self->storeConversation(*work);
                        const LookAssistantReply& reply = *result.reply;
                        const ReplyRecipe resolved =
                            replyRecipe(reply, build.settings.kinds, build.pack->textures().get());
                        // Replaces the notes of the round before, so the user sees only those
                        // about the final recipe.
                        work->notes = {reply.notes};
                        work->notes.insert(work->notes.end(), resolved.leftOut.begin(), resolved.leftOut.end());
                        // Changes the effect in place, so its id stays valid as the key of the
                        // conversation and in the run, and the undo record still points at it.
                        work->effect->apply(resolved.recipe, build.settings.kinds);
                        self->announce();
                        // The recipe has been applied before this test, so a reply marked as done
                        // still counts. With two rounds, round 1 goes on to round 2 and round 2
                        // ends the look.
                        if (reply.done || round >= rounds) return self->finishLook(work);
                        self->correctionRound(work, round + 1);
                    });
            };
        },
        failed);
}

void PackGenerator::finishLook(const LookWorkPtr& work) {
    // Done once at the end, so the icon shows the final recipe and the rounds before it cost no
    // icon render.
    refreshIcon(*work->effect);
    if (auto* run = lookRun(work->id)) run->notes = joinedLines(work->notes, "\n");
    lookEnded(work, PackLookStatus::done());
}

// MARK: - Consistency pass

void PackGenerator::runConsistencyPass(std::function<void()> next) {
    // `next` is finishBuild(), so each way through this pass has to call it, or m_isBuilding would
    // stay set.
    if (!m_build) return next();
    const Build& build = *m_build;
    // Holds copies of the runs and shares ownership of the effects, so both stay valid until the
    // reply is handled.
    std::vector<std::pair<PackLookRun, std::shared_ptr<Effect>>> pairs;
    for (const auto& run : m_looks) {
        // Failed and cancelled looks stay out, even if their effects are still in the pack. So
        // does a finished look whose effect has since been removed from it.
        if (run.status.kind != PackLookStatus::Case::done || !run.effectID) continue;
        for (const auto& effect : build.pack->effects())
            if (effect->id() == *run.effectID) {
                pairs.emplace_back(run, effect);
                break;
            }
    }
    setStatus("Checking the pack as a whole\u2026");
    const auto& photos = m_assistant.photos();
    // min() keeps the end iterator inside the list when there are fewer photos than the limit.
    std::vector<LookAssistantPhoto> sheetSources(photos.begin(), photos.begin() + std::ptrdiff_t(std::min(photos.size(), sheetPhotos)));
    std::vector<LookAssistantPhoto> measured(photos.begin(), photos.begin() + std::ptrdiff_t(std::min(photos.size(), measuredPhotos)));
    // What the worker needs of each look, gathered on the main thread so that it doesn't touch an
    // Effect.
    struct Entry {
        std::string name;
        std::shared_ptr<const EffectSnapshot> snapshot;
        std::string recipe;
    };
    std::vector<Entry> entries;
    for (const auto& [run, effect] : pairs) {
        std::string recipe = EffectRecipe::fromEffect(*effect, build.settings.kinds).recipe.jsonString();
        // Puts the JSON on one line, so that the list in the prompt has one line for each look.
        std::replace(recipe.begin(), recipe.end(), '\n', ' ');
        entries.push_back({run.look.name, effect->snapshot(), recipe});
    }
    // The run's own token: those of the looks were dropped as the looks ended.
    const auto token = m_buildTask;
    // A failed pass doesn't undo the build. The looks stay as they are and the run ends in the
    // normal way.
    const auto failed = [this, next](Failure failure) {
        handleError(failure);
        next();
    };
    offMainThread(
        [this, entries, sheetSources, measured, token, pairs, next, failed]() -> std::function<void()> {
            if (token->isCancelled()) return {};
            std::vector<SheetRow> rows;
            for (const auto& entry : entries) {
                SheetRow row{entry.name, {}};
                // Rendered at full intensity, as measure() does, so that the picture and the ΔE
                // beside it describe the same strength.
                for (const auto& photo : sheetSources) row.renders.push_back(renderEffect(*entry.snapshot, photo.image, 1.0));
                rows.push_back(std::move(row));
            }
            const auto sheet = makeContactSheet(rows, sheetCellSize);
            const auto jpeg = sheet ? jpegData(*sheet, pictureQuality) : std::nullopt;
            // Without a sheet there is nothing to compare, so the pass is skipped without an
            // error. Returning an empty function here would report a cancellation instead.
            if (!jpeg) return [next] { next(); };
            std::string lines;
            for (const auto& entry : entries) {
                const LookMeasurement measurement = measure(*entry.snapshot, measured);
                double sum = 0;
                for (const auto& [name, metrics] : measurement) sum += metrics.deltaE;
                // The plain average over the measured photos: 12.0 and 9.0 give 10.5, shown as
                // "Dusk (mean ΔE 10.5): " and the recipe. The test avoids dividing by zero when
                // nothing was measured.
                const double mean = measurement.empty() ? 0 : sum / double(measurement.size());
                lines += (lines.empty() ? "" : "\n") + entry.name + " (mean \u0394E " + fixedText(mean, 1) +
                         "): " + entry.recipe;
            }
            if (token->isCancelled()) return {};
            return [this, token, pairs, next, failed, jpeg = *jpeg, lines] {
                if (token->isCancelled() || !m_build) return failed(Failure::cancelled());
                std::vector<JSONValue> content = m_build->prefix;
                content.push_back(textBlock("Every look in the pack, each row one look on two of the photos:"));
                content.push_back(imageBlock(jpeg));
                content.push_back(textBlock(
                    "Their recipes:\n" + lines + "\n\nReview the pack as a set. " + guidance(m_build->settings.strength) +
                    " Keep or raise each look's strength: strengthen any look below the target, and differentiate "
                    "near-duplicates by pushing them apart in character (palette, contrast shape), never by averaging "
                    "them. Bring the shared style through. You may weaken a look only where it clips or breaks skin. "
                    "Return only the looks you change, each with its complete recipe, named exactly as labelled. "
                    "Return no looks if the pack already works."));
                const auto client = m_build->planClient;
                client->send<PackConsistencyReply>(
                    m_build->system, {message("user", std::move(content))}, PackConsistencyReply::schema(),
                    consistencyTokenLimit, token,
                    [self = QPointer<PackGenerator>(this), client, token, pairs, next,
                     failed](LookAssistantResult<PackConsistencyReply> result) {
                        if (!self) return;
                        if (!result.failure && (token->isCancelled() || !self->m_build))
                            result.failure = Failure::cancelled();
                        if (result.failure) return failed(*result.failure);
                        const Build& build = *self->m_build;
                        self->m_usage += result.usage;
                        std::vector<std::string> adjusted;
                        for (const auto& changed : result.reply->looks) {
                            // Finds the look by the name on its row of the sheet, ignoring case. A
                            // name that matches no look is passed over, and if two looks share a
                            // name the first one is taken.
                            const auto pair = std::find_if(pairs.begin(), pairs.end(), [&](const auto& p) {
                                return naming::lowercased(p.first.look.name) == naming::lowercased(changed.name);
                            });
                            if (pair == pairs.end()) continue;
                            // Wrapped as a look's reply so that the changed steps go through the
                            // same replyRecipe() filter for kinds and textures as those of a
                            // single look.
                            LookAssistantReply reply;
                            reply.name = pair->first.look.name;
                            reply.steps = LookAssistantReply::parseSteps(changed.steps).first;
                            const auto recipe =
                                replyRecipe(reply, build.settings.kinds, build.pack->textures().get()).recipe;
                            // An empty recipe would strip the look of its steps, so the look keeps
                            // what it has.
                            if (recipe.steps.empty()) continue;
                            Effect& effect = *pair->second;
                            // Only a recipe that was applied earns a new icon and a place in the
                            // "Adjusted" list.
                            if (!effect.apply(recipe, build.settings.kinds)) continue;
                            self->refreshIcon(effect);
                            adjusted.push_back(pair->first.look.name);
                        }
                        self->m_notes = result.reply->notes;
                        if (!adjusted.empty()) self->m_notes += "\n\nAdjusted: " + joinedLines(adjusted, ", ");
                        self->announce();
                        // Last, because finishBuild() resets m_build, to which `build` above
                        // refers.
                        next();
                    });
            };
        },
        failed);
}

// MARK: - Undo

void PackGenerator::undo(PackEditorModel& editor) {
    // Not during a run, when looks are still being added to the record.
    if (!m_undo || m_isPlanning || m_isBuilding) return;
    const PackUndo record = *m_undo;
    for (const auto& effect : record.effects) {
        // Copied before the removal, as the conversation and the selection are still looked up by
        // it.
        const std::string id = effect->id();
        record.pack->removeEffect(*effect);
        // Drops the conversation that storeConversation() filed for the effect, which would
        // otherwise outlive it.
        m_assistant.m_conversations.erase(id);
        if (editor.selectedEffect() && editor.selectedEffect()->id() == id) editor.setSelectedEffect(nullptr);
    }
    record.pack->setName(record.previousName);
    record.pack->setSubTitle(record.previousSubtitle);
    // The record is used up, so a second undo does nothing. The plan is left as it is and can be
    // built again.
    m_undo.reset();
    m_looks.clear();
    setStatus("Removed the generated looks");
}

} // namespace pluff
